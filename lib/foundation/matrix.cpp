// The support object's small numeric operations: matrices of doubles (used by
// the ICC reader to invert a colorant matrix) and curve helpers on integer and
// floating-point values.
#include <cmath>
#include <cstring>

#include "os.h"
#include "support.h"

namespace {

// Without a system object the message is dropped, so the matrix functions also work before one
// exists.
void log_error(const char* text) {
    if (os_object)
        os_object->printerror("%s", text);
}

// Also the null check for matrix_get and matrix_set, which must call it before at(), where nothing
// is tested.
bool inside(const support_matrix* m, int column, int row) {
    return m && column >= 0 && row >= 0 && column < m->columns && row < m->rows;
}

// Cells lie row by row: with 3 columns, column 1 of row 2 is element 1 + 2 * 3 = 7. The column
// comes first in every call.
double& at(support_matrix* m, int column, int row) {
    return m->data[column + row * m->columns];
}
double at(const support_matrix* m, int column, int row) {
    return m->data[column + row * m->columns];
}

// 100000 * ln(i / 510) for i in 1..510, -999999 for 0, 0 for 511..519.
struct gamma_log_table {
    int v[520];
    gamma_log_table() {
        v[0] = -999999;
        for (int i = 1; i <= 510; i++)
            v[i] = static_cast<int>(std::lround(100000.0 * std::log(i / 510.0)));
        for (int i = 511; i < 520; i++)
            v[i] = 0;
    }
};
const gamma_log_table gamma_log;

} // namespace

// Returns a zeroed matrix, or null when a dimension is out of range or memory runs out. Dimensions
// must fit the 16-bit fields and the byte count must fit the int that memalloc is given; 65535 by
// 65535 passes the first test but needs about 34 GB and fails the second.
support_matrix* support_class::matrix_alloc(int columns, int rows) {
    if (columns <= 0 || rows <= 0 || columns > 0xFFFF || rows > 0xFFFF)
        return nullptr;
    long long bytes =
        static_cast<long long>(columns) * rows * static_cast<long long>(sizeof(double));
    if (bytes > 0x7FFFFFFF)
        return nullptr;
    support_matrix* m = static_cast<support_matrix*>(
        memalloc(sizeof(support_matrix), "support::matrix_alloc(matrix)"));
    if (!m)
        return nullptr;
    m->data =
        static_cast<double*>(memalloc(static_cast<int>(bytes), "support::matrix_alloc(data)"));
    if (!m->data) {
        // The header is released too, so a failed call leaves nothing allocated.
        memfree(m);
        return nullptr;
    }
    m->columns = static_cast<uint16_t>(columns);
    m->rows = static_cast<uint16_t>(rows);
    for (int i = 0; i < columns * rows; i++)
        m->data[i] = 0.0;
    return m;
}

// Accepts null, which lets matrix_fit release its work matrices without knowing which of them were
// allocated.
void support_class::matrix_free(support_matrix* m) {
    if (!m)
        return;
    memfree(m->data);
    memfree(m);
}

// An index out of range yields 0.0, which a cell may also hold; only the log tells the two apart.
double support_class::matrix_get(const support_matrix* m, int column, int row) {
    if (!inside(m, column, row)) {
        log_error("support::matrix_get: index out of range");
        return 0.0;
    }
    return at(m, column, row);
}

void support_class::matrix_set(support_matrix* m, int column, int row, double value) {
    if (!inside(m, column, row)) {
        log_error("support::matrix_set: index out of range");
        return;
    }
    at(m, column, row) = value;
}

// Stores a times b in c, which takes its rows from a and its columns from b. With 3 columns and 2
// rows in a, and 1 column and 3 rows in b, c must have 1 column and 2 rows. c may not be a or b,
// because its cells are written while theirs are still being read. On a mismatch c stays as it
// was.
void support_class::matrix_mult(const support_matrix* a, const support_matrix* b,
                                support_matrix* c) {
    if (!a || !b || !c || b->rows != a->columns || c->rows != a->rows || c->columns != b->columns ||
        c == a || c == b) {
        log_error("support::matrix_mult: wrong matrix dimensions");
        return;
    }
    for (int r = 0; r < c->rows; r++)
        for (int col = 0; col < c->columns; col++) {
            double sum = 0.0;
            for (int k = 0; k < a->columns; k++)
                sum += at(a, k, r) * at(b, col, k);
            at(c, col, r) = sum;
        }
}

