// "mmx256z": triangle set-up in floating point, spans in 16.16 fixed point
// with a strict per-pixel depth test. Each slot has a scalar span and an
// SSE2 span that computes exactly the same pixels and depths, four pixels at
// a time with the byte channels as 16-bit lanes; the last group of a span is
// masked, its words beyond the span read and written back unchanged. The
// set-up and the start values of every row are shared by both and computed
// four quantities at a time: each lane goes through the same single-precision
// operations, in the same order, as a quantity of its own would.
#include "engine/fill_mmx256z.h"

#include <cmath>
#include <cstring>

#include "engine/renderer.h"

// The SIMD spans on x86-64, and in the web build, where Emscripten's SSE2
// header turns them into WebAssembly SIMD.
#if defined(__SSE2__) && (defined(__x86_64__) || defined(__wasm_simd128__))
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

// filler_finite_xy, two vertices per vector.
inline bool finite_xy(const float* a, const float* b, const float* c) {
  const F4 infinity = _mm_set1_ps(INFINITY);
  F4 ab = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(a)),
                       reinterpret_cast<const __m64*>(b));
  F4 cc = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(c));
  return f4_below(ab, infinity) && f4_below(cc, infinity);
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

inline bool finite_xy(const float* a, const float* b, const float* c) { return filler_finite_xy(a, b, c); }

#endif

// truncate(lane) for every lane, saturating like every filler conversion.
inline I4 i4_truncate_checked(F4 a) {
  float in[4];
  uint32_t out[4];
  f4_store(in, a);
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint32_t>(filler_truncate(in[i]));
  return i4_load(out);
}

// truncate(a * 65536); one holds 65536 in every lane.
template <bool CHECKED>
inline I4 to_fixed(F4 a, F4 one) {
  if constexpr (CHECKED) return i4_truncate_checked(a * one);
  return i4_truncate(a * one);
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
  __m128i colour, o, inv_o, m, inv_m;
  __m128i flat;
};

inline __m128i splat(uint32_t x) { return _mm_set1_epi32(static_cast<int32_t>(x)); }

inline __m128i lanes16(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  return _mm_setr_epi16(static_cast<int16_t>(a), static_cast<int16_t>(b), static_cast<int16_t>(c),
                        static_cast<int16_t>(d), static_cast<int16_t>(a), static_cast<int16_t>(b),
                        static_cast<int16_t>(c), static_cast<int16_t>(d));
}

