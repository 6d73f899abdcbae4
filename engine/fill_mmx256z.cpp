// "mmx256z": triangle set-up in floating point, spans in 16.16 fixed point
// with a strict per-pixel depth test. Each slot has a scalar span and an
// SSE2 span that computes exactly the same pixels and depths, four pixels at
// a time with the byte channels as 16-bit lanes. The set-up and the start
// values of every row are shared by both and computed four quantities at a
// time: each lane goes through the same single-precision operations, in the
// same order, as a quantity of its own would.
#include "engine/fill_mmx256z.h"

#include <cmath>
#include <cstring>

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

constexpr int MAX_Q = 5;  // z, u, v, u2, v2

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

// ---- four floats at a time ----
// Vertices, edges and gradients hold their values in lanes: a = (x, z, u, v),
// b = (u2, v2, 0, 0). The flat fill has (x, z, 0, 0) and no b.

#if MMX256Z_SIMD

using F4 = __m128;   // the compilers' vector type: + - * / work lane by lane
using I4 = __m128i;  // 32-bit integer lanes, through the intrinsics only

inline F4 f4(float a, float b, float c, float d) { return _mm_setr_ps(a, b, c, d); }
inline F4 f4_splat(float a) { return _mm_set1_ps(a); }
inline float f4_x(F4 a) { return _mm_cvtss_f32(a); }
// True when |lane| < limit in every lane (false for NaN).
inline bool f4_below(F4 value, F4 limit) {
  F4 magnitude = _mm_andnot_ps(_mm_set1_ps(-0.0f), value);
  return _mm_movemask_ps(_mm_cmplt_ps(magnitude, limit)) == 15;
}
// truncate(lane), for lanes known to lie inside the int32 range.
inline I4 i4_truncate(F4 a) { return _mm_cvttps_epi32(a); }
inline void i4_store(uint32_t* out, I4 a) { _mm_storeu_si128(reinterpret_cast<__m128i*>(out), a); }
inline I4 i4_load(const uint32_t* in) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(in)); }
inline I4 i4_zero() { return _mm_setzero_si128(); }
inline void f4_store(float* out, F4 a) { _mm_storeu_ps(out, a); }

// Lanes x, z, u, v of a vertex: x, y, z, u, v in memory (the flat fill's
// vertex holds colours after z; they are masked off).
template <bool TEXTURED>
inline F4 vertex_lanes(const float* p) {
  F4 lanes = _mm_move_ss(_mm_loadu_ps(p + 1), _mm_load_ss(p));
  if constexpr (!TEXTURED) lanes = _mm_and_ps(lanes, _mm_castsi128_ps(_mm_setr_epi32(-1, -1, 0, 0)));
  return lanes;
}

#else

struct F4 {
  float v[4];
  float operator[](int i) const { return v[i]; }
};
inline F4 f4(float a, float b, float c, float d) { return {{a, b, c, d}}; }
inline F4 f4_splat(float a) { return {{a, a, a, a}}; }
inline F4 operator+(F4 a, F4 b) { return {{a.v[0] + b.v[0], a.v[1] + b.v[1], a.v[2] + b.v[2], a.v[3] + b.v[3]}}; }
inline F4 operator-(F4 a, F4 b) { return {{a.v[0] - b.v[0], a.v[1] - b.v[1], a.v[2] - b.v[2], a.v[3] - b.v[3]}}; }
inline F4 operator*(F4 a, F4 b) { return {{a.v[0] * b.v[0], a.v[1] * b.v[1], a.v[2] * b.v[2], a.v[3] * b.v[3]}}; }
inline F4 operator/(F4 a, F4 b) { return {{a.v[0] / b.v[0], a.v[1] / b.v[1], a.v[2] / b.v[2], a.v[3] / b.v[3]}}; }
inline float f4_x(F4 a) { return a.v[0]; }
inline bool f4_below(F4 value, F4 limit) {
  for (int i = 0; i < 4; ++i)
    if (!(std::fabs(value.v[i]) < limit.v[i])) return false;
  return true;
}
struct I4 {
  uint32_t v[4];
};
// Saturating, since lane x (no quantity) may lie outside the int32 range.
inline I4 i4_truncate(F4 a) {
  I4 r;
  for (int i = 0; i < 4; ++i) r.v[i] = static_cast<uint32_t>(filler_truncate(a.v[i]));
  return r;
}
inline void i4_store(uint32_t* out, I4 a) { std::memcpy(out, a.v, sizeof a.v); }
inline I4 i4_load(const uint32_t* in) {
  I4 r;
  std::memcpy(r.v, in, sizeof r.v);
  return r;
}
inline I4 i4_zero() { return {}; }
inline void f4_store(float* out, F4 a) { std::memcpy(out, a.v, sizeof a.v); }

