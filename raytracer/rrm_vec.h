// Small single-precision vector helpers of the raytracer (loader and tracer),
// kept inline and independent of the engine's math. Every operation is the
// plain left-to-right formula, so results are the same wherever it is used.
#pragma once
#include <cmath>
#include <cstdint>

#include "engine/vecmath.h"

inline Vec3 rv_make(float x, float y, float z) { return Vec3{x, y, z}; }
inline Vec3 rv_add(const Vec3& a, const Vec3& b) { return Vec3{a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 rv_sub(const Vec3& a, const Vec3& b) { return Vec3{a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 rv_scale(const Vec3& a, float s) { return Vec3{a.x * s, a.y * s, a.z * s}; }
inline float rv_dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 rv_cross(const Vec3& a, const Vec3& b) {
  return Vec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float rv_length(const Vec3& a) { return std::sqrt(rv_dot(a, a)); }
// Unit length; a zero vector stays zero (callers decide what that means).
inline Vec3 rv_normalise(const Vec3& a) {
  const float length = rv_length(a);
  if (!(length > 0.0f)) return a;
  return Vec3{a.x / length, a.y / length, a.z / length};
}

// Float to 16 bits, truncating toward zero. Values past the 16-bit range
// saturate and NaN gives 0, so no colour sum can wrap round or be undefined.
inline int16_t rv_to_int16(float value) {
  if (std::isnan(value)) return 0;
  if (value >= 32767.0f) return 32767;
  if (value <= -32768.0f) return -32768;
  return static_cast<int16_t>(static_cast<int32_t>(value));
}

// The highlight power e^n by squaring, in time for any 32-bit exponent;
// exponents below 1 count as 1.
inline float rv_power(float base, int32_t exponent) {
  if (exponent < 1) exponent = 1;
  float result = 1.0f;
  uint32_t n = static_cast<uint32_t>(exponent);
  float square = base;
  while (n) {
    if (n & 1u) result *= square;
    n >>= 1;
    if (n) square *= square;
  }
  return result;
}