// Only what the slot uses. steps_a holds the 16.16 steps in lanes (-, z, u,
// v), steps_b in (u2, v2, -, -). The lane offsets (0, d, 2d, 3d) of every
// step come from 32-bit adds (so that they wrap like the scalar steps) and
// one transpose.
template <int SLOT>
SimdConstants simd_constants(const Constants& k, __m128i steps_a, __m128i steps_b) {
  SimdConstants s;
  const __m128i zero = _mm_setzero_si128();
  __m128i d2 = _mm_add_epi32(steps_a, steps_a), d3 = _mm_add_epi32(d2, steps_a), d4 = _mm_add_epi32(d2, d2);
  __m128i lanes01 = _mm_unpacklo_epi32(zero, steps_a), lanes01_on = _mm_unpacklo_epi32(d2, d3);
  __m128i lanes23 = _mm_unpackhi_epi32(zero, steps_a), lanes23_on = _mm_unpackhi_epi32(d2, d3);
  s.ramp_z = _mm_unpackhi_epi64(lanes01, lanes01_on);
  s.step_z = _mm_shuffle_epi32(d4, 0x55);
  if constexpr (SLOT != 0) {
    s.ramp_u = _mm_unpacklo_epi64(lanes23, lanes23_on);
    s.ramp_v = _mm_unpackhi_epi64(lanes23, lanes23_on);
    s.step_u = _mm_shuffle_epi32(d4, 0xAA);
    s.step_v = _mm_shuffle_epi32(d4, 0xFF);
  }
  if constexpr (SLOT >= 15) {
    __m128i e2 = _mm_add_epi32(steps_b, steps_b), e3 = _mm_add_epi32(e2, steps_b), e4 = _mm_add_epi32(e2, e2);
    __m128i b01 = _mm_unpacklo_epi32(zero, steps_b), b01_on = _mm_unpacklo_epi32(e2, e3);
    s.ramp_u2 = _mm_unpacklo_epi64(b01, b01_on);
    s.ramp_v2 = _mm_unpackhi_epi64(b01, b01_on);
    s.step_u2 = _mm_shuffle_epi32(e4, 0x00);
    s.step_v2 = _mm_shuffle_epi32(e4, 0x55);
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

// Four texels of the indices in the odd 16-bit lanes, stored straight to
// four pixels (when all four pass the depth test).
inline void gather4_to(const uint32_t* texture, __m128i index, uint32_t* out) {
  alignas(16) uint16_t at[8];
  _mm_store_si128(reinterpret_cast<__m128i*>(at), index);
  __asm__("" : "+m"(at));
  out[0] = texture[at[1]];
  out[1] = texture[at[3]];
  out[2] = texture[at[5]];
  out[3] = texture[at[7]];
}

// The quantities of four neighbouring pixels, one per lane.
struct Quad {
  __m128i z, u, v, u2, v2;
};

template <int SLOT>
[[gnu::always_inline]] inline void step_quad(const SimdConstants& l, Quad* q) {
  q->z = _mm_add_epi32(q->z, l.step_z);
  if constexpr (SLOT != 0) {
    q->u = _mm_add_epi32(q->u, l.step_u);
    q->v = _mm_add_epi32(q->v, l.step_v);
  }
  if constexpr (SLOT >= 15) {
    q->u2 = _mm_add_epi32(q->u2, l.step_u2);
    q->v2 = _mm_add_epi32(q->v2, l.step_v2);
  }
}

// Four pixels from pixels/depth on. Lanes where pass is set take their depth
// and the slot's pixel; the others are written back as they were, so there
// is no branch on the lanes.
template <int SLOT>
[[gnu::always_inline]] inline void blend_quad(const Constants& k, const SimdConstants& l, uint32_t* pixels,
                                              int32_t* depth, __m128i pass, __m128i zi, __m128i stored,
                                              const Quad& q) {
  __m128i* pixel_at = reinterpret_cast<__m128i*>(pixels);
  // The pixels are loaded before the depths are stored: depth and pixel
  // arrays of the same size often lie a multiple of 4 KiB apart, and a load
  // after a store to the same address bits waits for it.
  __m128i d = _mm_loadu_si128(pixel_at);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(depth), select(pass, zi, stored));
  __m128i out;
  if constexpr (SLOT == 0) {
    out = l.flat;
  } else if constexpr (SLOT == 6) {
    out = gather4(k.texture1, index4(q.u, q.v));
  } else {
    __m128i t1 = gather4(k.texture1, index4(q.u, q.v));
    __m128i t2 = _mm_setzero_si128();
    if constexpr (SLOT >= 15) t2 = gather4(k.texture2, index4(q.u2, q.v2));
    out = simd_rule<SLOT>(l, t1, t2, d);
  }
  _mm_storeu_si128(pixel_at, select(pass, out, d));
}

// Four pixels that all belong to the span. When all four pass (the common
// case inside a surface) the flat and the plain texture fills store without
// blending.
template <int SLOT>
[[gnu::always_inline]] inline void full_quad(const Constants& k, const SimdConstants& l, uint32_t* pixels,
                                             int32_t* depth, const Quad& q) {
  __m128i zi = _mm_srai_epi32(q.z, 16);
  if constexpr (SLOT == 0 || SLOT == 6) {
    __m128i pass = _mm_cmpgt_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(depth)), zi);
    if (_mm_movemask_ps(_mm_castsi128_ps(pass)) == 15) [[likely]] {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(depth), zi);
      if constexpr (SLOT == 0)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels), l.flat);
      else
        gather4_to(k.texture1, index4(q.u, q.v), pixels);
      return;
    }
    // The stored depths are loaded again here rather than kept in a
    // register for this rarer path (the opaque pointer keeps the two loads
    // apart).
    __asm__("" : "+r"(depth));
  }
  __m128i stored = _mm_loadu_si128(reinterpret_cast<const __m128i*>(depth));
  blend_quad<SLOT>(k, l, pixels, depth, _mm_cmpgt_epi32(stored, zi), zi, stored, q);
}

