// 4x4 bilinear blocks in 8.8 fixed point. Every step is a whole multiple of
// 1/4 of the span it covers, so the running sums equal the exact weighted
// means and no multiplication is needed per pixel.
#include "raytracer/grid_upscale.h"

#include <algorithm>

#include "display/output_driver.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

void fill_block4(int x, int y, uint32_t top_left, uint32_t top_right, uint32_t bottom_left,
                 uint32_t bottom_right, uint32_t* pixels, int width) {
  int32_t left[3], right[3], left_step[3], right_step[3];
  for (int k = 0; k < 3; k++) {
    const int shift = 8 * k;
    const int32_t tl = static_cast<int32_t>((top_left >> shift) & 0xFF) << 8;
    const int32_t tr = static_cast<int32_t>((top_right >> shift) & 0xFF) << 8;
    const int32_t bl = static_cast<int32_t>((bottom_left >> shift) & 0xFF) << 8;
    const int32_t br = static_cast<int32_t>((bottom_right >> shift) & 0xFF) << 8;
    left[k] = tl;
    right[k] = tr;
    left_step[k] = (bl - tl) >> 2;
    right_step[k] = (br - tr) >> 2;
  }
  uint32_t* row = pixels + static_cast<int64_t>(y) * width + x;
  for (int j = 0; j < UPSCALE_BLOCK; j++) {
    int32_t r = left[0], g = left[1], b = left[2];
    const int32_t r_step = (right[0] - left[0]) >> 2;
    const int32_t g_step = (right[1] - left[1]) >> 2;
    const int32_t b_step = (right[2] - left[2]) >> 2;
    for (int i = 0; i < UPSCALE_BLOCK; i++) {
      row[i] = static_cast<uint32_t>(r >> 8) | static_cast<uint32_t>(g >> 8) << 8 |
               static_cast<uint32_t>(b >> 8) << 16;
      r += r_step;
      g += g_step;
      b += b_step;
    }
    for (int k = 0; k < 3; k++) {
      left[k] += left_step[k];
      right[k] += right_step[k];
    }
    row += width;
  }
}

namespace {

// Row by row rather than block by block, with the same edge values and steps
// as fill_block4 (the right edge of one block is the left edge of the next).
// Every value of a block is a multiple of 16 in 8.8, so it is kept in 1/16
// units: at most 4080, and every difference fits 16 bits. Edge steps are
// multiples of 4 there, so the shifts divide exactly, and a byte is the
// value >> 4.
constexpr int MAX_WIDTH = 1024;

#if defined(__SSE2__)
// Four 16-bit lanes (red, green, blue, 0) in the low half of a register.
inline __m128i unpack16(uint32_t p) {
  const __m128i bytes = _mm_cvtsi32_si128(static_cast<int>(p & 0xFFFFFF));
  return _mm_slli_epi16(_mm_unpacklo_epi8(bytes, _mm_setzero_si128()), 4);
}

void upscale_rows(const uint32_t* top, const uint32_t* bottom, int w, uint32_t* row, int dw) {
  __m128i edge[MAX_WIDTH + 1], down[MAX_WIDTH + 1];
  for (int c = 0; c < w; c++) {
    const __m128i t = unpack16(top[c]);
    edge[c + 1] = t;
    down[c + 1] = _mm_srai_epi16(_mm_sub_epi16(unpack16(bottom[c]), t), 2);
  }
  edge[0] = edge[1];
  down[0] = down[1];
  for (int j = 0; j < UPSCALE_BLOCK; j++) {
    uint32_t* out = row;
    for (int c = 0; c < w; c++) {
      const __m128i left = edge[c];
      const __m128i step = _mm_srai_epi16(_mm_sub_epi16(edge[c + 1], left), 2);
      const __m128i first = _mm_unpacklo_epi64(left, _mm_add_epi16(left, step));
      const __m128i twice = _mm_add_epi16(step, step);
      const __m128i second = _mm_add_epi16(first, _mm_unpacklo_epi64(twice, twice));
      const __m128i bytes = _mm_packus_epi16(_mm_srli_epi16(first, 4), _mm_srli_epi16(second, 4));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
      out += UPSCALE_BLOCK;
    }
    for (int c = 0; c <= w; c++) edge[c] = _mm_add_epi16(edge[c], down[c]);
    row += dw;
  }
}
#else
// The same in plain integers: three 16-bit lanes of one 64-bit word. All
// values stay in 0..4080, so the lanes never borrow from each other.
inline int64_t unpack16(uint32_t p) {
  return static_cast<int64_t>(p & 0xFF) << 4 | static_cast<int64_t>((p >> 8) & 0xFF) << 20 |
         static_cast<int64_t>((p >> 16) & 0xFF) << 36;
}
inline uint32_t pack16(int64_t v) {
  const uint64_t u = static_cast<uint64_t>(v);
  return static_cast<uint32_t>((u >> 4) & 0xFF) | static_cast<uint32_t>((u >> 12) & 0xFF00) |
         static_cast<uint32_t>((u >> 20) & 0xFF0000);
}

void upscale_rows(const uint32_t* top, const uint32_t* bottom, int w, uint32_t* row, int dw) {
  int64_t edge[MAX_WIDTH + 1], down[MAX_WIDTH + 1];
  for (int c = 0; c < w; c++) {
    const int64_t t = unpack16(top[c]);
    edge[c + 1] = t;
    down[c + 1] = (unpack16(bottom[c]) - t) >> 2;
  }
  edge[0] = edge[1];
  down[0] = down[1];
  for (int j = 0; j < UPSCALE_BLOCK; j++) {
    uint32_t* out = row;
    for (int c = 0; c < w; c++) {
      int64_t v = edge[c];
      const int64_t step = (edge[c + 1] - v) >> 2;
      for (int i = 0; i < UPSCALE_BLOCK; i++, v += step) out[i] = pack16(v);
      out += UPSCALE_BLOCK;
    }
    for (int c = 0; c <= w; c++) edge[c] += down[c];
    row += dw;
  }
}
#endif

}  // namespace

void upscale_grid(const PixelBuffer* source, PixelBuffer* destination) {
  if (!source || !destination || !source->pixels || !destination->pixels) return;
  const int w = std::min(source->width, destination->width / UPSCALE_BLOCK);
  const int h = std::min(source->height, destination->height / UPSCALE_BLOCK);
  if (w < 1 || h < 1) return;
  // The next row never passes row 39, nor (for a shorter source) its last row.
  const int last_row = std::min(UPSCALE_LAST_ROW, source->height - 1);
  const int sw = source->width;
  const int dw = destination->width;
  for (int r = 0; r < h; r++) {
    const uint32_t* top = source->pixels + static_cast<int64_t>(r) * sw;
    const uint32_t* bottom = source->pixels + static_cast<int64_t>(std::min(r + 1, last_row)) * sw;
    uint32_t* row = destination->pixels + static_cast<int64_t>(r) * UPSCALE_BLOCK * dw;
    if (w <= MAX_WIDTH) {
      upscale_rows(top, bottom, w, row, dw);
      continue;
    }
    for (int c = 0; c < w; c++) {  // wider than any user: block by block
      const int before = c > 0 ? c - 1 : 0;
      fill_block4(UPSCALE_BLOCK * c, UPSCALE_BLOCK * r, top[before], top[c], bottom[before], bottom[c],
                  destination->pixels, dw);
    }
  }
}
