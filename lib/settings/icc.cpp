// Reading of ICC profiles and the colour conversions their tables define.
//
// Every count that the file gives (channels, grid points, curve and table
// entries, tags) is checked before it sizes an allocation or a loop: a count
// that the tables cannot hold is refused with a log line and ERR_INVALID,
// one that needs more bytes than the file has with ERR_EOF.
#include "settings/icc.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "foundation/errors.h"
#include "foundation/os.h"
#include "foundation/support.h"

namespace {

// X, Y and Z of the fallback white, with Y scaled to 1. parse() copies it over an illuminant that
// has a component not above zero, because both Lab conversions use the illuminant as their white.
const double D50[3] = {0.96422, 1.0, 0.82521};
// PCSXYZ is encoded with 1.0 at 0x8000: a table value of 1.0 (0xFFFF) is
// 65535 / 32768 in XYZ.
const double XYZ_SCALE = 65535.0 / 32768.0;
// Legacy 16-bit Lab of version-2 tables: 0xFF00 is L = 100.
const double LAB_V2 = 65535.0 / 65280.0;

// The position in this list is the index into tags, so the order has to match the ICC_ constants.
// parse() also does arithmetic on it: A2B and B2A entries alternate, which makes pair k lie 2 * k
// places after pair 0, and the three XYZ and three TRC entries stand together in the order r, g,
// b.
const char* const tag_names[ICC_TAG_COUNT] = {"wtpt", "A2B0", "B2A0", "A2B1", "B2A1",
                                              "A2B2", "B2A2", "rXYZ", "gXYZ", "bXYZ",
                                              "rTRC", "gTRC", "bTRC", "desc", "cprt"};

// The test is written as "not above zero" because every comparison with NaN is false. The callers
// turn the result into table indexes, and converting a NaN to an integer is undefined.
double clamp01(double v) {
    if (!(v > 0.0))
        return 0.0; // NaN as well
    return v > 1.0 ? 1.0 : v;
}

// The text goes through "%s", so a percent sign in it is not taken as a format. Without os_object
// the message is dropped; the callers return their own error code after it in either case.
void fatal(const char* text) {
    if (os_object)
        os_object->printfatal("%s", text);
}

// Entries that the tag table did not fill are zero from the memset in parse(). Offset 0 is the
// profile header, so it cannot be the place of a real tag.
bool present(const icc_tag& t) {
    return t.offset != 0 && t.size != 0;
}

// Table lookup with linear interpolation; a curve without a table is x.
double curve_value(const uint16_t* t, uint32_t n, double x) {
    x = clamp01(x);
    if (!t || n < 2)
        return x;
    // n entries span n - 1 intervals. With n = 256 and x = 0.5, p is 127.5, so the result is the
    // mean of entries 127 and 128.
    double p = x * (n - 1);
    uint32_t i = static_cast<uint32_t>(p);
    // x = 1.0 gives i = n - 1, for which t[i + 1] would lie past the table; the last entry is
    // returned directly.
    if (i >= n - 1)
        return t[n - 1] / 65535.0;
    double f = p - i;
    return clamp01((t[i] * (1.0 - f) + t[i + 1] * f) / 65535.0);
}

// The input whose table value is x, interpolated between the first entry
// that reaches x and the one before it. A table that never falls is
// bisected; another one is walked from the start.
double inverse_curve_value(const uint16_t* t, uint32_t n, bool rising, double x) {
    if (!t || n < 2)
        return clamp01(x);
    const double v = clamp01(x) * 65535.0;
    // Besides answering small inputs, this return ensures t[0] < v below. The entry found is
    // therefore at index 1 or higher, and t[i - 1] exists.
    if (v <= t[0])
        return 0.0;
    uint32_t i;
    if (rising) {
        if (v > t[n - 1])
            return 1.0;
        // The first entry not below v, by a bisection without branches
        // (inputs of a picture are in no order the branch predictor could
        // learn). An entry is below v exactly when it is below v rounded up.
        const uint32_t up = static_cast<uint32_t>(std::ceil(v));
        const uint16_t* base = t;
        uint32_t len = n;
        // base ends on the last entry below up. Either choice leaves len - half entries, so the
        // number of steps depends on n alone. For the table 0, 100, 200, 300 and v = 150, base
        // stays at 0, then moves to entry 1; i becomes 2, p = 1 + 50 / 100 = 1.5, and the result
        // is 1.5 / 3 = 0.5.
        while (len > 1) {
            const uint32_t half = len / 2;
            base = base[half] < up ? base + half : base;
            len -= half;
        }
        i = static_cast<uint32_t>(base - t) + (*base < up ? 1 : 0);
    } else {
        // Bisection needs sorted entries, so a table that falls somewhere is searched one by one.
        // The first crossing wins, even when later entries drop below v and reach it again.
        i = 1;
        while (i < n && t[i] < v)
            i++;
        if (i == n)
            return 1.0;
    }
    // Both searches end with t[i - 1] < v <= t[i], so the divisor is above zero even for a table
    // with flat stretches. In the table 0, 0, 0, 50, v = 25 gives i = 3 and p = 2.5.
    const double p = (i - 1) + (v - t[i - 1]) / (static_cast<double>(t[i]) - t[i - 1]);
    return clamp01(p / (n - 1));
}

// Equal neighbours count as rising. The result is kept in icc_curve::rising when a curve is read,
// so that inverse_curve_value() need not scan the table for each value.
bool never_falls(const uint16_t* t, uint32_t n) {
    for (uint32_t i = 1; i < n; i++)
        if (t[i] < t[i - 1])
            return false;
    return true;
}

// Multilinear interpolation of a grid: the 2^n neighbouring grid values are
// reduced along the last input first, then the one before, and so on; each
// step a + (((b - a) * w + 32768) >> 16) on the 16-bit values, for every
// output at once.
void apply_grid(const icc_lut& lut, double* v) {
    // v is both input and output: it holds lut.inputs values on entry and lut.outputs on return,
    // so the caller's array must have room for the larger number. The fixed arrays below rely on
    // channels_ok() having passed when the table was read.
    const int dims = lut.inputs;
    const int n = lut.outputs;
    uint32_t stride[ICC_MAX_GRID_INPUTS];
    int32_t weight[ICC_MAX_GRID_INPUTS];
    uint32_t s = n;
    // The outputs of one grid point lie next to each other and the last input varies fastest. With
    // 3 inputs, 9 points and 3 outputs the strides are 243, 27 and 3. grid_values() has already
    // bounded the full product.
    for (int d = dims - 1; d >= 0; d--) {
        stride[d] = s;
        s *= lut.grid_points[d];
    }
    uint32_t offsets[1 << ICC_MAX_GRID_INPUTS];
    offsets[0] = 0;
    int corners = 1;
    for (int d = 0; d < dims; d++) {
        // The position is computed in integers from the input rounded to 16 bits. With 9 grid
        // points and q = 40000, pos is 320000, so index is 4, the remainder is 57860 and the
        // weight is 57860 out of 65536.
        const int64_t q = static_cast<int64_t>(clamp01(v[d]) * 65535.0 + 0.5);
        const int64_t g = lut.grid_points[d] - 1;
        const int64_t pos = q * g;
        uint32_t index = static_cast<uint32_t>(pos / 65535);
        weight[d] = static_cast<int32_t>((pos % 65535) * 65536 / 65535);
        // An input of 1.0 gives pos = 65535 * g, which is exactly the last grid point with nothing
        // left over for a weight.
        if (index >= g) {
            index = static_cast<uint32_t>(g);
            weight[d] = 0;
        }
        // With weight 0 the upper neighbour does not count (and may lie past
        // the last grid point): it is taken as the lower one.
        const uint32_t step = weight[d] ? stride[d] : 0;
        // The list doubles in place, so it is walked from the end: entry c is written to 2c and 2c
        // + 1, and going upwards would overwrite entries not yet read. In each pair the even entry
        // is the lower neighbour along the input just added, the odd one the upper.
        for (int c = corners - 1; c >= 0; c--) {
            const uint32_t o = offsets[c] + index * stride[d];
            offsets[2 * c] = o;
            offsets[2 * c + 1] = o + step;
        }
        corners *= 2;
    }
    int32_t values[1 << ICC_MAX_GRID_INPUTS][ICC_MAX_CHANNELS];
    for (int c = 0; c < corners; c++)
        for (int o = 0; o < n; o++)
            values[c][o] = lut.grid[offsets[c] + o];
    // The last input was added last, so its two neighbours are adjacent and it has to be reduced
    // first. Walking c upwards works in place here, because result c comes from 2c and 2c + 1,
    // which no earlier step has overwritten.
    for (int d = dims - 1; d >= 0; d--) {
        corners /= 2;
        const int32_t w = weight[d];
        for (int c = 0; c < corners; c++)
            for (int o = 0; o < n; o++) {
                // Both values are copied out before values[c] is written, since for c = 0 the
                // target is also the source a. The product needs 64 bits: a difference and a
                // weight near 65535 exceed 32. For a = 1000, b = 2000 and w = 32768 the result is
                // 1500.
                const int32_t a = values[2 * c][o], b = values[2 * c + 1][o];
                values[c][o] =
                    a + static_cast<int32_t>((static_cast<int64_t>(b - a) * w + 32768) >> 16);
            }
    }
    for (int o = 0; o < n; o++)
        v[o] = clamp01(values[0][o] / 65535.0);
}

// first picks the curve set: 0 for the input curves, 16 for the middle ones, 32 for the output
// ones. A curve that was not read is null with 0 entries, and curve_value() then passes the value
// on, only clamped.
void apply_curves(const icc_lut& lut, int first, int count, double* v) {
    for (int i = 0; i < count; i++)
        v[i] = curve_value(lut.curves[first + i], lut.curve_entries[first + i], v[i]);
}

void apply_matrix(const icc_lut& lut, double* v) {
    // The rows are collected in r because each of them needs all three old values of v. The
    // results are clamped because a curve or a grid over 0 to 1 follows.
    double r[3];
    for (int i = 0; i < 3; i++)
        r[i] = clamp01(lut.matrix[i * 3] * v[0] + lut.matrix[i * 3 + 1] * v[1] +
                       lut.matrix[i * 3 + 2] * v[2] + lut.offset[i]);
    v[0] = r[0], v[1] = r[1], v[2] = r[2];
}

} // namespace