// The lanes of the first n pixels of four, n = 0..4.
alignas(16) constexpr int32_t LIVE_LANES[5][4] = {
    {0, 0, 0, 0}, {-1, 0, 0, 0}, {-1, -1, 0, 0}, {-1, -1, -1, 0}, {-1, -1, -1, -1}};

// The last one to four pixels of a span, lanes beyond it masked off (they
// are read and written back unchanged).
template <int SLOT>
[[gnu::always_inline]] inline void last_quad(const Constants& k, const SimdConstants& l, uint32_t* pixels,
                                             int32_t* depth, int64_t left, const Quad& q) {
  __m128i zi = _mm_srai_epi32(q.z, 16);
  __m128i stored = _mm_loadu_si128(reinterpret_cast<const __m128i*>(depth));
  __m128i live = _mm_load_si128(reinterpret_cast<const __m128i*>(LIVE_LANES[left]));
  __m128i pass = _mm_and_si128(_mm_cmpgt_epi32(stored, zi), live);
  blend_quad<SLOT>(k, l, pixels, depth, pass, zi, stored, q);
}

// count >= 1 pixels: groups of four, the last one masked. The words after
// the last pixel up to the next multiple of four must lie inside the target
// (the caller checks). Inlined into the row loop, so that the per-triangle
// constants stay in registers.
template <int SLOT>
[[gnu::always_inline]] inline void span_simd(const Constants& constants, const SimdConstants& l,
                                             uint32_t* pixels, int32_t* depth, int64_t count, const RowStart& at) {
  const Constants k = constants;  // a local copy: the stores below cannot alias it
  Quad q;
  q.z = _mm_add_epi32(_mm_shuffle_epi32(at.a, 0x55), l.ramp_z);
  if constexpr (SLOT != 0) {
    q.u = _mm_add_epi32(_mm_shuffle_epi32(at.a, 0xAA), l.ramp_u);
    q.v = _mm_add_epi32(_mm_shuffle_epi32(at.a, 0xFF), l.ramp_v);
  }
  if constexpr (SLOT >= 15) {
    q.u2 = _mm_add_epi32(_mm_shuffle_epi32(at.b, 0x00), l.ramp_u2);
    q.v2 = _mm_add_epi32(_mm_shuffle_epi32(at.b, 0x55), l.ramp_v2);
  }
  while (count > 4) {
    full_quad<SLOT>(k, l, pixels, depth, q);
    step_quad<SLOT>(l, &q);
    pixels += 4;
    depth += 4;
    count -= 4;
    // Keeps the count a plain down-counter: precomputing the trip count and
    // the end pointers costs a short span more than the loop itself.
    __asm__("" : "+r"(count));
  }
  last_quad<SLOT>(k, l, pixels, depth, count, q);
}

#endif

// ---- triangle set-up ----

// The lanes b (u2, v2) of an edge and their slopes, for the two-texture fills.
template <bool TWO>
struct SecondLanes {
  F4 b, sb;
};
template <>
struct SecondLanes<false> {};

// One edge walked down the rows: lanes a (x, z, u, v) with their slopes per
// row, and with two textures the lanes b.
template <bool TWO>
struct Edge {
  F4 a, sa;
  [[no_unique_address]] SecondLanes<TWO> two;

