/*
 * Checks the rotation builders, matrix product, look-at matrix and vector helpers against values
 * worked out by hand or read from the sine table. Angles are integers, 16384 to a turn, and the
 * rotations depend on the shared table, so the fixture builds it once before the first test.
 * Matrices are nine floats in row order, applied to column vectors, so the rightmost factor of a
 * product acts first. Comparisons are exact where the same arithmetic can be repeated, and use a
 * small tolerance elsewhere.
 */
#include "engine/vecmath.h"

#include <gtest/gtest.h>

#include <cmath>

#include "services/sine_table.h"

namespace {

class VecMath : public testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_NE(build_sine_table(), nullptr); }
};

Vec3 apply(const Mat3& m, Vec3 v) {
  Vec3 out;
  mat3_apply(&m, &v, &out);
  return out;
}

// The default tolerance is about eight float steps at 1.0, which suits results of unit length;
// larger results need a wider one.
void expect_near(Vec3 got, Vec3 want, float tolerance = 1e-6f) {
  EXPECT_NEAR(got.x, want.x, tolerance);
  EXPECT_NEAR(got.y, want.y, tolerance);
  EXPECT_NEAR(got.z, want.z, tolerance);
}

TEST_F(VecMath, RotXyzOfZeroAnglesIsExactlyIdentity) {
  Mat3 m;
  mat3_rot_xyz(0, 0, 0, &m);
  const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(m.m[i], identity[i]) << "element " << i;
}

struct QuarterTurn {
  const char* name;
  void (*build)(int, Mat3*);
  Vec3 in, out;
};

// At 4096 the sine is 1 and the cosine about 0, so the z rows (c, s, 0) and (-s, c, 0) send x to
// (0, -1, 0). The last case checks that the axis of rotation itself stays put.
TEST_F(VecMath, QuarterTurnsMapAxes) {
  const QuarterTurn cases[] = {
      {"z", mat3_rot_z, {1, 0, 0}, {0, -1, 0}},
      {"x", mat3_rot_x, {0, 1, 0}, {0, 0, -1}},
      {"y", mat3_rot_y, {1, 0, 0}, {0, 0, -1}},
      {"z keeps z", mat3_rot_z, {0, 0, 1}, {0, 0, 1}},
  };
  for (const QuarterTurn& c : cases) {
    SCOPED_TRACE(c.name);
    Mat3 m;
    c.build(4096, &m);
    expect_near(apply(m, c.in), c.out);
  }
}

TEST_F(VecMath, RotationRowsComeFromTheTable) {
  const int angle = 1000;
  // Cosine is the sine a quarter turn further on: angle 1000 uses entries 1000 and 5096.
  const float s = sine_table[angle], c = sine_table[angle + 4096];
  Mat3 x, y, z;
  mat3_rot_x(angle, &x);
  mat3_rot_y(angle, &y);
  mat3_rot_z(angle, &z);
  const float want_x[9] = {1, 0, 0, 0, c, s, 0, -s, c};
  const float want_y[9] = {c, 0, s, 0, 1, 0, -s, 0, c};
  const float want_z[9] = {c, s, 0, -s, c, 0, 0, 0, 1};
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(x.m[i], want_x[i]) << i;
    EXPECT_EQ(y.m[i], want_y[i]) << i;
    EXPECT_EQ(z.m[i], want_z[i]) << i;
  }
}

TEST_F(VecMath, MinusOneWrapsToOneUnitShortOfATurn) {
  // In two's complement the mask keeps the low fourteen bits of -1, all set, which turns a
  // negative angle into a valid table index.
  const int wrapped = -1 & ANGLE_MASK;
  EXPECT_EQ(wrapped, 16383);
  Mat3 m;
  mat3_rot_z(wrapped, &m);
  EXPECT_EQ(m.m[1], sine_table[16383]);
  EXPECT_LT(m.m[1], 0.0f);  // a hair clockwise of no turn, not a full turn
  EXPECT_NEAR(m.m[0], 1.0f, 1e-6f);
}

TEST_F(VecMath, RotXyzAppliesZFirstThenYThenX) {
  Mat3 m;
  mat3_rot_xyz(4096, 0, 4096, &m);
  // Z sends x to -y, then X sends -y to +z. X first would have left x alone.
  expect_near(apply(m, {1, 0, 0}), {0, 0, 1});

  Mat3 x, y, z, xy, want;
  mat3_rot_x(300, &x);
  mat3_rot_y(5000, &y);
  mat3_rot_z(12000, &z);
  // The grouping has to be (x * y) * z. Float multiplication is not associative, so x * (y * z)
  // could differ in the last bit and fail the exact comparison.
  mat3_mul(&x, &y, &xy);
  mat3_mul(&xy, &z, &want);
  mat3_rot_xyz(300, 5000, 12000, &m);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(m.m[i], want.m[i]) << i;
}