template <bool TEXTURED>
inline F4 vertex_lanes(const float* p) {
  return f4(p[0], p[2], TEXTURED ? p[3] : 0, TEXTURED ? p[4] : 0);
}

#endif

// truncate(lane) for every lane, saturating like every filler conversion.
inline I4 i4_truncate_checked(F4 a) {
  float in[4];
  uint32_t out[4];
  f4_store(in, a);
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint32_t>(filler_truncate(in[i]));
  return i4_load(out);
}

template <bool CHECKED>
inline I4 to_fixed(F4 a) {
  if constexpr (CHECKED) return i4_truncate_checked(a * f4_splat(65536.0f));
  return i4_truncate(a * f4_splat(65536.0f));
}

// 16.16 values of one row's first pixel: lanes (-, z, u, v) and (u2, v2, -, -).
struct RowStart {
  I4 a, b;
};

Fixed fixed_of(const RowStart& s) {
  uint32_t a[4], b[4];
  i4_store(a, s.a);
  i4_store(b, s.b);
  return {a[1], a[2], a[3], b[0], b[1]};
}

#if MMX256Z_SIMD

// Per-triangle SIMD constants: lane offsets 0, d, 2d, 3d of each step, the
// steps of four pixels, and the channel weights as 16-bit lanes for two pixels.
struct SimdConstants {
  __m128i ramp_z, ramp_u, ramp_v, ramp_u2, ramp_v2;
  __m128i step_z, step_u, step_v, step_u2, step_v2;  // four pixels on
  __m128i lane;                                      // 0, 1, 2, 3
  __m128i colour, o, inv_o, m, inv_m;
  __m128i flat;
};

inline __m128i splat(uint32_t x) { return _mm_set1_epi32(static_cast<int32_t>(x)); }

inline __m128i lanes16(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  return _mm_setr_epi16(static_cast<int16_t>(a), static_cast<int16_t>(b), static_cast<int16_t>(c),
                        static_cast<int16_t>(d), static_cast<int16_t>(a), static_cast<int16_t>(b),
                        static_cast<int16_t>(c), static_cast<int16_t>(d));
}

// The offsets (0, d, 2d, 3d) of one step and d times 4, by 32-bit adds so
// that they wrap like the scalar steps.
inline void lanes_of(uint32_t step, __m128i* ramp, __m128i* four) {
  __m128i d1 = splat(step);
  __m128i d2 = _mm_add_epi32(d1, d1);
  __m128i d3 = _mm_add_epi32(d2, d1);
  *four = _mm_add_epi32(d2, d2);
  *ramp = _mm_unpacklo_epi64(_mm_unpacklo_epi32(_mm_setzero_si128(), d1), _mm_unpacklo_epi32(d2, d3));
}