  // The edge from top to bottom (lanes ta, tb to ba, bb over height h),
  // evaluated at the first row centre below top: p = 1 - (y - truncate(y)).
  void start(F4 ta, F4 tb, F4 ba, F4 bb, float h, float p) {
    F4 height = f4_splat(h), prestep = f4_splat(p);
    sa = (ba - ta) / height;
    a = ta + prestep * sa;
    if constexpr (TWO) {
      two.sb = (bb - tb) / height;
      two.b = tb + prestep * two.sb;
    }
  }
  // ALL: the lanes b too (the right edge needs only its x).
  template <bool ALL>
  void advance() {
    a = a + sa;
    if constexpr (TWO && ALL) two.b = two.b + two.sb;
  }
  // Rows before the target are passed over in one step; only vertices the
  // clip planes should have kept inside get there.
  void skip(int64_t rows) {
    F4 k = f4_splat(static_cast<float>(rows));
    a = a + k * sa;
    if constexpr (TWO) two.b = two.b + k * two.sb;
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
  F4 one;               // 1.0 in 16.16: 65536 in every lane
  uint32_t step[MAX_Q]; // their 16.16 steps: z, u, v, u2, v2
};

// Float to integer, truncating. CHECKED saturates to the int32 range like
// every filler conversion; a triangle whose coordinates, quantities and
// gradients are small enough that no row value can leave that range uses the
// plain conversion, which gives the same results without the range tests.
template <bool CHECKED>
inline int64_t convert(float f) {
  if constexpr (CHECKED) return filler_truncate(f);
  return static_cast<int64_t>(f);  // the same value; no widening later
}

// Pixels from..to - 1 of a row (0 <= from < to <= width) from the row's
// first pixel on. roomy: the words after the row may be read and written
// back by the groups of four (the target holds at least three more).
template <int SLOT, bool SIMD>
[[gnu::always_inline]] inline void draw_span(const Rows& r, const Constants& k, uint32_t* pixel_row,
                                             int32_t* depth_row, bool roomy, int64_t from, int64_t to,
                                             const RowStart& at) {
  int64_t count = to - from;
#if MMX256Z_SIMD
  if constexpr (SIMD) {
    // The groups of four read and write back up to three words past the
    // span: words of the next row, except on the last row of the target.
    if (roomy || (depth_row - r.depth) + from + ((count + 3) & ~3) <= r.size) {
      span_simd<SLOT>(k, *r.lanes, pixel_row + from, depth_row + from, count, at);
      return;
    }
  }
#endif
  (void)roomy;
  (void)k;
  const Fixed step = {r.step[0], r.step[1], r.step[2], r.step[3], r.step[4]};
  span_scalar<SLOT>(*r.k, pixel_row + from, depth_row + from, static_cast<int32_t>(count), fixed_of(at), step);
}

// A row that starts left of the target or ends right of it: the columns
// outside are not drawn, and the 16.16 values move on exactly as if those
// pixels had been stepped over.
template <int SLOT, bool SIMD>
[[gnu::noinline]] void draw_clipped_span(const Rows& r, const Constants& k, uint32_t* pixel_row,
                                         int32_t* depth_row, bool roomy, int64_t xl, int64_t xr, RowStart at) {
  int64_t from = xl, to = xr;
  if (from < 0) {
    uint32_t columns = static_cast<uint32_t>(-from);
    uint32_t a[4], b[4];
    i4_store(a, at.a);
    i4_store(b, at.b);
    a[1] += columns * r.step[0];
    a[2] += columns * r.step[1];
    a[3] += columns * r.step[2];
    b[0] += columns * r.step[3];
    b[1] += columns * r.step[4];
    at = {i4_load(a), i4_load(b)};
    from = 0;
  }
  if (to > r.width) to = r.width;
  if (to <= from) return;
  draw_span<SLOT, SIMD>(r, k, pixel_row, depth_row, roomy, from, to, at);
}

template <int SLOT, bool SIMD, bool CHECKED, int NQ>
[[gnu::always_inline]] inline void draw_row(const Rows& r, const Constants& k, int32_t width, uint32_t* pixel_row,
                                            int32_t* depth_row, bool roomy, const Edge<(NQ > 3)>& left,
                                            float right_x) {
  constexpr bool two = NQ > 3;
  float left_x = f4_x(left.a);
  int64_t xl = convert<CHECKED>(left_x);
  int64_t xr = convert<CHECKED>(right_x);
  if (xr <= xl) return;
  // The quantities at the first pixel centre, prestep f = 1 - (left x - xl).
  // Below 2^24 both left x - xl and 1 + xl are exact, so that (1 + xl) -
  // left x rounds the same real number once, as the first form does.
  const float column = static_cast<float>(xl);
  F4 f = f4_splat(CHECKED ? 1 - (left_x - column) : (1 + column) - left_x);
  RowStart at = {to_fixed<CHECKED>(left.a + f * r.dqdx_a, r.one), i4_zero()};
  if constexpr (two) at.b = to_fixed<CHECKED>(left.two.b + f * r.dqdx_b, r.one);
  if (xl < 0 || xr > width) [[unlikely]] {
    draw_clipped_span<SLOT, SIMD>(r, k, pixel_row, depth_row, roomy, xl, xr, at);
    return;
  }
  draw_span<SLOT, SIMD>(r, k, pixel_row, depth_row, roomy, xl, xr, at);
}

// One row between the long edge e and the short edge s, then both advance
// (the right edge only in lanes a, where its x, the only value of it that is
// read, stands).
template <int SLOT, bool SIMD, bool CHECKED, int NQ, bool LONG_LEFT>
[[gnu::always_inline]] inline void next_row(const Rows& r, const Constants& k, int32_t width, uint32_t* pixel_row,
                                            int32_t* depth_row, bool roomy, Edge<(NQ > 3)>* e,
                                            Edge<(NQ > 3)>* s) {
  if constexpr (LONG_LEFT) {
    draw_row<SLOT, SIMD, CHECKED, NQ>(r, k, width, pixel_row, depth_row, roomy, *e, f4_x(s->a));
    e->template advance<true>();
    s->template advance<false>();
  } else {
    draw_row<SLOT, SIMD, CHECKED, NQ>(r, k, width, pixel_row, depth_row, roomy, *s, f4_x(e->a));
    e->template advance<false>();
    s->template advance<true>();
  }
}

// The rows of both halves: rows r0 to r1 - 1 between the long edge 0-2 and
// the edge 0-1 (when the upper half has a height), then rows r1 to r2 - 1
// between the long edge and the edge 1-2 (when the lower half has one). The
// long edge goes on from one half to the next.
template <int SLOT, bool SIMD, bool CHECKED, int NQ, bool LONG_LEFT>
void draw_rows(const Rows& r, const int32_t* bounds, const bool* halves, Edge<(NQ > 3)> e,
               const Edge<(NQ > 3)>* short_edges) {
  // Locals, which the vector stores (that may alias anything) cannot change.
  const Constants k = *r.k;
  const int32_t width = r.width, height = r.height;
  // Rows above the last one of a target at least three words wide have room
  // after any span for the groups of four.
  const int64_t roomy_end = width >= 3 ? height - 1 : 0;
  for (int half = 0; half < 2; ++half) {
    if (!halves[half]) continue;
    Edge<(NQ > 3)> s = short_edges[half];
    int64_t row = bounds[half], last = bounds[half + 1];
    if (row >= last) continue;
    if (row < 0) {
      int64_t skipped = (last < 0 ? last : 0) - row;
      e.skip(skipped);
      s.skip(skipped);
      row += skipped;
    }
    int64_t end = last < height ? last : height;
    if (row >= end) continue;
    uint32_t* pixel_row = r.pixels + row * width;
    int32_t* depth_row = r.depth + row * width;
    const int64_t roomy = end < roomy_end ? end : roomy_end;
    for (; row < roomy; ++row, pixel_row += width, depth_row += width)
      next_row<SLOT, SIMD, CHECKED, NQ, LONG_LEFT>(r, k, width, pixel_row, depth_row, true, &e, &s);
    for (; row < end; ++row, pixel_row += width, depth_row += width)
      next_row<SLOT, SIMD, CHECKED, NQ, LONG_LEFT>(r, k, width, pixel_row, depth_row, false, &e, &s);
  }
}

// The vertex with the smaller y first; equal ones keep their order. Without
// a branch: the order of a triangle's vertices is anybody's guess.
inline void order(const float*& first, const float*& second) {
  uintptr_t f = reinterpret_cast<uintptr_t>(first), s = reinterpret_cast<uintptr_t>(second);
  uintptr_t swap = (f ^ s) & (0 - static_cast<uintptr_t>(first[1] > second[1]));
  first = reinterpret_cast<const float*>(f ^ swap);
  second = reinterpret_cast<const float*>(s ^ swap);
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
      target->width <= 0 || target->height <= 0 || !finite_xy(a, b, c))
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