// The tables must be zeroed before anything else can happen to the object: close() and the
// destructor free whatever pointers they find, and outputs = 0 is how the conversions recognise
// that no table was read.
icc_class::icc_class() : file_(nullptr), file_size_(0), out_(nullptr) {
    profile_size = version = flags = model = rendering_intent = 0;
    attributes[0] = attributes[1] = 0;
    cmm[0] = device_class[0] = colour_space[0] = connection_space[0] = signature[0] = 0;
    platform[0] = manufacturer[0] = creator[0] = 0;
    std::memset(date_time, 0, sizeof date_time);
    illuminant[0] = illuminant[1] = illuminant[2] = 0.0;
    description[0] = copyright[0] = 0;
    intent = cmyk = table_route = lab_in = lab_out = 0;
    std::memset(&a2b, 0, sizeof a2b);
    std::memset(&b2a, 0, sizeof b2a);
    for (auto& t : tone)
        t = icc_curve{0.0, 0, nullptr, false};
    std::memset(media_white, 0, sizeof media_white);
    std::memset(colorant, 0, sizeof colorant);
    std::memset(inverse_colorant, 0, sizeof inverse_colorant);
    std::memset(tags, 0, sizeof tags);
    std::memset(entry_pos_, 0, sizeof entry_pos_);
    std::memset(data_pos_, 0, sizeof data_pos_);
    std::memset(data_size_, 0, sizeof data_size_);
}

// close() deals only with the profile that is read and its tables. out_ is separate, and
// close_file() is called only if it is still set.
icc_class::~icc_class() {
    close();
    if (out_)
        close_file();
}

int icc_class::open(const char* path, int requested_intent) {
    if (!path)
        return ERR_CANNOT_OPEN;
    // Releases the file and tables of an earlier profile, so one object can open several in turn.
    // A null path returns before this point and leaves the earlier profile as it was.
    close();
    file_ = fopen(path, "rb");
    if (!file_)
        return ERR_CANNOT_OPEN;
    // The intent has to be set before parse(), which chooses the table pair by it. If parse()
    // fails, the file and any tables already read stay with the object until close(), the next
    // open() or the destructor.
    intent = requested_intent;
    return parse();
}

bool icc_class::is_icc_file(const char* path) {
    FILE* f = path ? fopen(path, "rb") : nullptr;
    if (!f)
        return false;
    // The signature stands at byte 36, after six 4-byte fields and the 12-byte date, so 40 bytes
    // are enough to decide. A shorter file is not a profile.
    unsigned char head[40];
    const bool icc =
        fread(head, 1, sizeof head, f) == sizeof head && std::memcmp(head + 36, "acsp", 4) == 0;
    fclose(f);
    return icc;
}

// Can be called repeatedly, as each pointer is cleared once it is released. Header fields and
// texts keep their last values.
void icc_class::close() {
    if (file_)
        fclose(file_);
    file_ = nullptr;
    free_lut(&a2b);
    free_lut(&b2a);
    for (auto& t : tone)
        free_curve(&t);
}

// Primitive readers ------------------------------------------------------

