// The support object's matrices and curve helpers.
#include <cmath>
#include <cstring>

#include "common/test_env.h"

namespace {

class Matrix : public gj_root_fixture {
  protected:
    // The values are listed row by row, but the matrix calls take the column first. With 2 columns
    // the fourth value (i = 3) goes to column 3 % 2 = 1, row 3 / 2 = 1. The caller must release
    // the result with matrix_free, or the memcount checks fail.
    support_matrix* make(int columns, int rows, std::initializer_list<double> by_rows) {
        support_matrix* m = support_object->matrix_alloc(columns, rows);
        int i = 0;
        for (double v : by_rows) {
            support_object->matrix_set(m, i % columns, i / columns, v);
            i++;
        }
        return m;
    }
};

TEST_F(Matrix, InversionPivotsAndRefusesSingularMatrices) {
    support_class* s = support_object;
    // The zero in the top left corner forces a row exchange, as elimination cannot divide by it.
    // The matrix is its own inverse, and its determinant is 0 * 0 - 1 * 1 = -1.
    support_matrix* swap = make(2, 2, {0, 1, 1, 0});
    support_matrix* inv = s->matrix_alloc(2, 2);
    EXPECT_EQ(s->matrix_invert(swap, inv), -1.0);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(inv->data[i], swap->data[i]);

    // A 3 x 3 matrix times its inverse is the identity; det as computed.
    support_matrix* a = make(3, 3, {2, 1, 0, 1, 3, 1, 0, 1, 4});
    support_matrix* b = s->matrix_alloc(3, 3);
    support_matrix* c = s->matrix_alloc(3, 3);
    // The determinant is 2 * (3 * 4 - 1 * 1) - 1 * (1 * 4 - 1 * 0) = 22 - 4 = 18.
    EXPECT_NEAR(s->matrix_invert(a, b), 18.0, 1e-12);
    s->matrix_mult(a, b, c);
    for (int r = 0; r < 3; r++)
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(s->matrix_get(c, k, r), r == k ? 1.0 : 0.0, 1e-12);

    // The determinant is 1e-16, small but not zero, and the matrix is still refused. A result of
    // 0.0 means that there is no inverse.
    support_matrix* tiny = make(2, 2, {1e-8, 0, 0, 1e-8});
    EXPECT_EQ(s->matrix_invert(tiny, inv), 0.0);
    EXPECT_NE(log_text().find("support::matrix_invert: matrix not invertible"), std::string::npos);

    // Wrong dimensions and indices are logged and change nothing.
    EXPECT_EQ(s->matrix_invert(a, inv), 0.0);
    s->matrix_mult(a, swap, c);
    // c still holds the identity from the product above, so its corner shows that the refused call
    // wrote nothing there.
    EXPECT_NEAR(s->matrix_get(c, 0, 0), 1.0, 1e-12);
    EXPECT_EQ(s->matrix_get(a, 3, 0), 0.0);
    s->matrix_set(a, 0, -1, 5.0);
    const std::string log = log_text();
    for (const char* m :
         {"support::matrix_invert: wrong matrix dimensions",
          "support::matrix_mult: wrong matrix dimensions",
          "support::matrix_get: index out of range", "support::matrix_set: index out of range"})
        EXPECT_NE(log.find(m), std::string::npos) << m;
    for (support_matrix* m : {swap, inv, a, b, c, tiny})
        s->matrix_free(m);
    s->matrix_free(nullptr);
    EXPECT_EQ(s->memcount(), 0);
}

TEST_F(Matrix, LeastSquaresFitsALine) {
    support_class* s = support_object;
    support_matrix* x = make(2, 4, {1, 0, 1, 1, 1, 2, 1, 3});
    support_matrix* y = make(1, 4, {1, 3, 5, 7.5});
    support_matrix* k = s->matrix_alloc(1, 2);
    const double residual = s->matrix_fit(x, y, k);
    EXPECT_NEAR(s->matrix_get(k, 0, 1), 2.15, 1e-9);
    EXPECT_NEAR(s->matrix_get(k, 0, 0), 0.9, 1e-9);
    EXPECT_NEAR(residual, 0.075, 1e-9);
    for (support_matrix* m : {x, y, k})
        s->matrix_free(m);
    EXPECT_EQ(s->memcount(), 0);
}

TEST_F(Matrix, CurveHelpers) {
    support_class* s = support_object;
    const int bp[2] = {0, 100}, table[3] = {0, 50, 100};
    // 25 is a quarter of the way from 0 to 100, which is position 0.5 in a table with indexes 0 to
    // 2, halfway between 0 and 50. Beyond the last breakpoint the last entry holds; below the
    // first the result is -1.
    EXPECT_EQ(support_class::curve_lookup(bp, 2, table, 3, 25), 25);
    EXPECT_EQ(support_class::curve_lookup(bp, 2, table, 3, 150), 100);
    EXPECT_EQ(support_class::curve_lookup(bp, 2, table, 3, -5), -1);
    const int falling[2] = {100, 0};
    EXPECT_EQ(support_class::curve_lookup(falling, 2, table, 3, 75), 25);
    EXPECT_EQ(support_class::curve_lookup2(table, 3, 0, 100, 100), 100);

    EXPECT_EQ(support_class::gamma_lookup(255, 100), 255);
    EXPECT_EQ(support_class::gamma_lookup(0, 220), 0);
    // The gamma is given in hundredths and the full scale is 510, so 255 counts as 0.5.
    EXPECT_NEAR(support_class::gamma_lookup(255, 220), 510 * std::pow(0.5, 2.2), 1.0);

    uint16_t curve[5] = {0, 100, 0, 100, 0};
    ASSERT_EQ(s->smooth_curve(curve, 5, 10), 0); // divisor above count: unchanged
    EXPECT_EQ(curve[1], 100);
    // The mean of 0, 100 and 0 is 33 in whole numbers, and the first point keeps its value.
    ASSERT_EQ(s->smooth_curve(curve, 5, 5), 0); // half width 1
    EXPECT_EQ(curve[1], 33);
    EXPECT_EQ(curve[0], 0);

    const uint16_t ramp[3] = {0, 50, 100};
    uint16_t inv[101] = {0};
    EXPECT_EQ(support_class::invert_curve(ramp, 3, inv, 101), 0);
    EXPECT_EQ(inv[50], 50);
    EXPECT_EQ(support_class::invert_curve(ramp, 1, inv, 101), ERR_INVALID);

    EXPECT_DOUBLE_EQ(support_class::catmull_rom(0, 1, 2, 3, 0.5), 1.5);
    EXPECT_DOUBLE_EQ(support_class::bezier(0, 1, 2, 3, 0.5), 1.5);
    // Both ends are given as x, y and slope. The points (0, 0) and (10, 10) with slope 1 lie on a
    // straight line, so x = 5 must give 5.
    EXPECT_DOUBLE_EQ(support_class::hermite_value(0, 0, 1, 10, 10, 1, 5), 5.0);
    EXPECT_NEAR(support_class::bezier_value(0, 0, 1, 10, 10, 1, 5), 5.0, 1e-12);
    EXPECT_EQ(support_class::poly_term(3, 2.0), 8.0);
    EXPECT_EQ(support_class::poly_term(6, 2.0), 0.0);

    // A 2-point 4-D table holding a + b + c + d scaled by 50.
    uint8_t t4[16];
    for (int i = 0; i < 16; i++)
        t4[i] =
            static_cast<uint8_t>(50 * (((i >> 3) & 1) + ((i >> 2) & 1) + ((i >> 1) & 1) + (i & 1)));
    EXPECT_EQ(support_class::interpolate4d(0, 0, 0, 0, 255, t4, 2), 0);
    EXPECT_EQ(support_class::interpolate4d(255, 255, 255, 255, 255, t4, 2), 200);
    EXPECT_NEAR(support_class::interpolate4d(128, 0, 0, 128, 255, t4, 2), 50, 1);
}

} // namespace
