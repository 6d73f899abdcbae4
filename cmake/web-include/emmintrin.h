// The web build's <emmintrin.h>: Emscripten's SSE2 header, with the float to
// integer truncation made one WebAssembly SIMD operation. Emscripten's own
// version converts lane by lane through lrint, several times slower than
// everything around it in the fillers and copies that truncate per pixel.
// Same results as the processor's instruction: truncation toward zero, and
// 0x80000000 for NaN and for values outside the int32 range.
#pragma once
#include_next <emmintrin.h>

#if defined(__wasm_simd128__)
static __inline__ __m128i __attribute__((__always_inline__, __nodebug__)) velmora_cvttps_epi32(__m128 a) {
  // Saturating truncation is already right below the range; at or above
  // 2^31 and for NaN (where the comparison is false) the answer is INT_MIN.
  const v128_t truncated = wasm_i32x4_trunc_sat_f32x4((v128_t)a);
  const v128_t below_top = wasm_f32x4_lt((v128_t)a, wasm_f32x4_splat(2147483648.0f));
  return (__m128i)wasm_v128_bitselect(truncated, wasm_i32x4_splat((int)0x80000000), below_top);
}
#undef _mm_cvttps_epi32
#define _mm_cvttps_epi32 velmora_cvttps_epi32
#endif
