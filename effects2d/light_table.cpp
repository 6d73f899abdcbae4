// Light tables: the fade rows every recolouring part reads.
#include "effects2d/light_table.h"

#include "services/alloc.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The step is a single-precision float and the sum is cut toward zero. For
// top and base inside 0..255 the value always lies between v and the end it
// approaches; the clamp only keeps other arguments from wrapping a byte.
uint8_t light_entry(float start, float step, int r) {
  int value = static_cast<int>(start + static_cast<float>(r) * step);
  if (value < 0) value = 0;
  if (value > 255) value = 255;
  return static_cast<uint8_t>(value);
}

}  // namespace

LightTable* light_table_create(int top, int base) {
  auto* table = static_cast<LightTable*>(counted_alloc(sizeof(LightTable)));
  if (!table) return nullptr;
  for (int v = 0; v < 256; ++v) {
    const float down = static_cast<float>(v - base) / 32.0f;
    const float up = static_cast<float>(top - v) / 32.0f;
    for (int r = 0; r < LIGHT_TABLE_IDENTITY; ++r) {
      table->rows[r][v] = light_entry(static_cast<float>(base), down, r);
      table->rows[LIGHT_TABLE_IDENTITY + r][v] = light_entry(static_cast<float>(v), up, r);
    }
  }
  return table;
}

void light_table_free(LightTable* table) { counted_free(table); }

namespace {

inline uint32_t recolour_byte(int top, int base, int row, uint32_t v) {
  const int value = row < LIGHT_TABLE_IDENTITY
                        ? base + ((row * (int(v) - base)) >> 5)
                        : int(v) + (((row - LIGHT_TABLE_IDENTITY) * (top - int(v))) >> 5);
  return uint32_t(value);
}

inline uint32_t recolour_pixel(int top, int base, int row, uint32_t p) {
  return recolour_byte(top, base, row, p & 0xFF) | (recolour_byte(top, base, row, (p >> 8) & 0xFF) << 8) |
         (recolour_byte(top, base, row, (p >> 16) & 0xFF) << 16) | (p & 0xFF000000u);
}

}  // namespace

void light_recolour(int top, int base, int row, const uint32_t* source, uint32_t* destination, int64_t count) {
  if (row < 0) row = 0;
  if (row >= LIGHT_TABLE_ROWS) row = LIGHT_TABLE_ROWS - 1;
  int64_t i = 0;
#if defined(__SSE2__)
  // 16-bit lanes: |r (v - base)| <= 31 * 255 fits, and the arithmetic shift is
  // the floor the table's cut toward zero gives for these non-negative sums.
  const __m128i zero = _mm_setzero_si128();
  const __m128i low_bytes = _mm_set1_epi32(0x00FFFFFF);
  const __m128i fourth = _mm_set1_epi32(int(0xFF000000u));
  if (row < LIGHT_TABLE_IDENTITY) {
    const __m128i factor = _mm_set1_epi16(int16_t(row));
    const __m128i end = _mm_set1_epi16(int16_t(base));
    for (; i + 4 <= count; i += 4) {
      const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i));
      __m128i lo = _mm_unpacklo_epi8(p, zero), hi = _mm_unpackhi_epi8(p, zero);
      lo = _mm_add_epi16(end, _mm_srai_epi16(_mm_mullo_epi16(factor, _mm_sub_epi16(lo, end)), 5));
      hi = _mm_add_epi16(end, _mm_srai_epi16(_mm_mullo_epi16(factor, _mm_sub_epi16(hi, end)), 5));
      const __m128i q = _mm_packus_epi16(lo, hi);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + i),
                       _mm_or_si128(_mm_and_si128(q, low_bytes), _mm_and_si128(p, fourth)));
    }
  } else {
    const __m128i factor = _mm_set1_epi16(int16_t(row - LIGHT_TABLE_IDENTITY));
    const __m128i end = _mm_set1_epi16(int16_t(top));
    for (; i + 4 <= count; i += 4) {
      const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i));
      __m128i lo = _mm_unpacklo_epi8(p, zero), hi = _mm_unpackhi_epi8(p, zero);
      lo = _mm_add_epi16(lo, _mm_srai_epi16(_mm_mullo_epi16(factor, _mm_sub_epi16(end, lo)), 5));
      hi = _mm_add_epi16(hi, _mm_srai_epi16(_mm_mullo_epi16(factor, _mm_sub_epi16(end, hi)), 5));
      const __m128i q = _mm_packus_epi16(lo, hi);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + i),
                       _mm_or_si128(_mm_and_si128(q, low_bytes), _mm_and_si128(p, fourth)));
    }
  }
#endif
  for (; i < count; ++i) destination[i] = recolour_pixel(top, base, row, source[i]);
}