// b must be another matrix than a: working in place would overwrite cells not yet copied.
void support_class::matrix_transpose(const support_matrix* a, support_matrix* b) {
    if (!a || !b || b->rows != a->columns || b->columns != a->rows || a == b) {
        log_error("support::matrix_transpose: wrong matrix dimensions");
        return;
    }
    for (int r = 0; r < a->rows; r++)
        for (int c = 0; c < a->columns; c++)
            at(b, r, c) = at(a, c, r);
}

// Gauss-Jordan elimination on a work matrix that holds a on the left and the identity on the
// right; once the left half is the identity, the right half is the inverse. Returns the
// determinant, or 0.0 on any failure, in which case b is unchanged. b may be a itself, since it is
// written only from the finished work matrix.
double support_class::matrix_invert(const support_matrix* a, support_matrix* b) {
    if (!a || !b || a->columns != a->rows || b->columns != a->columns || b->rows != a->rows) {
        log_error("support::matrix_invert: wrong matrix dimensions");
        return 0.0;
    }
    const int n = a->rows;
    support_matrix* w = matrix_alloc(2 * n, n);
    if (!w)
        return 0.0;
    for (int r = 0; r < n; r++)
        for (int c = 0; c < n; c++) {
            at(w, c, r) = at(a, c, r);
            at(w, n + c, r) = (c == r) ? 1.0 : 0.0;
        }
    double det = 1.0;
    for (int i = 0; i < n; i++) {
        // The pivot is the largest absolute value in column i from row i down, which keeps
        // rounding errors small. The limit 1e-7 is absolute, not relative to the matrix: a
        // diagonal matrix of 1e-8 entries counts as singular.
        int best = -1;
        double best_value = 1e-7;
        for (int r = i; r < n; r++) {
            double v = std::fabs(at(w, i, r));
            if (v > best_value) {
                best_value = v;
                best = r;
            }
        }
        if (best < 0) {
            if (os_object)
                os_object->printlogfile("%s", "support::matrix_invert: matrix not invertible");
            matrix_free(w);
            return 0.0;
        }
        if (best != i) {
            for (int c = 0; c < 2 * n; c++) {
                double t = at(w, c, i);
                at(w, c, i) = at(w, c, best);
                at(w, c, best) = t;
            }
            // Swapping two rows flips the sign of the determinant. For the rows (0 2) and (4 0)
            // the swap gives -1, and the pivots 4 and 2 then make it -8.
            det = -det;
        }
        // Kept in a variable because the loop below turns this very cell into 1 before the rest of
        // the row is divided.
        double pivot = at(w, i, i);
        for (int c = 0; c < 2 * n; c++)
            at(w, c, i) /= pivot;
        det *= pivot;
        for (int r = i + 1; r < n; r++) {
            // Copied for the same reason: the subtraction clears this cell while later columns
            // still need the factor.
            double f = at(w, i, r);
            if (f != 0.0)
                for (int c = 0; c < 2 * n; c++)
                    at(w, c, r) -= f * at(w, c, i);
        }
    }
    // The left half now has ones on its diagonal and zeros below it. Going from the last column
    // back clears what is above; column 0 has nothing above it.
    for (int c = n - 1; c >= 1; c--)
        for (int r = 0; r < c; r++) {
            double f = at(w, c, r);
            if (f != 0.0)
                for (int k = 0; k < 2 * n; k++)
                    at(w, k, r) -= f * at(w, k, c);
        }
    for (int r = 0; r < n; r++)
        for (int c = 0; c < n; c++)
            at(b, c, r) = at(w, n + c, r);
    matrix_free(w);
    return det;
}

