// Vectors, 3x3 matrices and table angles for every 3D piece of the show.
// Angles are integers in 1/16384 of a turn looked up in the shared sine table
// (services/sine_table.h); callers wrap them with & 16383. Nothing allocates.
#pragma once

struct Vec3 {
  float x, y, z;
};

// Row-major: m[0..2] is the first row. Vectors are columns (M * v).
struct Mat3 {
  float m[9];
};

float vec3_length(const Vec3* v);
float vec3_dot(const Vec3* a, const Vec3* b);
void vec3_cross(const Vec3* a, const Vec3* b, Vec3* out);
void vec3_normalize(Vec3* v);                         // in place
float vec3_cos_angle(const Vec3* a, const Vec3* b);   // neither needs unit length
void vec3_between(Vec3* out, float ax, float ay, float az, float bx, float by, float bz);  // b - a

void mat3_rot_x(int angle, Mat3* out);
void mat3_rot_y(int angle, Mat3* out);
void mat3_rot_z(int angle, Mat3* out);
void mat3_rot_xyz(int ax, int ay, int az, Mat3* out);  // X * Y * Z
void mat3_mul(const Mat3* a, const Mat3* b, Mat3* out);
void mat3_apply(const Mat3* m, const Vec3* v, Vec3* out);
// Camera matrix for a viewing direction; normalises dir and makes up
// perpendicular to it, in place. Rows: right, -up, dir.
void mat3_look(Vec3* dir, Vec3* up, Mat3* out);

// The renderer's own set, on the first three floats of its vertex records.
void vec3_scale(float s, const float* v, float* out);
void vec3_add(const float* a, const float* b, float* out);
void vec3_sub(const float* a, const float* b, float* out);
float vec3_dot3(const float* a, const float* b);
void vec3_cross3(const float* a, const float* b, float* out);
void vec3_normalized(const float* v, float* out);  // out may be v
