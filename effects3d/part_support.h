// Small helpers the five three-dimensional parts share: float-to-integer cuts
// that are defined for every float, and the size checks their loaders make
// before they read a picture's pixels.
#pragma once
#include <cmath>
#include <cstdint>

#include "services/picture.h"

// Truncates toward zero; values beyond the int32 range saturate and NaN gives
// 0, so a wild clock or a degenerate normal never makes a conversion undefined.
inline int32_t fx_trunc(float value) {
  if (value >= 2147483648.0f) return INT32_MAX;
  if (value > -2147483648.0f) return static_cast<int32_t>(value);
  if (value <= -2147483648.0f) return INT32_MIN;
  return 0;
}

// Wraps an angle to 0..16383 the way the engine expects it (low 14 bits of
// the two's-complement value).
inline int32_t fx_angle(float value) { return fx_trunc(value) & 16383; }

inline int64_t picture_pixel_count(const Picture* picture) {
  if (!picture || picture->width <= 0 || picture->height <= 0) return 0;
  return int64_t(picture->width) * picture->height;
}

// True when the picture has a 32-bit block of at least `needed` pixels.
inline bool picture_has_rgba(const Picture* picture, int64_t needed) {
  return picture && picture->rgba && picture_pixel_count(picture) >= needed;
}

// Textures are read as 256 x 256 texels by every triangle path.
constexpr int64_t TEXTURE_PIXELS = 256 * 256;