TEST_F(VecMath, MulAndApplyAreRowMajor) {
  const Mat3 a{{1, 2, 3, 4, 5, 6, 7, 8, 9}};
  // On the right, b reorders columns: (1, 2, 3) becomes (3, 1, 2). With the arguments swapped it
  // would reorder rows and the result would start 4, 5, 6.
  const Mat3 b{{0, 1, 0, 0, 0, 1, 1, 0, 0}};  // a permutation
  Mat3 ab;
  mat3_mul(&a, &b, &ab);
  const float want[9] = {3, 1, 2, 6, 4, 5, 9, 7, 8};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(ab.m[i], want[i]) << i;
  const Vec3 out = apply(a, {1, 0, 0});
  EXPECT_EQ(out.x, 1);
  EXPECT_EQ(out.y, 4);
  EXPECT_EQ(out.z, 7);
  // The result may overwrite an input.
  Mat3 c = a;
  mat3_mul(&c, &b, &c);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(c.m[i], want[i]) << i;
}

// Both inputs are changed in place: dir is normalised, and up loses its part along dir, going from
// (0, 1, 1) to (0, 1, 0). Row 0 then equals dir x up, here (-1, 0, 0).
TEST_F(VecMath, LookBuildsRightMinusUpAndDirRows) {
  Vec3 dir{0, 0, 5}, up{0, 1, 1};
  Mat3 m;
  mat3_look(&dir, &up, &m);
  EXPECT_EQ(dir.x, 0);
  EXPECT_EQ(dir.y, 0);
  EXPECT_EQ(dir.z, 1);
  EXPECT_EQ(up.x, 0);
  EXPECT_EQ(up.y, 1);
  EXPECT_EQ(up.z, 0);
  const float want[9] = {-1, 0, 0, 0, -1, 0, 0, 0, 1};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(m.m[i], want[i]) << i;

  // A point straight ahead ends on the depth axis.
  Vec3 d2{3, 0, 4}, u2{0, 1, 0};
  mat3_look(&d2, &u2, &m);
  // The depth is 0.6 * 6 + 0.8 * 8 = 10. Float steps near 10 are almost 1e-6, hence the wider
  // tolerance.
  expect_near(apply(m, {6, 0, 8}), {0, 0, 10}, 1e-5f);
}

struct CosCase {
  Vec3 a, b;
  float want;
};

TEST_F(VecMath, CosAngleNeedsNoUnitLengths) {
  const CosCase cases[] = {
      {{1, 2, 3}, {2, 4, 6}, 1.0f},
      {{0, 0, -500}, {0, 0, -0.25f}, 1.0f},
      {{1, 2, 3}, {-3, -6, -9}, -1.0f},
      {{0, 0, -500}, {0, 0, 7}, -1.0f},
      {{1, 0, 0}, {0, 9, 0}, 0.0f},
      {{1, 1, 0}, {10, 0, 0}, 0.70710678f},
  };
  for (const CosCase& c : cases) EXPECT_NEAR(vec3_cos_angle(&c.a, &c.b), c.want, 1e-6f);
}

TEST_F(VecMath, VectorBasics) {
  const Vec3 a{1, 2, 3}, b{4, 5, 6};
  EXPECT_EQ(vec3_dot(&a, &b), 32);
  Vec3 c;
  vec3_cross(&a, &b, &c);
  EXPECT_EQ(c.x, -3);
  EXPECT_EQ(c.y, 6);
  EXPECT_EQ(c.z, -3);
  const Vec3 x{1, 0, 0}, y{0, 1, 0};
  vec3_cross(&x, &y, &c);
  EXPECT_EQ(c.z, 1);
  vec3_between(&c, 1, 2, 3, 4, 6, 8);  // b - a
  EXPECT_EQ(c.x, 3);
  EXPECT_EQ(c.y, 4);
  EXPECT_EQ(c.z, 5);
  EXPECT_EQ(vec3_length(&c), std::sqrt(50.0f));
  Vec3 n{3, 0, 4};
  vec3_normalize(&n);
  EXPECT_FLOAT_EQ(n.x, 0.6f);
  EXPECT_FLOAT_EQ(n.z, 0.8f);
}

TEST_F(VecMath, RendererSetMatchesTheVectorSet) {
  const float a[3] = {1, 2, 3}, b[3] = {4, 5, 6};
  float out[3];
  vec3_add(a, b, out);
  EXPECT_EQ(out[0], 5);
  EXPECT_EQ(out[2], 9);
  vec3_sub(a, b, out);
  EXPECT_EQ(out[1], -3);
  vec3_scale(2, a, out);
  EXPECT_EQ(out[2], 6);
  EXPECT_EQ(vec3_dot3(a, b), 32);
  vec3_cross3(a, b, out);
  EXPECT_EQ(out[0], -3);
  EXPECT_EQ(out[1], 6);
  EXPECT_EQ(out[2], -3);
  float v[3] = {0, 3, 4};
  vec3_normalized(v, v);  // in place
  EXPECT_FLOAT_EQ(v[1], 0.6f);
  EXPECT_FLOAT_EQ(v[2], 0.8f);
}

}  // namespace
