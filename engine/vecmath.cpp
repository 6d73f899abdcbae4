// Vector, matrix and table-angle math. Storage is single precision; the
// rotation builders read the shared sine table and trust the caller to have
// wrapped the angle into 0..16383.
#include "engine/vecmath.h"

#include <cmath>

#include "services/sine_table.h"

float vec3_length(const Vec3* v) { return std::sqrt(v->x * v->x + v->y * v->y + v->z * v->z); }

float vec3_dot(const Vec3* a, const Vec3* b) { return a->x * b->x + a->y * b->y + a->z * b->z; }

void vec3_cross(const Vec3* a, const Vec3* b, Vec3* out) {
  // Through temporaries, so a caller that passes an input as out still gets the product.
  const float x = a->y * b->z - a->z * b->y;
  const float y = a->z * b->x - a->x * b->z;
  const float z = a->x * b->y - a->y * b->x;
  out->x = x;
  out->y = y;
  out->z = z;
}

// A zero vector divides by zero; nothing reads such a result (unused vertices).
void vec3_normalize(Vec3* v) {
  // The length is taken once, before any component changes; recomputing it between the divisions
  // would skew y and z.
  const float length = vec3_length(v);
  v->x /= length;
  v->y /= length;
  v->z /= length;
}

// Dividing by both lengths removes the need for unit inputs. A zero vector gives 0/0, a NaN, and
// rounding can leave the result slightly outside -1..1.
float vec3_cos_angle(const Vec3* a, const Vec3* b) {
  return vec3_dot(a, b) / (vec3_length(b) * vec3_length(a));
}

void vec3_between(Vec3* out, float ax, float ay, float az, float bx, float by, float bz) {
  out->x = bx - ax;
  out->y = by - ay;
  out->z = bz - az;
}

static void set_rows(Mat3* out, float a0, float a1, float a2, float b0, float b1, float b2, float c0,
                     float c1, float c2) {
  out->m[0] = a0, out->m[1] = a1, out->m[2] = a2;
  out->m[3] = b0, out->m[4] = b1, out->m[5] = b2;
  out->m[6] = c0, out->m[7] = c1, out->m[8] = c2;
}

void mat3_rot_x(int angle, Mat3* out) {
  const float s = sine_table[angle];
  // Cosine is sine a quarter turn ahead, 4096 of 16384 steps. Angle 16383 reads entry 20479, so
  // the table must run past one full turn.
  const float c = sine_table[angle + 4096];
  set_rows(out, 1, 0, 0, 0, c, s, 0, -s, c);
}

// The sine signs follow the right-hand rule here, while the X and Z builders turn the opposite
// way. At 4096 (s = 1, c = 0) this takes (0,0,1) to (1,0,0).
void mat3_rot_y(int angle, Mat3* out) {
  const float s = sine_table[angle];
  const float c = sine_table[angle + 4096];
  set_rows(out, c, 0, s, 0, 1, 0, -s, 0, c);
}

void mat3_rot_z(int angle, Mat3* out) {
  const float s = sine_table[angle];
  const float c = sine_table[angle + 4096];
  set_rows(out, c, s, 0, -s, c, 0, 0, 0, 1);
}

// Vectors are columns, so the product X * Y * Z turns a vector about z first, then y, then x.
void mat3_rot_xyz(int ax, int ay, int az, Mat3* out) {
  Mat3 x, y, z, xy;
  mat3_rot_x(ax, &x);
  mat3_rot_y(ay, &y);
  mat3_rot_z(az, &z);
  mat3_mul(&x, &y, &xy);
  mat3_mul(&xy, &z, out);
}

void mat3_mul(const Mat3* a, const Mat3* b, Mat3* out) {
  Mat3 r;  // out may be a or b
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      r.m[i * 3 + j] = a->m[i * 3 + 0] * b->m[0 + j] + a->m[i * 3 + 1] * b->m[3 + j] +
                       a->m[i * 3 + 2] * b->m[6 + j];
    }
  }
  *out = r;
}

// All three sums are finished before out is written, so out may be v.
void mat3_apply(const Mat3* m, const Vec3* v, Vec3* out) {
  const float x = m->m[0] * v->x + m->m[1] * v->y + m->m[2] * v->z;
  const float y = m->m[3] * v->x + m->m[4] * v->y + m->m[5] * v->z;
  const float z = m->m[6] * v->x + m->m[7] * v->y + m->m[8] * v->z;
  out->x = x;
  out->y = y;
  out->z = z;
}

// Removes from up its part along dir, which works only once dir has unit length. With dir (0,0,2)
// and up (0,1,1), dir becomes (0,0,1), along is 1, up becomes (0,1,0) and right is (-1,0,0). An up
// parallel to dir leaves nothing to normalise and yields no usable matrix.
void mat3_look(Vec3* dir, Vec3* up, Mat3* out) {
  vec3_normalize(dir);
  const float along = vec3_dot(up, dir);
  up->x -= along * dir->x;
  up->y -= along * dir->y;
  up->z -= along * dir->z;
  vec3_normalize(up);
  Vec3 right;
  vec3_cross(dir, up, &right);
  // Each row's dot product with a vector is one camera coordinate; negating up makes y grow
  // downwards.
  set_rows(out, right.x, right.y, right.z, -up->x, -up->y, -up->z, dir->x, dir->y, dir->z);
}

void vec3_scale(float s, const float* v, float* out) {
  out[0] = s * v[0];
  out[1] = s * v[1];
  out[2] = s * v[2];
}

void vec3_add(const float* a, const float* b, float* out) {
  out[0] = a[0] + b[0];
  out[1] = a[1] + b[1];
  out[2] = a[2] + b[2];
}

void vec3_sub(const float* a, const float* b, float* out) {
  out[0] = a[0] - b[0];
  out[1] = a[1] - b[1];
  out[2] = a[2] - b[2];
}

float vec3_dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void vec3_cross3(const float* a, const float* b, float* out) {
  const float x = a[1] * b[2] - a[2] * b[1];
  const float y = a[2] * b[0] - a[0] * b[2];
  const float z = a[0] * b[1] - a[1] * b[0];
  out[0] = x;
  out[1] = y;
  out[2] = z;
}

// The inverse length is fixed before the first write, which is what lets out be v. A zero vector
// gives NaNs.
void vec3_normalized(const float* v, float* out) {
  const float inverse = 1.0f / std::sqrt(vec3_dot3(v, v));
  out[0] = v[0] * inverse;
  out[1] = v[1] * inverse;
  out[2] = v[2] * inverse;
}