// Least-squares fit: each row of x is one sample, each column one term, and coeff becomes
// inverse(xt * x) * xt * y. Returns the sum of the squared differences between y and the fitted
// values. If a work matrix cannot be allocated the result is 0.0 and coeff is untouched.
double support_class::matrix_fit(const support_matrix* x, const support_matrix* y,
                                 support_matrix* coeff) {
    if (!x || !y || !coeff || y->rows != x->rows || y->columns != 1 || coeff->rows != x->columns ||
        coeff->columns != 1) {
        log_error("support::matrix_fit: wrong matrix dimensions");
        return 0.0;
    }
    const int m = x->rows, k = x->columns;
    // For 10 samples and 2 terms, xt and pinv have 10 columns and 2 rows, xtx and inv are 2 by 2,
    // and fitted is one column of 10.
    support_matrix* xt = matrix_alloc(m, k);
    support_matrix* xtx = matrix_alloc(k, k);
    support_matrix* inv = matrix_alloc(k, k);
    support_matrix* pinv = matrix_alloc(m, k);
    support_matrix* fitted = matrix_alloc(1, m);
    double residual = 0.0;
    if (xt && xtx && inv && pinv && fitted) {
        matrix_transpose(x, xt);
        matrix_mult(xt, x, xtx);
        // If xtx is singular, inv keeps the zeros from matrix_alloc; the coefficients are then 0
        // and the residual is the sum of the squares of y.
        matrix_invert(xtx, inv);
        matrix_mult(inv, xt, pinv);
        matrix_mult(pinv, y, coeff);
        matrix_mult(x, coeff, fitted);
        for (int r = 0; r < m; r++) {
            double d = at(y, 0, r) - at(fitted, 0, r);
            residual += d * d;
        }
    }
    matrix_free(xt);
    matrix_free(xtx);
    matrix_free(inv);
    matrix_free(pinv);
    matrix_free(fitted);
    return residual;
}

void support_class::matrix_print(const support_matrix* m) {
    if (!m || !os_object)
        return;
    for (int r = 0; r < m->rows; r++) {
        char line[1024] = "";
        for (int c = 0; c < m->columns; c++) {
            char cell[64];
            snprintf(cell, sizeof cell, "%f   ", at(m, c, r));
            strncat(line, cell, sizeof line);
        }
        os_object->printlogfile("%s", line);
    }
}

// Powers outside 0 to 5 give 0.0, so such a term adds nothing to a polynomial's sum.
double support_class::poly_term(int power, double x) {
    switch (power) {
    case 0:
        return 1.0;
    case 1:
        return x;
    case 2:
        return x * x;
    case 3:
        return x * x * x;
    case 4:
        return x * x * x * x;
    case 5:
        return x * x * x * x * x;
    default:
        return 0.0;
    }
}

// Replaces each value by the mean of its neighbourhood, count / divisor values to either side. A
// divisor above count gives a width of 0 and leaves the curve as it is. Returns -4 when the copy
// cannot be allocated, with the values unchanged.
int support_class::smooth_curve(uint16_t* values, int count, int divisor) {
    if (!values || count <= 0 || divisor <= 0)
        return 0;
    // The means are taken from a copy; otherwise values already smoothed would flow into the next
    // ones.
    uint16_t* copy = static_cast<uint16_t*>(
        memalloc(count * static_cast<int>(sizeof(uint16_t)), "support::smooth_curve: data2"));
    if (!copy)
        return -4;
    std::memcpy(copy, values, count * sizeof(uint16_t));
    for (int i = 0; i < count; i++) {
        // Near the ends the window shrinks on both sides alike, so it stays centred and inside the
        // array. With 10 values and divisor 5 the width is 2, but index 1 uses 1 and averages
        // entries 0 to 2; the first and last values never change.
        int w = count / divisor;
        if (i < w)
            w = i;
        if (count - 1 - i < w)
            w = count - 1 - i;
        long long sum = 0;
        int n = 2 * w + 1;
        for (int j = i - w; j <= i + w; j++)
            sum += copy[j];
        values[i] = static_cast<uint16_t>((sum + n / 2) / n);
    }
    memfree(copy);
    return 0;
}