  // Beyond these bounds a row value might leave the int32 range (a quantity
  // in 16.16 at a pixel centre: |q| + 2 |dq/dx| stays below 2^15, since the
  // prestep f is below 2), or x the range where the shorter prestep of the
  // rows is exact (2^24): such triangles take the saturating conversions.
  const F4 vertex_limit = f4(16777216.0f, 16384.0f, 16384.0f, 16384.0f);
  const F4 q_limit = f4_splat(16384.0f), dq_limit = f4_splat(4096.0f);
  bool checked = !(f4_below(v0, vertex_limit) && f4_below(v1, vertex_limit) && f4_below(v2, vertex_limit) &&
                   f4_below(r.dqdx_a, dq_limit));
  if constexpr (two)
    checked = checked || !(f4_below(w0, q_limit) && f4_below(w1, q_limit) && f4_below(w2, q_limit) &&
                           f4_below(r.dqdx_b, dq_limit));
  const F4 one = f4_splat(65536.0f);
  r.one = one;
  const I4 steps_a = checked ? to_fixed<true>(r.dqdx_a, one) : to_fixed<false>(r.dqdx_a, one);
  I4 steps_b = i4_zero();
  if constexpr (two) steps_b = checked ? to_fixed<true>(r.dqdx_b, one) : to_fixed<false>(r.dqdx_b, one);
  uint32_t lanes_a[4], lanes_b[4];
  i4_store(lanes_a, steps_a);
  i4_store(lanes_b, steps_b);
  r.step[0] = lanes_a[1];
  r.step[1] = textured ? lanes_a[2] : 0;
  r.step[2] = textured ? lanes_a[3] : 0;
  r.step[3] = lanes_b[0];
  r.step[4] = lanes_b[1];
#if MMX256Z_SIMD
  SimdConstants lanes;
  if constexpr (SIMD) {
    lanes = simd_constants<SLOT>(k, steps_a, steps_b);
    r.lanes = &lanes;
  }
#endif

