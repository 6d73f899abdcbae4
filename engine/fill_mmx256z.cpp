// "mmx256z": triangle set-up in floating point, spans in 16.16 fixed point
// with a strict per-pixel depth test. Each slot has a scalar span and an
// SSE2 span that computes exactly the same pixels and depths, eight or four
// pixels at a time with the byte channels as 16-bit lanes; the set-up is
// shared by both.
#include "engine/fill_mmx256z.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "engine/renderer.h"

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#define MMX256Z_SIMD 1
#else
#define MMX256Z_SIMD 0
#endif

namespace {

// What stays fixed over one triangle.
struct Constants {
  const uint32_t* texture1;
  const uint32_t* texture2;
  uint32_t colour[4];  // colour multipliers r, g, b and the fourth lane, 0..255
  uint32_t o;          // opacity weight of the source, 0..255
  uint32_t m;          // weight of the first texture, 0..255
  uint32_t flat;       // the flat colour word
};

// 16.16 values of the interpolated quantities: start values per row, steps
// per triangle. They wrap like the 32-bit registers they model.
struct Fixed {
  uint32_t z, u, v, u2, v2;
};

inline uint32_t texel_index(uint32_t u, uint32_t v) {
  int32_t iu = static_cast<int32_t>(u) >> 16;
  int32_t iv = static_cast<int32_t>(v) >> 16;
  return static_cast<uint32_t>(iu + iv * 256) & 65535;
}

// ---- the scalar twin: one pixel at a time, one byte channel at a time ----

inline uint32_t channel(uint32_t word, int c) { return (word >> (8 * c)) & 255; }
inline uint32_t adds(uint32_t a, uint32_t b) { return a + b > 65535 ? 65535 : a + b; }
inline uint32_t pack(uint32_t x) { return x > 255 ? 255 : x; }

template <int SLOT>
uint32_t scalar_pixel(const Constants& k, uint32_t t1, uint32_t t2, uint32_t d) {
  if constexpr (SLOT == 0) return k.flat;
  if constexpr (SLOT == 6) return t1;
  uint32_t out = 0;
  for (int c = 0; c < 4; ++c) {
    uint32_t t = channel(t1, c);
    uint32_t s = channel(t2, c);
    uint32_t dc = channel(d, c);
    uint32_t col = k.colour[c];
    uint32_t o = k.o, m = k.m;
    uint32_t cross = adds(t * m, s * (255 - m)) >> 8;
    uint32_t r = 0;
    if constexpr (SLOT == 7) r = (t * col) >> 8;
    if constexpr (SLOT == 9) r = adds(t * o, dc * (255 - o)) >> 8;
    if constexpr (SLOT == 11) r = adds(((t * col) >> 8) * o, dc * (255 - o)) >> 8;
    if constexpr (SLOT == 15) r = cross;
    if constexpr (SLOT == 16) r = (cross * col) >> 8;
    if constexpr (SLOT == 18) r = adds(cross * o, dc * (255 - o)) >> 8;
    if constexpr (SLOT == 20) r = adds(((cross * o) >> 8) * col, dc * (255 - o)) >> 8;
    out |= pack(r) << (8 * c);
  }
  return out;
}

template <int SLOT>
[[gnu::always_inline]] inline void span_scalar(const Constants& k, uint32_t* pixels, int32_t* depth,
                                               int32_t count, Fixed at, const Fixed& step) {
  uint32_t z = at.z, u = at.u, v = at.v, u2 = at.u2, v2 = at.v2;
  const uint32_t dz = step.z, du = step.u, dv = step.v, du2 = step.u2, dv2 = step.v2;
  for (int32_t i = 0; i < count; ++i) {
    int32_t zi = static_cast<int32_t>(z) >> 16;
    if (depth[i] > zi) {
      depth[i] = zi;
      uint32_t t1 = 0, t2 = 0;
      if constexpr (SLOT != 0) t1 = k.texture1[texel_index(u, v)];
      if constexpr (SLOT >= 15) t2 = k.texture2[texel_index(u2, v2)];
      pixels[i] = scalar_pixel<SLOT>(k, t1, t2, pixels[i]);
    }
    z += dz;
    if constexpr (SLOT != 0) {
      u += du;
      v += dv;
    }
    if constexpr (SLOT >= 15) {
      u2 += du2;
      v2 += dv2;
    }
  }
}

#if MMX256Z_SIMD

// Per-triangle SIMD constants: lane offsets 0, d, 2d, 3d of each step, four
// steps at once, and the channel weights as 16-bit lanes for two pixels.
struct SimdConstants {
  __m128i ramp_z, ramp_u, ramp_v, ramp_u2, ramp_v2;
  __m128i step_z, step_u, step_v, step_u2, step_v2;                 // four pixels on
  __m128i step8_z, step8_u, step8_v, step8_u2, step8_v2;            // eight pixels on
  __m128i back_z[4], back_u[4], back_v[4], back_u2[4], back_v2[4];  // n pixels back
  __m128i colour, o, inv_o, m, inv_m;
  __m128i flat;
};

inline __m128i splat(uint32_t x) { return _mm_set1_epi32(static_cast<int32_t>(x)); }

inline __m128i lanes16(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  return _mm_setr_epi16(static_cast<int16_t>(a), static_cast<int16_t>(b), static_cast<int16_t>(c),
                        static_cast<int16_t>(d), static_cast<int16_t>(a), static_cast<int16_t>(b),
                        static_cast<int16_t>(c), static_cast<int16_t>(d));
}

// The steps of one quantity: offsets (0, d, 2d, 3d), d times 1, 2, 3 (to
// step back), 4 and 8, all by 32-bit adds so that they wrap like the scalar steps.
inline void lanes_of(uint32_t step, __m128i* ramp, __m128i* back, __m128i* four, __m128i* eight) {
  __m128i d1 = splat(step);
  __m128i d2 = _mm_add_epi32(d1, d1);
  __m128i d3 = _mm_add_epi32(d2, d1);
  *four = _mm_add_epi32(d2, d2);
  *eight = _mm_add_epi32(*four, *four);
  back[0] = _mm_setzero_si128();
  back[1] = d1;
  back[2] = d2;
  back[3] = d3;
  *ramp = _mm_unpacklo_epi64(_mm_unpacklo_epi32(back[0], d1), _mm_unpacklo_epi32(d2, d3));
}

// Only what the slot uses.
template <int SLOT>
SimdConstants simd_constants(const Constants& k, const Fixed& step) {
  SimdConstants s;
  lanes_of(step.z, &s.ramp_z, s.back_z, &s.step_z, &s.step8_z);
  if constexpr (SLOT != 0) {
    lanes_of(step.u, &s.ramp_u, s.back_u, &s.step_u, &s.step8_u);
    lanes_of(step.v, &s.ramp_v, s.back_v, &s.step_v, &s.step8_v);
  }
  if constexpr (SLOT >= 15) {
    lanes_of(step.u2, &s.ramp_u2, s.back_u2, &s.step_u2, &s.step8_u2);
    lanes_of(step.v2, &s.ramp_v2, s.back_v2, &s.step_v2, &s.step8_v2);
  }
  if constexpr (SLOT == 7 || SLOT == 11 || SLOT == 16 || SLOT == 20)
    s.colour = lanes16(k.colour[0], k.colour[1], k.colour[2], k.colour[3]);
  if constexpr (SLOT == 9 || SLOT == 11 || SLOT == 18 || SLOT == 20) {
    s.o = _mm_set1_epi16(static_cast<int16_t>(k.o));
    s.inv_o = _mm_set1_epi16(static_cast<int16_t>(255 - k.o));
  }
  if constexpr (SLOT >= 15) {
    s.m = _mm_set1_epi16(static_cast<int16_t>(k.m));
    s.inv_m = _mm_set1_epi16(static_cast<int16_t>(255 - k.m));
  }
  if constexpr (SLOT == 0) s.flat = splat(k.flat);
  return s;
}

// Texel indices of four lanes, one in the upper 16 bits of each 32-bit lane:
// there u >> 16 already stands, and v shifted left by 8 within each 16-bit
// lane puts its bits 16-23 at 8-15; the 16-bit add drops the carry out of
// bit 15, which is the AND 65535. The lower 16 bits of each lane are junk.
inline __m128i index4(__m128i u, __m128i v) { return _mm_add_epi16(u, _mm_slli_epi16(v, 8)); }

// Four texels of the indices in the odd 16-bit lanes. The indices go
// through memory: four 16-bit loads keep the shuffle port free, which
// moving lanes into registers one by one would load.
inline void gather4(const uint32_t* texture, __m128i index, uint32_t* out) {
  alignas(16) uint16_t at[8];
  _mm_store_si128(reinterpret_cast<__m128i*>(at), index);
  // Keeps the compiler from turning the loads back into lane moves.
  __asm__("" : "+m"(at));
  out[0] = texture[at[1]];
  out[1] = texture[at[3]];
  out[2] = texture[at[5]];
  out[3] = texture[at[7]];
}

inline __m128i gather4(const uint32_t* texture, __m128i index) {
  return _mm_setr_epi32(static_cast<int32_t>(texture[_mm_extract_epi16(index, 1)]),
                        static_cast<int32_t>(texture[_mm_extract_epi16(index, 3)]),
                        static_cast<int32_t>(texture[_mm_extract_epi16(index, 5)]),
                        static_cast<int32_t>(texture[_mm_extract_epi16(index, 7)]));
}

inline __m128i select(__m128i mask, __m128i a, __m128i b) {
  return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}

// One rule on two pixels unpacked to 16-bit lanes.
template <int SLOT>
inline __m128i lanes_rule(const SimdConstants& l, __m128i t, __m128i s, __m128i d) {
  __m128i r = t;
  if constexpr (SLOT >= 15)
    r = _mm_srli_epi16(_mm_adds_epu16(_mm_mullo_epi16(t, l.m), _mm_mullo_epi16(s, l.inv_m)), 8);
  if constexpr (SLOT == 7 || SLOT == 11 || SLOT == 16) r = _mm_srli_epi16(_mm_mullo_epi16(r, l.colour), 8);
  if constexpr (SLOT == 9 || SLOT == 11 || SLOT == 18)
    r = _mm_srli_epi16(_mm_adds_epu16(_mm_mullo_epi16(r, l.o), _mm_mullo_epi16(d, l.inv_o)), 8);
  if constexpr (SLOT == 20) {
    r = _mm_srli_epi16(_mm_mullo_epi16(r, l.o), 8);
    r = _mm_srli_epi16(_mm_adds_epu16(_mm_mullo_epi16(r, l.colour), _mm_mullo_epi16(d, l.inv_o)), 8);
  }
  return r;
}

// The rule on four pixels: bytes unpacked to 16-bit lanes, multiplied,
// shifted, added with saturation, repacked with unsigned saturation.
template <int SLOT>
inline __m128i simd_rule(const SimdConstants& l, __m128i t1, __m128i t2, __m128i d) {
  const __m128i zero = _mm_setzero_si128();
  __m128i lo = lanes_rule<SLOT>(l, _mm_unpacklo_epi8(t1, zero), _mm_unpacklo_epi8(t2, zero),
                                _mm_unpacklo_epi8(d, zero));
  __m128i hi = lanes_rule<SLOT>(l, _mm_unpackhi_epi8(t1, zero), _mm_unpackhi_epi8(t2, zero),
                                _mm_unpackhi_epi8(d, zero));
  return _mm_packus_epi16(lo, hi);
}

// Four pixels from pixels/depth on, lanes z, u, v, u2, v2 at those pixels.
template <int SLOT>
[[gnu::always_inline]] inline void group(const Constants& k, const SimdConstants& l, uint32_t* pixels,
                                         int32_t* depth, __m128i z, __m128i u, __m128i v, __m128i u2,
                                         __m128i v2) {
  __m128i* depth_at = reinterpret_cast<__m128i*>(depth);
  __m128i* pixel_at = reinterpret_cast<__m128i*>(pixels);
  __m128i zi = _mm_srai_epi32(z, 16);
  __m128i stored = _mm_loadu_si128(depth_at);
  __m128i pass = _mm_cmpgt_epi32(stored, zi);
  int bits = _mm_movemask_ps(_mm_castsi128_ps(pass));
  if (bits == 0) return;
  if (bits == 15) {
    _mm_storeu_si128(depth_at, zi);
    if constexpr (SLOT == 6) {
      // Every lane passes: the texels go straight to the pixels.
      gather4(k.texture1, index4(u, v), pixels);
      return;
    }
  } else {
    _mm_storeu_si128(depth_at, select(pass, zi, stored));
  }
  __m128i out;
  if constexpr (SLOT == 0) {
    out = l.flat;
  } else if constexpr (SLOT == 6) {
    out = gather4(k.texture1, index4(u, v));
  } else {
    __m128i t1 = gather4(k.texture1, index4(u, v));
    __m128i t2 = _mm_setzero_si128();
    if constexpr (SLOT >= 15) t2 = gather4(k.texture2, index4(u2, v2));
    out = simd_rule<SLOT>(l, t1, t2, _mm_loadu_si128(pixel_at));
  }
  if (bits != 15) out = select(pass, out, _mm_loadu_si128(pixel_at));
  _mm_storeu_si128(pixel_at, out);
}

// Eight pixels: when all eight pass (the common case inside a surface) the
// flat and the plain texture fills store without any blending; otherwise
// each half goes through group().
template <int SLOT>
[[gnu::always_inline]] inline void pair(const Constants& k, const SimdConstants& l, uint32_t* pixels,
                                        int32_t* depth, __m128i z, __m128i u, __m128i v, __m128i u2,
                                        __m128i v2, __m128i z_hi, __m128i u_hi, __m128i v_hi, __m128i u2_hi,
                                        __m128i v2_hi) {
  __m128i zi_lo = _mm_srai_epi32(z, 16);
  __m128i zi_hi = _mm_srai_epi32(z_hi, 16);
  __m128i* depth_at = reinterpret_cast<__m128i*>(depth);
  __m128i pass_lo = _mm_cmpgt_epi32(_mm_loadu_si128(depth_at), zi_lo);
  __m128i pass_hi = _mm_cmpgt_epi32(_mm_loadu_si128(depth_at + 1), zi_hi);
  int bits = _mm_movemask_ps(_mm_castsi128_ps(_mm_and_si128(pass_lo, pass_hi)));
  if (bits == 15 && (SLOT == 0 || SLOT == 6)) {
    _mm_storeu_si128(depth_at, zi_lo);
    _mm_storeu_si128(depth_at + 1, zi_hi);
    __m128i* pixel_at = reinterpret_cast<__m128i*>(pixels);
    if constexpr (SLOT == 0) {
      _mm_storeu_si128(pixel_at, l.flat);
      _mm_storeu_si128(pixel_at + 1, l.flat);
    } else {
      // All eight pass: the texels go straight to the pixels.
      gather4(k.texture1, index4(u, v), pixels);
      gather4(k.texture1, index4(u_hi, v_hi), pixels + 4);
    }
    return;
  }
  group<SLOT>(k, l, pixels, depth, z, u, v, u2, v2);
  group<SLOT>(k, l, pixels + 4, depth + 4, z_hi, u_hi, v_hi, u2_hi, v2_hi);
}

// Inlined into the row loop, so that the per-triangle constants stay in
// registers instead of being reloaded after every (may-alias) vector store.
template <int SLOT>
[[gnu::always_inline]] inline void span_simd(const Constants& k, const SimdConstants& l, uint32_t* pixels,
                                             int32_t* depth, int32_t count, Fixed at, const Fixed& step) {
  if (count < 4) {
    span_scalar<SLOT>(k, pixels, depth, count, at, step);
    return;
  }
  // Lanes of the quantities the slot does not use stay 0.
  constexpr bool textured = SLOT != 0, two = SLOT >= 15;
  const __m128i zero = _mm_setzero_si128();
  __m128i z = _mm_add_epi32(splat(at.z), l.ramp_z);
  __m128i u = textured ? _mm_add_epi32(splat(at.u), l.ramp_u) : zero;
  __m128i v = textured ? _mm_add_epi32(splat(at.v), l.ramp_v) : zero;
  __m128i u2 = two ? _mm_add_epi32(splat(at.u2), l.ramp_u2) : zero;
  __m128i v2 = two ? _mm_add_epi32(splat(at.v2), l.ramp_v2) : zero;
  int32_t i = 0;
  if (count >= 8) {
    // Two sets of lanes, pixels i..i+3 and i+4..i+7, each stepping by eight.
    __m128i z_hi = _mm_add_epi32(z, l.step_z);
    __m128i u_hi = textured ? _mm_add_epi32(u, l.step_u) : zero;
    __m128i v_hi = textured ? _mm_add_epi32(v, l.step_v) : zero;
    __m128i u2_hi = two ? _mm_add_epi32(u2, l.step_u2) : zero;
    __m128i v2_hi = two ? _mm_add_epi32(v2, l.step_v2) : zero;
    for (; i + 8 <= count; i += 8) {
      pair<SLOT>(k, l, pixels + i, depth + i, z, u, v, u2, v2, z_hi, u_hi, v_hi, u2_hi, v2_hi);
      z = _mm_add_epi32(z, l.step8_z);
      z_hi = _mm_add_epi32(z_hi, l.step8_z);
      if constexpr (textured) {
        u = _mm_add_epi32(u, l.step8_u);
        v = _mm_add_epi32(v, l.step8_v);
        u_hi = _mm_add_epi32(u_hi, l.step8_u);
        v_hi = _mm_add_epi32(v_hi, l.step8_v);
      }
      if constexpr (two) {
        u2 = _mm_add_epi32(u2, l.step8_u2);
        v2 = _mm_add_epi32(v2, l.step8_v2);
        u2_hi = _mm_add_epi32(u2_hi, l.step8_u2);
        v2_hi = _mm_add_epi32(v2_hi, l.step8_v2);
      }
    }
  }
  if (i + 4 <= count) {
    group<SLOT>(k, l, pixels + i, depth + i, z, u, v, u2, v2);
    i += 4;
    z = _mm_add_epi32(z, l.step_z);
    if constexpr (textured) {
      u = _mm_add_epi32(u, l.step_u);
      v = _mm_add_epi32(v, l.step_v);
    }
    if constexpr (two) {
      u2 = _mm_add_epi32(u2, l.step_u2);
      v2 = _mm_add_epi32(v2, l.step_v2);
    }
  }
  if (i < count) {
    // The last group ends at the last pixel and overlaps the one before it:
    // the pixels drawn there now hold their own z and fail the strict test,
    // so each pixel is still decided once.
    int32_t back = i + 4 - count;
    z = _mm_sub_epi32(z, l.back_z[back]);
    if constexpr (textured) {
      u = _mm_sub_epi32(u, l.back_u[back]);
      v = _mm_sub_epi32(v, l.back_v[back]);
    }
    if constexpr (two) {
      u2 = _mm_sub_epi32(u2, l.back_u2[back]);
      v2 = _mm_sub_epi32(v2, l.back_v2[back]);
    }
    group<SLOT>(k, l, pixels + i - back, depth + i - back, z, u, v, u2, v2);
  }
}

#endif

// ---- triangle set-up ----

constexpr int MAX_Q = 5;  // z, u, v, u2, v2

struct Vertex {
  float x, y;
  float q[MAX_Q];
};

// One edge walked down the rows: x and the NQ quantities with their slopes.
template <int NQ>
struct Edge {
  float x, sx;
  float q[NQ], sq[NQ];