// For each level i, finds where the rising samples reach it and stores that position scaled to 0
// to count - 1. Entries 0 to count - 2 are written; output[count - 1] keeps its value.
int support_class::invert_curve(const uint16_t* samples, int n, uint16_t* output, int count) {
    // Fewer than two samples or levels give no curve to invert (n - 1 divides).
    if (!samples || !output || n < 2 || count < 2)
        return ERR_INVALID;
    const long long levels = count - 1;
    for (int i = 0; i <= count - 2; i++) {
        int j = 0;
        while (j < n && samples[j] < i)
            j++;
        long long a, b;
        if (j == n) {
            a = b = samples[n - 1];
        } else {
            a = samples[j];
            b = j > 0 ? samples[j - 1] : 0;
        }
        // With samples 0, 100, 255 and count 256, level 50 stops at j = 1 with a = 100 and b = 0:
        // (255 - 50 * 255 / 100) / 2 = 64, a quarter of the range. The case a == b is split off
        // because the other formula divides by a - b.
        long long v;
        if (a == b)
            v = levels * j / (n - 1);
        else
            v = (levels * j - (a - i) * levels / (a - b)) / (n - 1);
        // A level below the first sample makes v negative: with samples starting at 10, level 4 is
        // clamped to 0.
        output[i] = static_cast<uint16_t>(v < 0 ? 0 : (v > 0xFFFF ? 0xFFFF : v));
    }
    return 0;
}

// Runs through p1 at t = 0 and p2 at t = 1; p0 and p3 only shape the slopes there, (p2 - p0) / 2
// and (p3 - p1) / 2.
double support_class::catmull_rom(double p0, double p1, double p2, double p3, double t) {
    return 0.5 * (2 * p1 + (p2 - p0) * t + (2 * p0 - 5 * p1 + 4 * p2 - p3) * t * t +
                  (3 * p1 - p0 - 3 * p2 + p3) * t * t * t);
}

// Builds the two outer points of catmull_rom from the slopes. The slope at an end therefore comes
// out as the mean of the given slope and that of the straight line: from (0, 0) to (2, 4) with
// slope0 = 0 the curve starts with slope 1.
double support_class::hermite_value(double x0, double y0, double slope0, double x1, double y1,
                                    double slope1, double x) {
    double w = x1 - x0;
    if (w == 0.0)
        return y0;
    return catmull_rom(y0 - w * slope0, y0, y1, y1 + w * slope1, (x - x0) / w);
}

double support_class::bezier(double p0, double p1, double p2, double p3, double t) {
    double u = 1.0 - t;
    return u * u * u * p0 + 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t * p3;
}

// The inner control points lie 0.33 of the width from the ends, so the curve starts and ends with
// 0.99 times the given slopes.
double support_class::bezier_value(double x0, double y0, double slope0, double x1, double y1,
                                   double slope1, double x) {
    double w = x1 - x0;
    if (w == 0.0)
        return y0;
    return bezier(y0, y0 + w * slope0 * 0.33, y1 - w * slope1 * 0.33, y1, (x - x0) / w);
}

// Finds the segment of breakpoints that holds x, scales the position to the table and interpolates
// between two entries. With breakpoints 0, 100, 200 and 5 entries, x = 25 is position 0.25, scaled
// by 4 / 2 to 0.5: halfway between entries 0 and 1. Past the last breakpoint the last entry is
// returned; before the first, -1.
int support_class::curve_lookup(const int* breakpoints, int n, const int* table, int m, int x) {
    if (!breakpoints || !table || n < 2 || m < 1)
        return -1;
    const bool rising = breakpoints[n - 1] >= breakpoints[0];
    if (rising ? x > breakpoints[n - 1] : x < breakpoints[n - 1])
        return table[m - 1];
    int seg = -1;
    for (int i = 0; i + 1 < n; i++) {
        int lo = breakpoints[i] < breakpoints[i + 1] ? breakpoints[i] : breakpoints[i + 1];
        int hi = breakpoints[i] < breakpoints[i + 1] ? breakpoints[i + 1] : breakpoints[i];
        if (x >= lo && x <= hi) {
            seg = i;
            break;
        }
    }
    if (seg < 0)
        return -1;
    double span = static_cast<double>(breakpoints[seg + 1]) - breakpoints[seg];
    // A segment of zero length would divide by zero; its middle is taken.
    double p = span == 0.0 ? seg + 0.5 : seg + (x - breakpoints[seg]) / span;
    p *= static_cast<double>(m - 1) / (n - 1);
    int f = static_cast<int>(p);
    // Keeps table[f + 1] inside the table, also when it has a single entry.
    if (f >= m - 1)
        return table[m - 1];
    long long g = static_cast<long long>((p - f) * 10000.0);
    return static_cast<int>(((10000 - g) * table[f] + g * table[f + 1] + 5000) / 10000);
}