  const int32_t r0 = filler_truncate(y0), r1 = filler_truncate(y1), r2 = filler_truncate(y2);
  const float top_prestep = 1 - (y0 - static_cast<float>(r0));
  const float middle_prestep = 1 - (y1 - static_cast<float>(r1));
  // A short edge of no height is never walked; it gets a height of 1 so
  // that its (unused) slopes stay finite.
  const bool upper = dy01 > 0;
  const bool lower = y2 - y1 > 0;
  Edge<two> e02, e01, e12;
  e02.start(v0, w0, v2, w2, dy02, top_prestep);
  e01.start(v0, w0, v1, w1, upper ? dy01 : 1, top_prestep);
  e12.start(v1, w1, v2, w2, lower ? y2 - y1 : 1, middle_prestep);
  bool long_left;
  if (upper && lower) {
    long_left = f4_x(e02.sa) < f4_x(e01.sa);
  } else if (!upper) {
    long_left = f4_x(v0) < f4_x(v1);  // flat top
  } else {
    long_left = f4_x(v2) < f4_x(v1);  // flat bottom
  }
  const int32_t bounds[3] = {r0, r1, r2};
  const bool halves[2] = {upper, lower};
  const Edge<two> short_edges[2] = {e01, e12};
  if (checked) {
    if (long_left)
      draw_rows<SLOT, SIMD, true, NQ, true>(r, bounds, halves, e02, short_edges);
    else
      draw_rows<SLOT, SIMD, true, NQ, false>(r, bounds, halves, e02, short_edges);
  } else if (long_left) {
    draw_rows<SLOT, SIMD, false, NQ, true>(r, bounds, halves, e02, short_edges);
  } else {
    draw_rows<SLOT, SIMD, false, NQ, false>(r, bounds, halves, e02, short_edges);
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