  // The edge from top to bottom, evaluated at the first row centre below top.
  void start(const Vertex& top, const Vertex& bottom) {
    float h = bottom.y - top.y;
    sx = (bottom.x - top.x) / h;
    for (int j = 0; j < NQ; ++j) sq[j] = (bottom.q[j] - top.q[j]) / h;
    float p = 1 - (top.y - static_cast<float>(filler_truncate(top.y)));
    x = top.x + p * sx;
    for (int j = 0; j < NQ; ++j) q[j] = top.q[j] + p * sq[j];
  }
  void advance() {
    x += sx;
    for (int j = 0; j < NQ; ++j) q[j] += sq[j];
  }
  // Rows before the target are passed over in one step; only vertices the
  // clip planes should have kept inside get there.
  void skip(int64_t rows) {
    float k = static_cast<float>(rows);
    x += k * sx;
    for (int j = 0; j < NQ; ++j) q[j] += k * sq[j];
  }
};

inline uint32_t to_fixed(float f) { return static_cast<uint32_t>(filler_truncate(f * 65536.0f)); }

bool usable_texture(const RenderTarget* t) {
  return t != nullptr && t->pixels != nullptr && t->width > 0 && t->height > 0 &&
         static_cast<int64_t>(t->width) * t->height >= 65536;
}

// 0..255 weight from a float: values above 1 count as 1, then truncate(x * 255) AND 255.
uint32_t weight(float value) {
  if (value > 1) value = 1;
  return static_cast<uint32_t>(filler_truncate(value * 255)) & 255;
}

// What every row of one triangle shares.
template <int NQ>
struct Rows {
  const Constants* k;
#if MMX256Z_SIMD
  const SimdConstants* lanes;
#endif
  uint32_t* pixels;
  int32_t* depth;
  int32_t width, height;
  float dqdx[NQ];
  Fixed step;
};

// Float to int32. CHECKED saturates like every filler conversion; a
// triangle whose coordinates, quantities and gradients are small enough that
// no row value can leave the int32 range uses the plain conversion, which
// gives the same results without the range tests.
template <bool CHECKED>
inline int32_t convert(float f) {
  if constexpr (CHECKED) return filler_truncate(f);
  return static_cast<int32_t>(f);
}

template <int SLOT, bool SIMD, bool CHECKED, int NQ>
[[gnu::always_inline]] inline void draw_row(const Rows<NQ>& r, int32_t row, const Edge<NQ>& left,
                                            float right_x) {
  int32_t xl = convert<CHECKED>(left.x);
  int32_t xr = convert<CHECKED>(right_x);
  if (static_cast<int64_t>(xr) - xl <= 0) return;
  float f = 1 - (left.x - static_cast<float>(xl));
  uint32_t start[MAX_Q] = {};
  for (int j = 0; j < NQ; ++j)
    start[j] = static_cast<uint32_t>(convert<CHECKED>((left.q[j] + f * r.dqdx[j]) * 65536.0f));
  // Columns outside the target are skipped; the 16.16 values move on exactly
  // as if those pixels had been stepped over.
  int64_t from = xl, to = xr;
  if (from < 0) {
    uint32_t skipped = static_cast<uint32_t>(-from);
    const uint32_t steps[MAX_Q] = {r.step.z, r.step.u, r.step.v, r.step.u2, r.step.v2};
    for (int j = 0; j < NQ; ++j) start[j] += skipped * steps[j];
    from = 0;
  }
  if (to > r.width) to = r.width;
  if (to <= from) return;
  int64_t offset = static_cast<int64_t>(row) * r.width + from;
  const Fixed at = {start[0], start[1], start[2], start[3], start[4]};
  int32_t count = static_cast<int32_t>(to - from);
#if MMX256Z_SIMD
  if constexpr (SIMD) {
    span_simd<SLOT>(*r.k, *r.lanes, r.pixels + offset, r.depth + offset, count, at, r.step);
    return;
  }
#endif
  span_scalar<SLOT>(*r.k, r.pixels + offset, r.depth + offset, count, at, r.step);
}

// Rows first to last - 1 between the long edge 0-2 and one of the short
// edges; both advance after every row (the right edge only in x, the only
// value of it that is read).
template <int SLOT, bool SIMD, bool CHECKED, int NQ, bool LONG_LEFT>
void draw_rows(const Rows<NQ>& r, int32_t first, int32_t last, Edge<NQ>* long_edge, Edge<NQ>* short_edge) {
  Edge<NQ> e = *long_edge, s = *short_edge;  // locals stay in registers
  int64_t row = first;
  if (row < last) {
    if (row < 0) {
      int64_t skipped = (last < 0 ? last : 0) - row;
      e.skip(skipped);
      s.skip(skipped);
      row += skipped;
    }
    int64_t end = last < r.height ? last : r.height;
    for (; row < end; ++row) {
      if constexpr (LONG_LEFT) {
        draw_row<SLOT, SIMD, CHECKED>(r, static_cast<int32_t>(row), e, s.x);
        e.advance();
        s.x += s.sx;
      } else {
        draw_row<SLOT, SIMD, CHECKED>(r, static_cast<int32_t>(row), s, e.x);
        e.x += e.sx;
        s.advance();
      }
    }
  }
  *long_edge = e;
}

// Whether a triangle needs the saturating conversions: beyond these bounds a
// row value might leave the int32 range (x, or a quantity in 16.16 at a pixel
// centre: |q| + 2 |dq/dx| stays below 2^15, since the prestep f is below 2).
template <int NQ>
bool needs_checks(const Vertex* v, const float* dqdx) {
  constexpr float X_LIMIT = 268435456.0f;  // 2^28
  constexpr float Q_LIMIT = 16384.0f;
  constexpr float DQ_LIMIT = 4096.0f;
  for (int i = 0; i < 3; ++i) {
    if (!(std::fabs(v[i].x) < X_LIMIT)) return true;
    for (int j = 0; j < NQ; ++j)
      if (!(std::fabs(v[i].q[j]) < Q_LIMIT)) return true;
  }
  for (int j = 0; j < NQ; ++j)
    if (!(std::fabs(dqdx[j]) < DQ_LIMIT)) return true;
  return false;
}

template <int SLOT, bool SIMD, bool CHECKED, int NQ>
void draw_halves(const Rows<NQ>& r, bool long_left, bool upper, bool lower, int32_t r0, int32_t r1,
                 int32_t r2, Edge<NQ>* e02, Edge<NQ>* e01, Edge<NQ>* e12) {
  if (long_left) {
    if (upper) draw_rows<SLOT, SIMD, CHECKED, NQ, true>(r, r0, r1, e02, e01);
    if (lower) draw_rows<SLOT, SIMD, CHECKED, NQ, true>(r, r1, r2, e02, e12);
  } else {
    if (upper) draw_rows<SLOT, SIMD, CHECKED, NQ, false>(r, r0, r1, e02, e01);
    if (lower) draw_rows<SLOT, SIMD, CHECKED, NQ, false>(r, r1, r2, e02, e12);
  }
}

template <int SLOT, bool SIMD>
void fill(RenderTarget* target, const RenderMaterial* material, const float* a, const float* b,
          const float* c) {
  constexpr bool textured = SLOT != 0;
  constexpr bool two = SLOT >= 15;
  constexpr bool coloured = SLOT == 7 || SLOT == 11 || SLOT == 16 || SLOT == 20;
  constexpr bool blended = SLOT == 9 || SLOT == 11 || SLOT == 18 || SLOT == 20;
  constexpr int NQ = textured ? (two ? 5 : 3) : 1;
  if (target == nullptr || material == nullptr || target->pixels == nullptr || target->depth == nullptr ||
      target->width <= 0 || target->height <= 0 || !filler_finite_xy(a, b, c))
    return;

  Constants k = {};
  const RenderTarget* tex1 = material->textures[1];
  const RenderTarget* tex2 = material->textures[2];
  if constexpr (textured) {
    if (!usable_texture(tex1)) return;
    k.texture1 = tex1->pixels;
  }
  if constexpr (two) {
    if (!usable_texture(tex2)) return;
    k.texture2 = tex2->pixels;
    float mix = material->mix;
    // A negative mix factor has no meaning; it weighs as 0.
    if (mix < 0) mix = 0;
    k.m = weight(mix);
  }
  if constexpr (coloured) {
    int at = two ? 7 : 5;
    for (int i = 0; i < 3; ++i) k.colour[i] = weight(a[at + i]);
    // The fourth lane's multiplier has no colour behind it in the vertex: it
    // keeps the fourth byte at full weight.
    k.colour[3] = 255;
  }
  if constexpr (blended) k.o = static_cast<uint32_t>(filler_truncate(material->opacity * 255)) & 255;
  if constexpr (SLOT == 0) {
    // The fourth byte of a flat pixel is 0.
    k.flat = weight(a[3]) | weight(a[4]) << 8 | weight(a[5]) << 16;
  }

  // Sorted by y: three compare-and-swap steps, each swapping only when the
  // first is strictly lower down.
  const float* in[3] = {a, b, c};
  if (in[0][1] > in[1][1]) std::swap(in[0], in[1]);
  if (in[0][1] > in[2][1]) std::swap(in[0], in[2]);
  if (in[1][1] > in[2][1]) std::swap(in[1], in[2]);
  // Shifted by half a pixel: the sampling point of column i is then i + 1,
  // the pixel centre. The textured fills take z + 0.5 as well.
  Vertex v[3] = {};
  for (int i = 0; i < 3; ++i) {
    const float* p = in[i];
    v[i].x = p[0] + 0.5f;
    v[i].y = p[1] + 0.5f;
    v[i].q[0] = textured ? p[2] + 0.5f : p[2];
    if constexpr (textured) {
      v[i].q[1] = p[3] * static_cast<float>(tex1->width);
      v[i].q[2] = p[4] * static_cast<float>(tex1->height);
    }
    if constexpr (two) {
      v[i].q[3] = p[5] * static_cast<float>(tex2->width);
      v[i].q[4] = p[6] * static_cast<float>(tex2->height);
    }
  }
  const Vertex &v0 = v[0], &v1 = v[1], &v2 = v[2];
  float area = (v2.x - v0.x) * (v1.y - v0.y) - (v1.x - v0.x) * (v2.y - v0.y);
  if (area == 0 || !std::isfinite(area)) return;  // degenerate, or beyond float range

  Rows<NQ> r;
  r.k = &k;
  r.pixels = target->pixels;
  r.depth = target->depth;
  r.width = target->width;
  r.height = target->height;
  uint32_t steps[MAX_Q] = {};
  for (int j = 0; j < NQ; ++j) {
    r.dqdx[j] = ((v1.y - v0.y) * (v2.q[j] - v0.q[j]) - (v2.y - v0.y) * (v1.q[j] - v0.q[j])) / area;
    steps[j] = to_fixed(r.dqdx[j]);
  }
  r.step = {steps[0], steps[1], steps[2], steps[3], steps[4]};
#if MMX256Z_SIMD
  SimdConstants lanes;
  if constexpr (SIMD) {
    lanes = simd_constants<SLOT>(k, r.step);
    r.lanes = &lanes;
  }
#endif

  Edge<NQ> e02, e01, e12;
  e02.start(v0, v2);
  bool upper = v1.y - v0.y > 0;
  bool lower = v2.y - v1.y > 0;
  if (upper) e01.start(v0, v1);
  if (lower) e12.start(v1, v2);
  bool long_left;
  if (upper && lower) {
    long_left = e02.sx < e01.sx;
  } else if (!upper) {
    long_left = v0.x < v1.x;  // flat top
  } else {
    long_left = v2.x < v1.x;  // flat bottom
  }
  int32_t r0 = filler_truncate(v0.y);
  int32_t r1 = filler_truncate(v1.y);
  int32_t r2 = filler_truncate(v2.y);
  if (needs_checks<NQ>(v, r.dqdx)) {
    draw_halves<SLOT, SIMD, true>(r, long_left, upper, lower, r0, r1, r2, &e02, &e01, &e12);
  } else {
    draw_halves<SLOT, SIMD, false>(r, long_left, upper, lower, r0, r1, r2, &e02, &e01, &e12);
  }
}

template <bool SIMD>
constexpr PolygonDriver make_driver(const char* name) {
  PolygonDriver d = {
      name, "Inline MMX, z-buffer, 256x256 texture / v1.0 / Oskibar & Tamsk of Ulvan", 0x94, {}, 0};
  for (auto& s : d.slots) s = polygon_stub_fill;
  d.slots[0] = fill<0, SIMD>;
  d.slots[6] = fill<6, SIMD>;
  d.slots[7] = fill<7, SIMD>;
  d.slots[9] = fill<9, SIMD>;
  d.slots[11] = fill<11, SIMD>;
  d.slots[15] = fill<15, SIMD>;
  d.slots[16] = fill<16, SIMD>;
  d.slots[18] = fill<18, SIMD>;
  d.slots[20] = fill<20, SIMD>;
  return d;
}

}  // namespace

constinit const PolygonDriver mmx256z_driver = make_driver<true>("mmx256z");
constinit const PolygonDriver mmx256z_scalar_driver = make_driver<false>("mmx256z scalar");

bool mmx256z_has_simd() { return MMX256Z_SIMD != 0; }