int support_class::curve_lookup2(const int* table, int m, int x0, int x1, int x) {
    const int breakpoints[2] = {x0, x1};
    return curve_lookup(breakpoints, 2, table, m, x);
}

// Interpolates linearly in a table with points entries along each of four axes, where d varies
// fastest. The 16 surrounding entries are reduced axis by axis: d first, then c, b and a.
int support_class::interpolate4d(int a, int b, int c, int d, int maximum, const uint8_t* table,
                                 int points) {
    if (!table || points < 2 || maximum <= 0)
        return 0;
    // Grid steps per input unit in 16.16 fixed point. With 3 points and maximum 255, h is 514;
    // input 100 gives 51400, which is grid point 0 with weight 51400 / 65536, about 0.78.
    const long long h = static_cast<long long>(points - 1) * 65536 / maximum;
    int lo[4], hi[4];
    long long w[4];
    const int in[4] = {a, b, c, d};
    for (int k = 0; k < 4; k++) {
        int x = in[k] < 0 ? 0 : in[k];
        // h is rounded down, so the maximum itself would fall just short of the last point: 255 *
        // 514 = 131070 instead of 131072. It is set directly.
        if (x >= maximum) {
            lo[k] = hi[k] = points - 1;
            w[k] = 0;
            continue;
        }
        long long v = x * h;
        lo[k] = static_cast<int>(v >> 16);
        if (lo[k] > points - 1)
            lo[k] = points - 1;
        hi[k] = lo[k] + 1 > points - 1 ? points - 1 : lo[k] + 1;
        w[k] = v & 0xFFFF;
    }
    auto entry = [&](int ia, int ib, int ic, int id) -> long long {
        return table[((static_cast<long long>(ia) * points + ib) * points + ic) * points + id];
    };
    auto lerp = [](long long l, long long h2, long long wt) {
        return l + (((h2 - l) * wt + 0x8000) >> 16);
    };
    long long va[2];
    for (int ka = 0; ka < 2; ka++) {
        long long vb[2];
        for (int kb = 0; kb < 2; kb++) {
            long long vc[2];
            for (int kc = 0; kc < 2; kc++) {
                int ia = ka ? hi[0] : lo[0], ib = kb ? hi[1] : lo[1], ic = kc ? hi[2] : lo[2];
                vc[kc] = lerp(entry(ia, ib, ic, lo[3]), entry(ia, ib, ic, hi[3]), w[3]);
            }
            vb[kb] = lerp(vc[0], vc[1], w[2]);
        }
        va[ka] = lerp(vb[0], vb[1], w[1]);
    }
    return static_cast<int>(lerp(va[0], va[1], w[0]));
}

// Raises index / 510 to the power exponent / 100 and returns the result on the scale 0 to 510,
// using logarithms: exponent 100 returns the index itself, and 255 with exponent 50 gives 361.
int support_class::gamma_lookup(int index, int exponent) {
    if (index <= 0)
        return 0;
    if (index > 510)
        index = 510;
    const int* t = gamma_log.v;
    // Divided by 50 rather than 100, so target is twice the wanted logarithm. The search can then
    // compare it with the sum of two neighbouring entries, twice their midpoint, without halving.
    long long target = (static_cast<long long>(t[index]) * exponent + 25) / 50;
    // Steps 128 down to 1 from 255 test only positions 1 to 509, so i - 1 and i + 1 stay within
    // the filled entries; 0 and 510 are reached only by the last step.
    int i = 255;
    int step = 128;
    while (step > 0) {
        if (target < static_cast<long long>(t[i - 1]) + t[i])
            i -= step;
        else if (target >= static_cast<long long>(t[i]) + t[i + 1])
            i += step;
        else
            return i;
        step /= 2;
    }
    return i;
}