// Only what the slot uses.
template <int SLOT>
SimdConstants simd_constants(const Constants& k, const Fixed& step) {
  SimdConstants s;
  lanes_of(step.z, &s.ramp_z, &s.step_z);
  if constexpr (SLOT != 0) {
    lanes_of(step.u, &s.ramp_u, &s.step_u);
    lanes_of(step.v, &s.ramp_v, &s.step_v);
  }
  if constexpr (SLOT >= 15) {
    lanes_of(step.u2, &s.ramp_u2, &s.step_u2);
    lanes_of(step.v2, &s.ramp_v2, &s.step_v2);
  }
  s.lane = _mm_setr_epi32(0, 1, 2, 3);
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
inline __m128i gather4(const uint32_t* texture, __m128i index) {
  alignas(16) uint16_t at[8];
  _mm_store_si128(reinterpret_cast<__m128i*>(at), index);
  // Keeps the compiler from turning the loads back into lane moves.
  __asm__("" : "+m"(at));
  __m128i t0 = _mm_cvtsi32_si128(static_cast<int32_t>(texture[at[1]]));
  __m128i t1 = _mm_cvtsi32_si128(static_cast<int32_t>(texture[at[3]]));
  __m128i t2 = _mm_cvtsi32_si128(static_cast<int32_t>(texture[at[5]]));
  __m128i t3 = _mm_cvtsi32_si128(static_cast<int32_t>(texture[at[7]]));
  return _mm_unpacklo_epi64(_mm_unpacklo_epi32(t0, t1), _mm_unpacklo_epi32(t2, t3));
}

// a where mask is set, else b.
inline __m128i select(__m128i mask, __m128i a, __m128i b) {
  return _mm_xor_si128(b, _mm_and_si128(mask, _mm_xor_si128(a, b)));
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

// Four pixels from pixels/depth on, lanes z, u, v, u2, v2 at those pixels;
// only the lanes set in live belong to the span. All four words are read and
// written back, those outside the span (or failing the depth test)
// unchanged, so there is no branch on the lanes.
template <int SLOT>
[[gnu::always_inline]] inline void group(const Constants& k, const SimdConstants& l, uint32_t* pixels,
                                         int32_t* depth, __m128i live, __m128i z, __m128i u, __m128i v,
                                         __m128i u2, __m128i v2) {
  __m128i* depth_at = reinterpret_cast<__m128i*>(depth);
  __m128i* pixel_at = reinterpret_cast<__m128i*>(pixels);
  __m128i zi = _mm_srai_epi32(z, 16);
  __m128i stored = _mm_loadu_si128(depth_at);
  __m128i pass = _mm_and_si128(_mm_cmpgt_epi32(stored, zi), live);
  _mm_storeu_si128(depth_at, select(pass, zi, stored));
  __m128i d = _mm_loadu_si128(pixel_at);
  __m128i out;
  if constexpr (SLOT == 0) {
    out = l.flat;
  } else if constexpr (SLOT == 6) {
    out = gather4(k.texture1, index4(u, v));
  } else {
    __m128i t1 = gather4(k.texture1, index4(u, v));
    __m128i t2 = _mm_setzero_si128();
    if constexpr (SLOT >= 15) t2 = gather4(k.texture2, index4(u2, v2));
    out = simd_rule<SLOT>(l, t1, t2, d);
  }
  _mm_storeu_si128(pixel_at, select(pass, out, d));
}

// count >= 1 pixels in groups of four; the words after the last pixel up to
// the next multiple of four must lie inside the target (the caller checks).
// Inlined into the row loop, so that the per-triangle constants stay in
// registers instead of being reloaded after every (may-alias) vector store.
template <int SLOT>
[[gnu::always_inline]] inline void span_simd(const Constants& k, const SimdConstants& l, uint32_t* pixels,
                                             int32_t* depth, int32_t count, const RowStart& at) {
  // Lanes of the quantities the slot does not use stay 0.
  constexpr bool textured = SLOT != 0, two = SLOT >= 15;
  const __m128i zero = _mm_setzero_si128();
  __m128i z = _mm_add_epi32(_mm_shuffle_epi32(at.a, 0x55), l.ramp_z);
  __m128i u = textured ? _mm_add_epi32(_mm_shuffle_epi32(at.a, 0xAA), l.ramp_u) : zero;
  __m128i v = textured ? _mm_add_epi32(_mm_shuffle_epi32(at.a, 0xFF), l.ramp_v) : zero;
  __m128i u2 = two ? _mm_add_epi32(_mm_shuffle_epi32(at.b, 0x00), l.ramp_u2) : zero;
  __m128i v2 = two ? _mm_add_epi32(_mm_shuffle_epi32(at.b, 0x55), l.ramp_v2) : zero;
  // Pixels left in the span, in every lane; lane i is live while it exceeds i.
  __m128i left = splat(static_cast<uint32_t>(count));
  const __m128i four = _mm_set1_epi32(4);
  int32_t i = 0;
  do {
    group<SLOT>(k, l, pixels + i, depth + i, _mm_cmpgt_epi32(left, l.lane), z, u, v, u2, v2);
    left = _mm_sub_epi32(left, four);
    z = _mm_add_epi32(z, l.step_z);
    if constexpr (textured) {
      u = _mm_add_epi32(u, l.step_u);
      v = _mm_add_epi32(v, l.step_v);
    }
    if constexpr (two) {
      u2 = _mm_add_epi32(u2, l.step_u2);
      v2 = _mm_add_epi32(v2, l.step_v2);
    }
    i += 4;
  } while (i < count);
}

#endif

// ---- triangle set-up ----

// One edge walked down the rows: lanes a (x, z, u, v) and b (u2, v2), and
// their slopes per row.
struct Edge {
  F4 a, b, sa, sb;

  // The edge from top to bottom (lanes ta, tb to ba, bb over height h),
  // evaluated at the first row centre below top: p = 1 - (y - truncate(y)).
  template <bool TWO>
  void start(F4 ta, F4 tb, F4 ba, F4 bb, float h, float p) {
    F4 height = f4_splat(h), prestep = f4_splat(p);
    sa = (ba - ta) / height;
    a = ta + prestep * sa;
    if constexpr (TWO) {
      sb = (bb - tb) / height;
      b = tb + prestep * sb;
    }
  }
  template <bool TWO>
  void advance() {
    a = a + sa;
    if constexpr (TWO) b = b + sb;
  }
  // Rows before the target are passed over in one step; only vertices the
  // clip planes should have kept inside get there.
  template <bool TWO>
  void skip(int64_t rows) {
    F4 k = f4_splat(static_cast<float>(rows));
    a = a + k * sa;
    if constexpr (TWO) b = b + k * sb;
  }
};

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
struct Rows {
  const Constants* k;
#if MMX256Z_SIMD
  const SimdConstants* lanes;
#endif
  uint32_t* pixels;
  int32_t* depth;
  int32_t width, height;
  int64_t size;         // width * height words
  F4 dqdx_a, dqdx_b;    // span gradients, lane for lane with the edges
  uint32_t step[MAX_Q]; // their 16.16 steps: z, u, v, u2, v2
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

// Columns left of the target: the 16.16 values move on exactly as if those
// pixels had been stepped over.
void skip_columns(RowStart* at, uint32_t columns, const uint32_t* step) {
  uint32_t a[4], b[4];
  i4_store(a, at->a);
  i4_store(b, at->b);
  a[1] += columns * step[0];
  a[2] += columns * step[1];
  a[3] += columns * step[2];
  b[0] += columns * step[3];
  b[1] += columns * step[4];
  at->a = i4_load(a);
  at->b = i4_load(b);
}

template <int SLOT, bool SIMD, bool CHECKED, int NQ>
[[gnu::always_inline]] inline void draw_row(const Rows& r, int64_t row_offset, const Edge& left,
                                            float right_x) {
  constexpr bool two = NQ > 3;
  float left_x = f4_x(left.a);
  int32_t xl = convert<CHECKED>(left_x);
  int32_t xr = convert<CHECKED>(right_x);
  if (static_cast<int64_t>(xr) - xl <= 0) return;
  // The quantities at the first pixel centre, prestep f = 1 - (left x - xl).
  F4 f = f4_splat(1 - (left_x - static_cast<float>(xl)));
  RowStart at = {to_fixed<CHECKED>(left.a + f * r.dqdx_a), i4_zero()};
  if constexpr (two) at.b = to_fixed<CHECKED>(left.b + f * r.dqdx_b);
  int64_t from = xl, to = xr;
  if (from < 0) {
    skip_columns(&at, static_cast<uint32_t>(-from), r.step);
    from = 0;
  }
  if (to > r.width) to = r.width;
  if (to <= from) return;
  int64_t offset = row_offset + from;
  int32_t count = static_cast<int32_t>(to - from);
#if MMX256Z_SIMD
  if constexpr (SIMD) {
    // The groups of four read and write back up to three words past the
    // span, which the last row of the target does not have.
    if (offset + ((count + 3) & ~3) <= r.size) {
      span_simd<SLOT>(*r.k, *r.lanes, r.pixels + offset, r.depth + offset, count, at);
      return;
    }
  }
#endif
  const Fixed step = {r.step[0], r.step[1], r.step[2], r.step[3], r.step[4]};
  span_scalar<SLOT>(*r.k, r.pixels + offset, r.depth + offset, count, fixed_of(at), step);
}

// Rows first to last - 1 between the long edge 0-2 and one of the short
// edges; both advance after every row (the right edge only in lanes a, where
// its x, the only value of it that is read, stands).
template <int SLOT, bool SIMD, bool CHECKED, int NQ, bool LONG_LEFT>
void draw_rows(const Rows& r, int32_t first, int32_t last, Edge* long_edge, Edge short_edge) {
  constexpr bool two = NQ > 3;
  Edge e = *long_edge, s = short_edge;  // locals stay in registers
  int64_t row = first;
  if (row < last) {
    if (row < 0) {
      int64_t skipped = (last < 0 ? last : 0) - row;
      e.skip<two>(skipped);
      s.skip<two>(skipped);
      row += skipped;
    }
    int64_t end = last < r.height ? last : r.height;
    int64_t offset = row * r.width;
    for (; row < end; ++row, offset += r.width) {
      if constexpr (LONG_LEFT) {
        draw_row<SLOT, SIMD, CHECKED, NQ>(r, offset, e, f4_x(s.a));
        e.advance<two>();
        s.advance<false>();
      } else {
        draw_row<SLOT, SIMD, CHECKED, NQ>(r, offset, s, f4_x(e.a));
        e.advance<false>();
        s.advance<two>();
      }
    }
  }
  *long_edge = e;
}

template <int SLOT, bool SIMD, bool CHECKED, int NQ>
void draw_halves(const Rows& r, bool long_left, bool upper, bool lower, int32_t r0, int32_t r1, int32_t r2,
                 Edge* e02, const Edge& e01, const Edge& e12) {
  if (long_left) {
    if (upper) draw_rows<SLOT, SIMD, CHECKED, NQ, true>(r, r0, r1, e02, e01);
    if (lower) draw_rows<SLOT, SIMD, CHECKED, NQ, true>(r, r1, r2, e02, e12);
  } else {
    if (upper) draw_rows<SLOT, SIMD, CHECKED, NQ, false>(r, r0, r1, e02, e01);
    if (lower) draw_rows<SLOT, SIMD, CHECKED, NQ, false>(r, r1, r2, e02, e12);
  }
}

// The vertex with the smaller y first; equal ones keep their order.
inline void order(const float*& first, const float*& second) {
  bool swap = first[1] > second[1];
  const float* top = swap ? second : first;
  const float* bottom = swap ? first : second;
  first = top;
  second = bottom;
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
  const float *p0 = a, *p1 = b, *p2 = c;
  order(p0, p1);
  order(p0, p2);
  order(p1, p2);
  // Shifted by half a pixel: the sampling point of column i is then i + 1,
  // the pixel centre. The textured fills take z + 0.5 as well; u and v are
  // scaled by the texture's size. Adding -0 and multiplying by 1 leave a
  // lane exactly as it is.
  const float tw1 = textured ? static_cast<float>(tex1->width) : 1;
  const float th1 = textured ? static_cast<float>(tex1->height) : 1;
  const F4 shift = f4(0.5f, textured ? 0.5f : -0.0f, -0.0f, -0.0f);
  const F4 scale = f4(1, 1, tw1, th1);
  const F4 v0 = (vertex_lanes<textured>(p0) + shift) * scale;
  const F4 v1 = (vertex_lanes<textured>(p1) + shift) * scale;
  const F4 v2 = (vertex_lanes<textured>(p2) + shift) * scale;
  F4 w0 = f4_splat(0), w1 = w0, w2 = w0;  // u2, v2
  if constexpr (two) {
    const F4 scale2 = f4(static_cast<float>(tex2->width), static_cast<float>(tex2->height), 0, 0);
    w0 = f4(p0[5], p0[6], 0, 0) * scale2;
    w1 = f4(p1[5], p1[6], 0, 0) * scale2;
    w2 = f4(p2[5], p2[6], 0, 0) * scale2;
  }
  const float y0 = p0[1] + 0.5f, y1 = p1[1] + 0.5f, y2 = p2[1] + 0.5f;
  const F4 d01 = v1 - v0, d02 = v2 - v0;
  const float dy01 = y1 - y0, dy02 = y2 - y0;
  float area = f4_x(d02) * dy01 - f4_x(d01) * dy02;
  if (area == 0 || !std::isfinite(area)) return;  // degenerate, or beyond float range

  Rows r;
  r.k = &k;
  r.pixels = target->pixels;
  r.depth = target->depth;
  r.width = target->width;
  r.height = target->height;
  r.size = static_cast<int64_t>(target->width) * target->height;
  // dq/dx = ((y1 - y0)(q2 - q0) - (y2 - y0)(q1 - q0)) / area; lane x gets
  // area / area, which is read by nothing.
  const F4 across = f4_splat(dy01), down = f4_splat(dy02), over = f4_splat(area);
  r.dqdx_a = (across * d02 - down * d01) / over;
  r.dqdx_b = f4_splat(0);
  if constexpr (two) r.dqdx_b = (across * (w2 - w0) - down * (w1 - w0)) / over;

  // Beyond these bounds a row value might leave the int32 range (x, or a
  // quantity in 16.16 at a pixel centre: |q| + 2 |dq/dx| stays below 2^15,
  // since the prestep f is below 2): such triangles take the saturating
  // conversions.
  const F4 vertex_limit = f4(268435456.0f, 16384.0f, 16384.0f, 16384.0f);
  const F4 q_limit = f4_splat(16384.0f), dq_limit = f4_splat(4096.0f);
  bool checked = !(f4_below(v0, vertex_limit) && f4_below(v1, vertex_limit) && f4_below(v2, vertex_limit) &&
                   f4_below(r.dqdx_a, dq_limit));
  if constexpr (two)
    checked = checked || !(f4_below(w0, q_limit) && f4_below(w1, q_limit) && f4_below(w2, q_limit) &&
                           f4_below(r.dqdx_b, dq_limit));
  uint32_t steps_a[4], steps_b[4] = {};
  i4_store(steps_a, checked ? to_fixed<true>(r.dqdx_a) : to_fixed<false>(r.dqdx_a));
  if constexpr (two) i4_store(steps_b, checked ? to_fixed<true>(r.dqdx_b) : to_fixed<false>(r.dqdx_b));
  r.step[0] = steps_a[1];
  r.step[1] = textured ? steps_a[2] : 0;
  r.step[2] = textured ? steps_a[3] : 0;
  r.step[3] = steps_b[0];
  r.step[4] = steps_b[1];
#if MMX256Z_SIMD
  SimdConstants lanes;
  if constexpr (SIMD) {
    lanes = simd_constants<SLOT>(k, {r.step[0], r.step[1], r.step[2], r.step[3], r.step[4]});
    r.lanes = &lanes;
  }
#endif

  const int32_t r0 = filler_truncate(y0), r1 = filler_truncate(y1), r2 = filler_truncate(y2);
  const float top_prestep = 1 - (y0 - static_cast<float>(r0));
  const float middle_prestep = 1 - (y1 - static_cast<float>(r1));
  Edge e02, e01 = {}, e12 = {};  // a short edge of no height stays unused
  e02.start<two>(v0, w0, v2, w2, dy02, top_prestep);
  bool upper = dy01 > 0;
  bool lower = y2 - y1 > 0;
  if (upper) e01.start<two>(v0, w0, v1, w1, dy01, top_prestep);
  if (lower) e12.start<two>(v1, w1, v2, w2, y2 - y1, middle_prestep);
  bool long_left;
  if (upper && lower) {
    long_left = f4_x(e02.sa) < f4_x(e01.sa);
  } else if (!upper) {
    long_left = f4_x(v0) < f4_x(v1);  // flat top
  } else {
    long_left = f4_x(v2) < f4_x(v1);  // flat bottom
  }
  if (checked) {
    draw_halves<SLOT, SIMD, true, NQ>(r, long_left, upper, lower, r0, r1, r2, &e02, e01, e12);
  } else {
    draw_halves<SLOT, SIMD, false, NQ>(r, long_left, upper, lower, r0, r1, r2, &e02, e01, e12);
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