int icc_class::read_u32(uint32_t* v) {
    // Profiles are big-endian: the bytes 00 01 00 00 give 65536. The bytes are widened to uint32_t
    // before the shift, because a first byte of 0x80 or more would not fit an int when shifted by
    // 24. On a short read *v stays unchanged.
    unsigned char b[4];
    if (fread(b, 1, 4, file_) != 4)
        return ERR_EOF;
    *v = (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
    return 0;
}

int icc_class::read_u16(uint16_t* v) {
    unsigned char b[2];
    if (fread(b, 1, 2, file_) != 2)
        return ERR_EOF;
    *v = static_cast<uint16_t>((b[0] << 8) | b[1]);
    return 0;
}

int icc_class::read_u8(uint8_t* v) {
    // The result is kept as an int so that the byte 0xFF differs from EOF.
    int c = fgetc(file_);
    if (c == EOF)
        return ERR_EOF;
    *v = static_cast<uint8_t>(c);
    return 0;
}

// Signed fixed point with 16 fraction bits: 0x0000F6D6 is 63190 / 65536, about 0.9642, and
// 0xFFFF8000 is -0.5. The cast to int32_t is what makes the upper half of the range negative.
int icc_class::read_s15f16(double* v) {
    uint32_t u;
    int r = read_u32(&u);
    if (r)
        return r;
    *v = static_cast<int32_t>(u) / 65536.0;
    return 0;
}

// The fifth byte ends the string, so signatures can be compared with strcmp. Short names are
// padded with spaces in the file, hence "XYZ " and "Lab ". After a short read the string is empty.
int icc_class::read_sig(char out[5]) {
    out[0] = 0;
    if (fread(out, 1, 4, file_) != 4) {
        out[0] = 0;
        return ERR_EOF;
    }
    out[4] = 0;
    return 0;
}

// fseek alone would accept a position past the end, so the offset is checked against file_size_
// first. parse() must have set that size before this is used.
int icc_class::seek(uint32_t offset) {
    if (static_cast<long>(offset) >= file_size_ || fseek(file_, offset, SEEK_SET) != 0)
        return ERR_EOF;
    return 0;
}

// Parsing ----------------------------------------------------------------

#define TRY(expr)                                                                                  \
    do {                                                                                           \
        int r_ = (expr);                                                                           \
        if (r_)                                                                                    \
            return r_;                                                                             \
    } while (0)

// Reads the header field by field in file order, then the tag table, and last the data of one of
// two routes: a pair of lookup tables if both are there, else three colorants with their tone
// curves. The header reads depend on the file position left by the one before, so none can be
// dropped or moved.
int icc_class::parse() {
    if (!file_)
        return ERR_CANNOT_OPEN;
    std::memset(tags, 0, sizeof tags);
    table_route = cmyk = 0;
    if (fseek(file_, 0, SEEK_END) != 0)
        return ERR_EOF;
    // Must come before the first count check: seek() and the curve, table and grid readers all
    // measure against this size.
    file_size_ = ftell(file_);
    rewind(file_);

    TRY(read_u32(&profile_size));
    TRY(read_sig(cmm));
    TRY(read_u32(&version));
    TRY(read_sig(device_class));
    TRY(read_sig(colour_space));
    TRY(read_sig(connection_space));
    // Only these two connection spaces can be converted. As this test comes before the one for
    // "acsp", a file that is no profile at all usually ends here with ERR_INVALID, not with
    // ERR_BAD_PROFILE.
    if (strcmp(connection_space, "Lab ") != 0 && strcmp(connection_space, "XYZ ") != 0) {
        fatal("icc::parse: invalid profile (unknown PCS)");
        return ERR_INVALID;
    }
    lab_in = lab_out = strcmp(connection_space, "Lab ") == 0;
    for (auto& d : date_time)
        TRY(read_u16(&d));
    TRY(read_sig(signature));
    if (strcmp(signature, "acsp") != 0)
        return ERR_BAD_PROFILE;
    TRY(read_sig(platform));
    TRY(read_u32(&flags));
    TRY(read_sig(manufacturer));
    TRY(read_u32(&model));
    TRY(read_u32(&attributes[0]));
    TRY(read_u32(&attributes[1]));
    TRY(read_u32(&rendering_intent));
    for (auto& v : illuminant)
        TRY(read_s15f16(&v));
    TRY(read_sig(creator));
    // The fields read so far end at byte 84, and 44 more complete the 128-byte header. ftell is
    // compared as well, because seeking past the end of a file is not an error in itself.
    if (fseek(file_, 44, SEEK_CUR) != 0 || ftell(file_) > file_size_)
        return ERR_EOF;
    // A header without a usable illuminant is taken as D50, the only one
    // ICC.1 allows, so that Lab conversions never divide by zero.
    if (!(illuminant[0] > 0 && illuminant[1] > 0 && illuminant[2] > 0))
        std::memcpy(illuminant, D50, sizeof illuminant);

    uint32_t count;
    TRY(read_u32(&count));
    // 132 is the header plus this count, and each tag entry takes 12 bytes. A file of 168 bytes
    // can therefore hold at most 3 entries.
    if (count > static_cast<uint32_t>((file_size_ - 132) / 12))
        return ERR_EOF;
    for (uint32_t i = 0; i < count; i++) {
        char sig[5];
        uint32_t offset, size;
        TRY(read_sig(sig));
        TRY(read_u32(&offset));
        TRY(read_u32(&size));
        // Tags without a name in the list are skipped, and of several entries with the same name
        // the last one counts. Offsets are stored as given; seek() checks them when a tag is read.
        for (int k = 0; k < ICC_TAG_COUNT; k++)
            if (strcmp(sig, tag_names[k]) == 0)
                tags[k] = icc_tag{offset, size};
    }

    description[0] = copyright[0] = 0;
    // The results of both text reads are ignored on purpose of control flow: a profile with an
    // unreadable description still converts colours, and read_text() leaves an empty string when
    // it fails.
    if (present(tags[ICC_DESC]))
        read_text(tags[ICC_DESC], description, sizeof description);
    if (present(tags[ICC_CPRT]))
        read_text(tags[ICC_CPRT], copyright, sizeof copyright);

    // The chosen table pair takes the A2B0/B2A0 positions.
    int pair = 0;
    // Both directions of a pair must be present, otherwise pair 0 is kept, so the two tables come
    // from the same pair. Intent 3 shares pair 1 with intent 1; the conversions add the scaling by
    // the media white that sets it apart.
    if (intent == 2 && present(tags[ICC_A2B2]) && present(tags[ICC_B2A2]))
        pair = 2;
    else if ((intent == 1 || intent == 3) && present(tags[ICC_A2B1]) && present(tags[ICC_B2A1]))
        pair = 1;
    if (pair) {
        // For pair = 1 this copies the A2B1 entry, two places after A2B0. The rest of parse() then
        // needs to look at pair 0 only.
        tags[ICC_A2B0] = tags[ICC_A2B0 + 2 * pair];
        tags[ICC_B2A0] = tags[ICC_B2A0 + 2 * pair];
    }

    // The white point is demanded on both routes, although only the table conversions for intent 3
    // use it.
    if (!present(tags[ICC_WTPT])) {
        fatal("icc::parse: unsupported icc profile");
        return ERR_INVALID;
    }
    TRY(read_xyz(tags[ICC_WTPT], media_white));

    // The tables take precedence: a profile that also has colorants and curves is not read for
    // them.
    if (present(tags[ICC_A2B0]) && present(tags[ICC_B2A0])) {
        table_route = 1;
        TRY(read_lut(tags[ICC_A2B0], &a2b));
        TRY(read_lut(tags[ICC_B2A0], &b2a));
        // The connection space has three values: a table that gives or takes
        // another number of them cannot be evaluated.
        if (a2b.outputs != 3 || b2a.inputs != 3 || a2b.inputs > 4) {
            fatal("icc::parse: unsupported icc profile");
            return ERR_INVALID;
        }
        cmyk = a2b.inputs >= 4 && b2a.outputs > 3;
        return 0;
    }

    bool matrix = true;
    // Runs over the six tags from rXYZ to bTRC, which lie together in the tag order. One missing
    // tag makes the matrix route impossible.
    for (int k = ICC_RXYZ; k <= ICC_BTRC; k++)
        matrix = matrix && present(tags[k]);
    if (!matrix) {
        fatal("icc::parse: unsupported icc profile");
        return ERR_INVALID;
    }
    table_route = 0;
    cmyk = 0;
    for (int c = 0; c < 3; c++) {
        double col[3];
        TRY(read_xyz(tags[ICC_RXYZ + c], col));
        // The colorants become the columns of the matrix: column c holds X, Y and Z of device
        // channel c at full strength, so equal full channels give the sum of the three.
        for (int r = 0; r < 3; r++)
            colorant[r * 3 + c] = col[r];
        TRY(read_curve(tags[ICC_RTRC + c], &tone[c]));
    }
    support_matrix* a = support_object ? support_object->matrix_alloc(3, 3) : nullptr;
    support_matrix* b = support_object ? support_object->matrix_alloc(3, 3) : nullptr;
    if (!a || !b) {
        if (support_object) {
            support_object->matrix_free(a);
            support_object->matrix_free(b);
        }
        return ERR_NO_MEMORY;
    }
    // The values are set and fetched with the same index order. The inverse therefore comes out
    // right whichever index the support matrix takes as the row, as the inverse of a transposed
    // matrix is the transposed inverse.
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            support_object->matrix_set(a, c, r, colorant[r * 3 + c]);
    double det = support_object->matrix_invert(a, b);
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            inverse_colorant[r * 3 + c] = support_object->matrix_get(b, c, r);
    support_object->matrix_free(a);
    support_object->matrix_free(b);
    // A determinant of 0 means that the colorants are linearly dependent, so XYZ cannot be turned
    // back into device values. The work matrices are released before this return.
    return det == 0.0 ? ERR_INVALID : 0;
}

// Handles three text layouts and copies at most n - 1 characters, leaving one for the final zero.
// out is emptied first, so a failure in any read below leaves an empty string.
int icc_class::read_text(const icc_tag& tag, char* out, int n) {
    out[0] = 0;
    if (n <= 0)
        return ERR_INVALID;
    char type[5];
    uint32_t reserved;
    TRY(seek(tag.offset));
    TRY(read_sig(type));
    TRY(read_u32(&reserved));
    // Never past the tag's own bytes.
    long limit = tag.size > 8 ? static_cast<long>(tag.size) - 8 : 0;
    int k = 0;
    if (strcmp(type, "text") == 0) {
        int c;
        while (k < n - 1 && k < limit && (c = fgetc(file_)) != EOF && c != 0)
            out[k++] = static_cast<char>(c);
    } else if (strcmp(type, "desc") == 0) {
        uint32_t ascii;
        TRY(read_u32(&ascii));
        // The character count just read takes 4 of the tag's bytes. For a tag of 20 bytes the
        // limit falls from 12 to 8.
        limit -= 4;
        int c;
        while (k < n - 1 && k < static_cast<long>(ascii) && k < limit && (c = fgetc(file_)) != EOF)
            out[k++] = static_cast<char>(c);
    } else if (strcmp(type, "mluc") == 0) {
        uint32_t records, record_size, length, offset;
        uint16_t language, country;
        TRY(read_u32(&records));
        TRY(read_u32(&record_size));
        if (records == 0)
            return 0;
        TRY(read_u16(&language));
        TRY(read_u16(&country));
        TRY(read_u32(&length));
        TRY(read_u32(&offset));
        // The offset counts from the start of the tag. This check also keeps tag.size - offset
        // below from wrapping around.
        if (offset >= tag.size)
            return ERR_EOF;
        TRY(seek(tag.offset + offset));
        // The length is in bytes and each character unit takes two. Only the text of the first
        // record is used, whatever its language.
        uint32_t chars = length / 2;
        if (chars > (tag.size - offset) / 2)
            chars = (tag.size - offset) / 2;
        for (uint32_t i = 0; i < chars && k < n - 1; i++) {
            uint16_t ch;
            if (read_u16(&ch) || ch == 0)
                break;
            // Only the low byte is kept: U+00E9 becomes 0xE9, while a character above U+00FF loses
            // its high byte.
            out[k++] = static_cast<char>(ch & 0xFF);
        }
    } else {
        if (os_object) {
            os_object->printlogfile("%s", "icc:read_text: unknown text field type:");
            os_object->printlogfile("%s", type);
        }
        return ERR_INVALID;
    }
    out[k] = 0;
    return 0;
}

// Only the first triple of the tag is read. If the file ends within it, out may be partly filled,
// so it counts only when 0 is returned.
int icc_class::read_xyz(const icc_tag& tag, double out[3]) {
    char type[5];
    uint32_t reserved;
    TRY(seek(tag.offset));
    TRY(read_sig(type));
    if (strcmp(type, "XYZ ") != 0)
        return ERR_INVALID;
    TRY(read_u32(&reserved));
    for (int i = 0; i < 3; i++)
        TRY(read_s15f16(&out[i]));
    return 0;
}

namespace {

// Samples a parametric curve ("para") at count points x = i / (count - 1).
// 0, or ERR_INVALID for parameters that give no finite curve (a = 0 where
// -b / a is the threshold).
int sample_para(int type, const double* p, uint16_t* table, int count) {
    const double g = p[0], a = p[1], b = p[2], c = p[3], d = p[4], e = p[5], f = p[6];
    // Types 1 and 2 switch branches at x = -b / a, which has no value for a = 0. The other types
    // do not divide by a.
    if ((type == 1 || type == 2) && a == 0.0)
        return ERR_INVALID;
    for (int i = 0; i < count; i++) {
        double x = static_cast<double>(i) / (count - 1);
        // A base of zero or less gives 0, since pow would return NaN for a negative base with a
        // fractional exponent, and infinity for base 0 with a negative one.
        auto power = [&](double base) { return base > 0.0 ? std::pow(base, g) : 0.0; };
        double y;
        // Each type is a power segment from a threshold upwards and a simpler one below it: zero
        // for type 1, the constant c for type 2, a straight line for types 3 and 4. Type 0 is a
        // pure power.
        switch (type) {
        case 0:
            y = x > 0.0 ? std::pow(x, g) : 0.0;
            break;
        case 1:
            y = x >= -b / a ? power(a * x + b) : 0.0;
            break;
        case 2:
            y = x >= -b / a ? power(a * x + b) + c : c;
            break;
        case 3:
            y = x >= d ? power(a * x + b) : c * x;
            break;
        case 4:
            y = x >= d ? power(a * x + b) + e : c * x + f;
            break;
        default:
            y = x;
            break;
        }
        // Checked before clamping, because clamp01() would turn an infinity into 1 and a NaN into
        // 0 and so hide the bad parameters. The entry is then cut, not rounded: g = 2 at x = 0.5
        // gives 16383.
        if (!std::isfinite(y))
            return ERR_INVALID;
        table[i] = static_cast<uint16_t>(clamp01(y) * 65535.0);
    }
    return 0;
}

// Number of parameters by function type. The largest, 7, is the size of the callers' arrays, and
// the function type has to be checked against 4 before it is used as an index.
const int para_count[5] = {1, 3, 4, 5, 7};

} // namespace

// Tone curve of the matrix route.
int icc_class::read_curve(const icc_tag& tag, icc_curve* curve) {
    char type[5];
    uint32_t reserved;
    TRY(seek(tag.offset));
    TRY(read_sig(type));
    TRY(read_u32(&reserved));
    // Resets the curve to gamma 0 without a table. A successful read then leaves either a gamma or
    // a table with gamma 0, and the conversions tell the two apart by the gamma.
    free_curve(curve);
    if (strcmp(type, "para") == 0) {
        // Version-4 profiles give their tone curves as functions; they are
        // sampled finely enough that the interpolation error stays far below
        // what 16-bit data shows.
        uint16_t fn, pad;
        TRY(read_u16(&fn));
        TRY(read_u16(&pad));
        double p[7] = {1, 1, 0, 0, 0, 0, 0};
        if (fn > 4) {
            fatal("icc::read_curve: unsupported parametric curve");
            return ERR_INVALID;
        }
        // Parameters that the function type lacks keep their defaults of a = 1 and 0 for the
        // others.
        for (int i = 0; i < para_count[fn]; i++)
            TRY(read_s15f16(&p[i]));
        const int entries = 4096;
        curve->table =
            static_cast<uint16_t*>(support_object->memalloc(entries * 2, "icc::alloc_curve(table"));
        if (!curve->table) {
            fatal("icc::alloc_curve: not enough memory");
            return ERR_NO_MEMORY;
        }
        curve->entries = entries;
        curve->gamma = 0.0;
        if (sample_para(fn, p, curve->table, entries) != 0) {
            fatal("icc::read_curve: parametric curve without a finite value");
            return ERR_INVALID;
        }
        // Can only be decided once the table is filled. Parameters may describe a falling curve,
        // for which the inverse must not bisect.
        curve->rising = never_falls(curve->table, curve->entries);
        return 0;
    }
    if (strcmp(type, "curv") != 0)
        return ERR_INVALID;
    uint32_t count;
    TRY(read_u32(&count));
    // An empty curve stands for the identity, kept as gamma 1.
    if (count == 0) {
        curve->gamma = 1.0;
        return 0;
    }
    if (count == 1) {
        uint16_t g;
        TRY(read_u16(&g));
        // A single entry is a gamma with 8 fraction bits: 0x0233 is 563 / 256, about 2.2.
        curve->gamma = g / 256.0;
        return 0;
    }
    if (count > ICC_MAX_CURVE_ENTRIES) {
        fatal("icc::read_curve: curve entry count out of range");
        return ERR_INVALID;
    }
    // Compared with the bytes left in the file before the allocation, so a false count costs no
    // memory.
    if (static_cast<long>(count) * 2 > file_size_ - ftell(file_))
        return ERR_EOF;
    curve->table = static_cast<uint16_t*>(
        support_object->memalloc(static_cast<int>(count) * 2, "icc::alloc_curve(table"));
    if (!curve->table) {
        fatal("icc::alloc_curve: not enough memory");
        return ERR_NO_MEMORY;
    }
    curve->gamma = 0.0;
    curve->entries = count;
    for (uint32_t i = 0; i < count; i++)
        TRY(read_u16(&curve->table[i]));
    curve->rising = never_falls(curve->table, curve->entries);
    return 0;
}

int icc_class::alloc_curve(icc_lut* lut, int index, uint32_t entries) {
    // The label follows the slot ranges 0 to 15, 16 to 31 and from 32, and the kind overrides it,
    // so lut->kind must be set before the first curve. An earlier table in the slot is not
    // released here; read_lut() starts by clearing the whole structure.
    const char* label = index < 16 ? "icc:alluc_lut(input_table)"
                                   : (index >= 32 ? "icc:alluc_lut(output_table)"
                                                  : "icc:read_v4_curve(curv_table)");
    if (lut->kind == 1)
        label = "icc:read_v4_curve(curv_table)";
    lut->curves[index] = static_cast<uint16_t*>(
        support_object ? support_object->memalloc(static_cast<int>(entries) * 2, label) : nullptr);
    if (!lut->curves[index]) {
        fatal("icc::alloc_lut: not enough memory for lookup tables");
        return ERR_NO_MEMORY;
    }
    // Recorded only after the allocation succeeded, so a null curve keeps 0 entries.
    lut->curve_entries[index] = entries;
    return 0;
}

// Curve of a version-4 table at an absolute offset; always a table. Leaves
// the file just after the curve, padded to 4 bytes.
int icc_class::read_v4_curve(uint32_t offset, icc_lut* lut, int index) {
    char type[5];
    uint32_t reserved;
    TRY(seek(offset));
    TRY(read_sig(type));
    TRY(read_u32(&reserved));
    long length;
    if (strcmp(type, "curv") == 0) {
        uint32_t count;
        TRY(read_u32(&count));
        if (count > ICC_MAX_CURVE_ENTRIES) {
            fatal("icc::read_v4_curve: curve entry count out of range");
            return ERR_INVALID;
        }
        // 12 bytes of type, reserved field and count come before the entries. The length is needed
        // below to find the next curve.
        length = 12 + 2 * static_cast<long>(count);
        // No entry means gamma 1, hence the default of 256 / 256, and one entry is a gamma. Both
        // are sampled into 256 values, because icc_lut curves have no gamma field in use and
        // apply_curves() reads tables only.
        if (count <= 1) {
            uint16_t g = 256;
            if (count == 1)
                TRY(read_u16(&g));
            TRY(alloc_curve(lut, index, 256));
            double p[7] = {g / 256.0, 1, 0, 0, 0, 0, 0};
            // The result needs no check: a gamma from 0 to just under 256 gives finite powers for
            // every x from 0 to 1.
            sample_para(0, p, lut->curves[index], 256);
        } else {
            if (length - 12 > file_size_ - ftell(file_))
                return ERR_EOF;
            TRY(alloc_curve(lut, index, count));
            for (uint32_t i = 0; i < count; i++)
                TRY(read_u16(&lut->curves[index][i]));
        }
    } else if (strcmp(type, "para") == 0) {
        uint16_t fn, pad;
        TRY(read_u16(&fn));
        TRY(read_u16(&pad));
        double p[7] = {1, 1, 0, 0, 0, 0, 0};
        // For a function type above 4 no parameters are read, and sample_para() then fills the
        // table with the identity. read_curve() refuses such a type instead.
        int n = fn <= 4 ? para_count[fn] : 0;
        for (int i = 0; i < n; i++)
            TRY(read_s15f16(&p[i]));
        length = 12 + 4 * n;
        TRY(alloc_curve(lut, index, 256));
        if (sample_para(fn, p, lut->curves[index], 256) != 0) {
            fatal("icc::read_v4_curve: parametric curve without a finite value");
            return ERR_INVALID;
        }
    } else {
        if (os_object) {
            os_object->printfatal("%s", "icc::read_v4_curve: unsupported curve type:");
            os_object->printfatal("%s", type);
        }
        return ERR_INVALID;
    }
    // Rounds the length up to a multiple of 4: a curve of 3 entries has 18 bytes, so the next one
    // starts 20 bytes after this one. If the padding would pass the end of the file, the position
    // stays just after the data.
    long next = offset + ((length + 3) & ~3L);
    if (next <= file_size_)
        fseek(file_, next, SEEK_SET);
    return 0;
}

namespace {

// The number of grid values, or 0 when the product overflows the limit.
uint32_t grid_values(const icc_lut& lut) {
    // n is at most the limit before each multiplication and a grid-point count fits a byte, so 64
    // bits suffice. Four inputs with 9 points and 3 outputs give 6561 * 3 = 19683.
    uint64_t n = lut.outputs;
    for (int i = 0; i < lut.inputs; i++) {
        n *= lut.grid_points[i];
        if (n > ICC_MAX_GRID_VALUES)
            return 0;
    }
    return static_cast<uint32_t>(n);
}

} // namespace

// Reads count 16-bit (or 8-bit, widened by 257) values.
static int read_values(FILE* f, long available, uint16_t* out, uint32_t count, int bytes) {
    // The size is checked in 64 bits before the buffer is allocated. available is the number of
    // bytes from the current position to the end of the file.
    if (static_cast<long long>(count) * bytes > available)
        return ERR_EOF;
    std::vector<unsigned char> buf(static_cast<size_t>(count) * bytes);
    if (count && fread(buf.data(), bytes, count, f) != count)
        return ERR_EOF;
    // The factor 257 repeats the byte in both halves, so 0xFF becomes 0xFFFF and 0x80 becomes
    // 0x8080; a shift by 8 would leave full scale short of 65535.
    for (uint32_t i = 0; i < count; i++)
        out[i] = bytes == 1 ? static_cast<uint16_t>(buf[i] * 257)
                            : static_cast<uint16_t>((buf[2 * i] << 8) | buf[2 * i + 1]);
    return 0;
}

// Expects inputs, outputs and grid_points to be set and the file to stand at the first grid value.
// precision is the number of bytes per value in the file; in memory each takes 16 bits.
int icc_class::read_grid(icc_lut* lut, int precision) {
    lut->grid_count = grid_values(*lut);
    if (lut->grid_count == 0) {
        fatal("icc::read_lut: colour grid too large");
        return ERR_INVALID;
    }
    if (static_cast<long long>(lut->grid_count) * precision > file_size_ - ftell(file_))
        return ERR_EOF;
    lut->grid = static_cast<uint16_t*>(support_object->memalloc(
        static_cast<int>(lut->grid_count) * 2, "icc:alluc_lut(lut_table)"));
    if (!lut->grid) {
        fatal("icc::alloc_lut: not enough memory for lookup tables");
        return ERR_NO_MEMORY;
    }
    lut->has_grid = true;
    return read_values(file_, file_size_ - ftell(file_), lut->grid, lut->grid_count, precision);
}

namespace {

// These limits are the sizes of the fixed arrays in apply_grid() and of the value arrays in the
// conversions, so a table has to pass here before it is evaluated.
bool channels_ok(int inputs, int outputs) {
    return inputs >= 1 && inputs <= ICC_MAX_GRID_INPUTS && outputs >= 1 &&
           outputs <= ICC_MAX_CHANNELS;
}

} // namespace

int icc_class::read_lut(const icc_tag& tag, icc_lut* lut) {
    // Clears the whole structure, so curves, grid and flags not set below are null or zero.
    free_lut(lut);
    char type[5];
    uint32_t reserved;
    TRY(seek(tag.offset));
    TRY(read_sig(type));
    TRY(read_u32(&reserved));
    // read_lutab() carries on from the current position, just after the type and the reserved
    // field.
    if (strcmp(type, "mAB ") == 0 || strcmp(type, "mBA ") == 0)
        return read_lutab(tag.offset, type, lut);
    if (strcmp(type, "mft1") != 0 && strcmp(type, "mft2") != 0) {
        fatal("icc::read_lut: unsupported lookup table type");
        return ERR_INVALID;
    }
    const bool sixteen = type[3] == '2';
    uint8_t in, out, points, pad;
    TRY(read_u8(&in));
    TRY(read_u8(&out));
    TRY(read_u8(&points));
    TRY(read_u8(&pad));
    lut->kind = 0;
    lut->inputs = in;
    lut->outputs = out;
    // Only logs. Whether the table is refused is decided by the next check, which has wider
    // limits.
    if ((in < 3 || in > 4 || out < 3 || out > 4) && os_object)
        os_object->printlogfile("icc::read_a2b: unsupported icc file format i=%d o=%d", in, out);
    if (!channels_ok(in, out) || points < 2) {
        fatal("icc::read_lut: channel or grid-point count out of range");
        return ERR_INVALID;
    }
    for (int i = 0; i < 16; i++)
        lut->grid_points[i] = i < in ? points : 0;
    // The matrix is in the file for every table of this kind and must be read to reach what
    // follows. lut_xyz2device() applies it when the connection space is XYZ.
    for (double& m : lut->matrix)
        TRY(read_s15f16(&m));
    lut->offset[0] = lut->offset[1] = lut->offset[2] = 0.0;
    // The 8-bit type has no entry counts in the file: its curves have 256 entries each. Only the
    // 16-bit type gives its own.
    uint16_t in_entries = 256, out_entries = 256;
    if (sixteen) {
        TRY(read_u16(&in_entries));
        TRY(read_u16(&out_entries));
        if (in_entries < 2 || in_entries > 4096 || out_entries < 2 || out_entries > 4096) {
            fatal("icc::read_lut: table entry count out of range");
            return ERR_INVALID;
        }
    }
    lut->has_input_curves = lut->has_matrix = lut->has_output_curves = true;
    lut->has_middle_curves = false;
    const int bytes = sixteen ? 2 : 1;
    // Covers the input and output curves together; read_grid() checks the grid itself. Three
    // inputs and three outputs with 256 one-byte entries need 1536 bytes.
    long long needed =
        (static_cast<long long>(in) * in_entries + static_cast<long long>(out) * out_entries) *
        bytes;
    if (needed > file_size_ - ftell(file_))
        return ERR_EOF;
    // The file holds input curves, grid and output curves one after the other without offsets, so
    // the three reads must keep this order.
    for (int i = 0; i < in; i++) {
        TRY(alloc_curve(lut, i, in_entries));
        TRY(read_values(file_, file_size_ - ftell(file_), lut->curves[i], in_entries, bytes));
    }
    TRY(read_grid(lut, bytes));
    for (int o = 0; o < out; o++) {
        TRY(alloc_curve(lut, 32 + o, out_entries));
        TRY(read_values(file_, file_size_ - ftell(file_), lut->curves[32 + o], out_entries, bytes));
    }
    return 0;
}

int icc_class::read_lutab(uint32_t start, const char* type, icc_lut* lut) {
    const bool a2b_type = strcmp(type, "mAB ") == 0;
    uint8_t in, out;
    uint16_t pad;
    TRY(read_u8(&in));
    TRY(read_u8(&out));
    TRY(read_u16(&pad));
    uint32_t off_b, off_matrix, off_m, off_grid, off_a;
    TRY(read_u32(&off_b));
    TRY(read_u32(&off_matrix));
    TRY(read_u32(&off_m));
    TRY(read_u32(&off_grid));
    TRY(read_u32(&off_a));
    lut->kind = 1;
    lut->inputs = in;
    lut->outputs = out;
    if (!channels_ok(in, out)) {
        fatal("icc::read_lut: channel count out of range");
        return ERR_INVALID;
    }
    // The B curves are on the connection side and the A curves on the device side. Which set comes
    // first therefore depends on the direction: A for "mAB ", B for "mBA ".
    const uint32_t off_in = a2b_type ? off_a : off_b;
    const uint32_t off_out = a2b_type ? off_b : off_a;
    // The matrix and the M curves work on the three connection values.
    const int pcs_side = a2b_type ? out : in;
    if ((off_matrix || off_m) && pcs_side != 3) {
        fatal("icc::read_lut: matrix of a table without three connection values");
        return ERR_INVALID;
    }
    // Curves and matrix keep the number of channels; only a grid can change it.
    if (!off_grid && in != out) {
        fatal("icc::read_lut: table without a grid changes the channel count");
        return ERR_INVALID;
    }
    lut->offset[0] = lut->offset[1] = lut->offset[2] = 0.0;
    // The diagonal elements are 0, 4 and 8, so the matrix is the identity until one is read.
    for (int i = 0; i < 9; i++)
        lut->matrix[i] = (i % 4 == 0) ? 1.0 : 0.0;
    // All offsets count from the start of the tag, and 0 means that the stage is absent. Only the
    // first curve of a set has an offset; each further one starts where read_v4_curve() left the
    // file.
    if (off_in) {
        TRY(seek(start + off_in));
        for (int i = 0; i < in; i++)
            TRY(read_v4_curve(static_cast<uint32_t>(ftell(file_)), lut, i));
        lut->has_input_curves = true;
    }
    if (off_m) {
        TRY(seek(start + off_m));
        for (int i = 0; i < 3; i++)
            TRY(read_v4_curve(static_cast<uint32_t>(ftell(file_)), lut, 16 + i));
        lut->has_middle_curves = true;
    }
    if (off_out) {
        TRY(seek(start + off_out));
        for (int i = 0; i < out; i++)
            TRY(read_v4_curve(static_cast<uint32_t>(ftell(file_)), lut, 32 + i));
        lut->has_output_curves = true;
    }
    if (off_matrix) {
        TRY(seek(start + off_matrix));
        for (double& m : lut->matrix)
            TRY(read_s15f16(&m));
        for (double& o : lut->offset)
            TRY(read_s15f16(&o));
        lut->has_matrix = true;
    }
    if (off_grid) {
        TRY(seek(start + off_grid));
        uint8_t points[16], precision, padding;
        // The file has 16 grid-point bytes whatever the number of inputs, then the precision and
        // three bytes of padding. All 20 must be consumed for read_grid() to start at the first
        // value.
        for (auto& p : points)
            TRY(read_u8(&p));
        TRY(read_u8(&precision));
        for (int i = 0; i < 3; i++)
            TRY(read_u8(&padding));
        for (int i = 0; i < 16; i++) {
            lut->grid_points[i] = i < in ? points[i] : 0;
            if (i < in && points[i] < 2) {
                fatal("icc::read_lut: grid-point count out of range");
                return ERR_INVALID;
            }
        }
        if (precision != 1 && precision != 2) {
            fatal("icc::read_lut: grid precision out of range");
            return ERR_INVALID;
        }
        TRY(read_grid(lut, precision));
    }
    return 0;
}

// Leaves the structure as the constructor made it, so it may be called again or on a table that
// was never read.
void icc_class::free_lut(icc_lut* lut) {
    for (auto& c : lut->curves) {
        if (c && support_object)
            support_object->memfree(c);
        c = nullptr;
    }
    if (lut->grid && support_object)
        support_object->memfree(lut->grid);
    std::memset(lut, 0, sizeof *lut);
}

void icc_class::free_curve(icc_curve* curve) {
    if (curve->table && support_object)
        support_object->memfree(curve->table);
    *curve = icc_curve{0.0, 0, nullptr, false};
}

#undef TRY

// Conversions ------------------------------------------------------------

// Device values to connection values of an A2B table.
void icc_class::lut_forward(const icc_lut& lut, const double* in, double* v) const {
    for (int i = 0; i < lut.inputs; i++)
        v[i] = clamp01(in[i]);
    apply_curves(lut, 0, lut.inputs, v);
    if (lut.has_grid)
        apply_grid(lut, v);
    // Middle curves and matrix come after the grid, where v holds the three connection values. For
    // kind 0 the matrix is left out here.
    if (lut.kind == 1) {
        if (lut.has_middle_curves)
            apply_curves(lut, 16, 3, v);
        if (lut.has_matrix)
            apply_matrix(lut, v);
    }
    apply_curves(lut, 32, lut.outputs, v);
}

// Connection values to device values of a B2A table.
void icc_class::lut_inverse(const icc_lut& lut, const double* in, double* v) const {
    for (int i = 0; i < lut.inputs; i++)
        v[i] = clamp01(in[i]);
    apply_curves(lut, 0, lut.inputs, v);
    // The mirror image of lut_forward(): matrix and middle curves come before the grid, while v
    // still holds connection values, and the matrix goes first.
    if (lut.kind == 1) {
        if (lut.has_matrix)
            apply_matrix(lut, v);
        if (lut.has_middle_curves)
            apply_curves(lut, 16, 3, v);
    }
    if (lut.has_grid)
        apply_grid(lut, v);
    apply_curves(lut, 32, lut.outputs, v);
}

void icc_class::device2xyz(const double in[3], double xyz[3]) const {
    if (table_route) {
        // A table with four inputs is evaluated with the fourth at 0.
        const double four[4] = {in[0], in[1], in[2], 0.0};
        lut_device2xyz(four, xyz);
        return;
    }
    double lin[3];
    for (int c = 0; c < 3; c++) {
        const icc_curve& t = tone[c];
        // Curves with a table have gamma 0 and go to the lookup. A stored gamma of 0, 1 or 2 parts
        // in 256 is below the threshold as well and has no table, so it acts as the identity; this
        // also keeps 1 / gamma finite in xyz2device().
        lin[c] = t.gamma > 0.01 ? std::pow(clamp01(in[c]), t.gamma)
                                : curve_value(t.table, t.entries, in[c]);
    }
    for (int r = 0; r < 3; r++)
        xyz[r] =
            colorant[r * 3] * lin[0] + colorant[r * 3 + 1] * lin[1] + colorant[r * 3 + 2] * lin[2];
}

void icc_class::lut_device2xyz(const double in[4], double xyz[3]) const {
    if (!a2b.outputs) {
        xyz[0] = xyz[1] = xyz[2] = 0.0;
        return;
    }
    double v[ICC_MAX_CHANNELS] = {0};
    double padded[ICC_MAX_CHANNELS] = {0};
    for (int i = 0; i < 4 && i < a2b.inputs; i++)
        padded[i] = in[i];
    lut_forward(a2b, padded, v);
    // Tables of kind 0 use the legacy Lab encoding, where 0xFF00 stands for L = 100: 65280 / 65535
    // times LAB_V2 is 1.0. A value of 0x8000 becomes 128 / 255 and so a or b = 0. Anything above
    // 0xFF00 is clamped.
    if (lab_in) {
        if (a2b.kind == 0)
            for (int i = 0; i < 3; i++)
                v[i] = clamp01(v[i] * LAB_V2);
        const double lab[3] = {100.0 * v[0], 255.0 * v[1] - 128.0, 255.0 * v[2] - 128.0};
        lab2xyz(lab, xyz);
    } else {
        for (int i = 0; i < 3; i++)
            xyz[i] = v[i] * XYZ_SCALE;
    }
    // Moves the white of the connection space to the media white: a result equal to the illuminant
    // becomes media_white. parse() ensures that the illuminant is above zero.
    if (intent == 3)
        for (int i = 0; i < 3; i++)
            xyz[i] *= media_white[i] / illuminant[i];
}

void icc_class::xyz2device(const double xyz[3], double out[3]) const {
    if (table_route) {
        // Preset to zero because lut_xyz2device() writes only as many values as the table has
        // outputs, and none without a table. The fourth value is dropped here.
        double four[4] = {0, 0, 0, 0};
        lut_xyz2device(xyz, four);
        out[0] = four[0], out[1] = four[1], out[2] = four[2];
        return;
    }
    for (int c = 0; c < 3; c++) {
        double v = inverse_colorant[c * 3] * xyz[0] + inverse_colorant[c * 3 + 1] * xyz[1] +
                   inverse_colorant[c * 3 + 2] * xyz[2];
        if (v < 0.0)
            v = 0.0;
        // Undoes the curve by the same test as device2xyz(), so both directions use the same form
        // of it.
        const icc_curve& t = tone[c];
        out[c] = t.gamma > 0.01 ? std::pow(clamp01(v), 1.0 / t.gamma)
                                : inverse_curve_value(t.table, t.entries, t.rising, v);
    }
}

void icc_class::lut_xyz2device(const double xyz_in[3], double out[4]) const {
    if (!b2a.outputs)
        return;
    double xyz[3] = {xyz_in[0], xyz_in[1], xyz_in[2]};
    if (intent == 3)
        for (int i = 0; i < 3; i++)
            if (media_white[i] > 0.0)
                xyz[i] *= illuminant[i] / media_white[i];
    double v[ICC_MAX_CHANNELS] = {0};
    if (lab_out) {
        double lab[3];
        xyz2lab(xyz, lab);
        // Maps L from 0 to 100 and a, b from -128 to 127 onto 0 to 1. For kind 0 the legacy scale
        // follows: L = 50 gives 0.5 and then about 0.498, which is 0x7F80 in 16 bits. Values
        // outside the range are clamped by lut_inverse().
        v[0] = lab[0] / 100.0, v[1] = (lab[1] + 128.0) / 255.0, v[2] = (lab[2] + 128.0) / 255.0;
        if (b2a.kind == 0)
            for (int i = 0; i < 3; i++)
                v[i] /= LAB_V2;
    } else {
        for (int i = 0; i < 3; i++)
            v[i] = xyz[i] / XYZ_SCALE;
        // For kind 0 the matrix is applied here and only to XYZ input, since lut_inverse() skips
        // it for this kind. Kind 1 has its matrix applied there.
        if (b2a.kind == 0) {
            double m[3];
            for (int r = 0; r < 3; r++)
                m[r] = b2a.matrix[r * 3] * v[0] + b2a.matrix[r * 3 + 1] * v[1] +
                       b2a.matrix[r * 3 + 2] * v[2];
            v[0] = m[0], v[1] = m[1], v[2] = m[2];
        }
    }
    // Has room for every output a table may have; out takes only four.
    double result[ICC_MAX_CHANNELS];
    lut_inverse(b2a, v, result);
    for (int i = 0; i < 4 && i < b2a.outputs; i++)
        out[i] = result[i];
}

void icc_class::xyz2lab(const double xyz[3], double lab[3]) const {
    // The cube root is replaced by a straight line near black. Both give about 0.2069 at 0.008856,
    // so the curve has no visible step. The illuminant itself gives 1 for all three ratios, hence
    // L = 100 and a = b = 0.
    auto f = [](double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116.0; };
    const double fx = f(xyz[0] / illuminant[0]);
    const double fy = f(xyz[1] / illuminant[1]);
    const double fz = f(xyz[2] / illuminant[2]);
    lab[0] = 116.0 * fy - 16.0;
    lab[1] = 500.0 * (fx - fy);
    lab[2] = 200.0 * (fy - fz);
}

void icc_class::lab2xyz(const double lab[3], double xyz[3]) const {
    const double fy = (lab[0] + 16.0) / 116.0;
    const double fx = lab[1] / 500.0 + fy;
    const double fz = fy - lab[2] / 200.0;
    // The cube is compared, not v, so the same limit as in xyz2lab() selects the branch. v = 0.2
    // has the cube 0.008 and takes the line, which gives about 0.00797.
    auto t = [](double v) {
        double c = v * v * v;
        return c > 0.008856 ? c : (v - 16.0 / 116.0) / 7.787;
    };
    xyz[0] = illuminant[0] * t(fx);
    xyz[1] = illuminant[1] * t(fy);
    xyz[2] = illuminant[2] * t(fz);
}

void icc_class::matrix_multiply(const double a[9], const double b[9], double out[9]) {
    // The product is built in r, so out may be the same array as a or b.
    double r[9];
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            r[i * 3 + j] = a[i * 3] * b[j] + a[i * 3 + 1] * b[3 + j] + a[i * 3 + 2] * b[6 + j];
    std::memcpy(out, r, sizeof r);
}

void icc_class::bradford_matrix(const double src[3], const double dst[3], double out[9]) {
    static const double m[9] = {0.8951, 0.2664, -0.1614, -0.7502, 1.7135,
                                0.0367, 0.0389, -0.0685, 1.0296};
    static const double inv[9] = {0.986993, -0.147054, 0.159963, 0.432305, 0.518360,
                                  0.049291, -0.008529, 0.040043, 0.968487};
    double s[3], d[3];
    // s and d are the two whites in the cone space of the matrix m. Their ratios are the scale
    // factors that carry the source white to the destination white.
    for (int i = 0; i < 3; i++) {
        s[i] = m[i * 3] * src[0] + m[i * 3 + 1] * src[1] + m[i * 3 + 2] * src[2];
        d[i] = m[i * 3] * dst[0] + m[i * 3 + 1] * dst[1] + m[i * 3 + 2] * dst[2];
    }
    double diag[9] = {0};
    // The factors go to the diagonal elements 0, 4 and 8. A source response of zero cannot be a
    // divisor and keeps the factor 1.
    for (int i = 0; i < 3; i++)
        diag[i * 4] = s[i] != 0.0 ? d[i] / s[i] : 1.0;
    double t[9], full[9];
    // The rightmost matrix acts first: into the cone space by m, scaling by diag, back by inv.
    matrix_multiply(diag, m, t);
    matrix_multiply(inv, t, full);
    // The result is stored transposed, so out multiplies a row vector from the right. Its layout
    // thus differs from that of colorant, whose rows are multiplied with a column of channel
    // values.
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            out[i * 3 + j] = full[j * 3 + i];
}
