// 4x4 bilinear blocks in 8.8 fixed point. Every step is a whole multiple of
// 1/4 of the span it covers, so the running sums equal the exact weighted
// means and no multiplication is needed per pixel.
#include "raytracer/grid_upscale.h"

#include <algorithm>

#include "display/output_driver.h"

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

void upscale_grid(const PixelBuffer* source, PixelBuffer* destination) {
  if (!source || !destination || !source->pixels || !destination->pixels) return;
  const int w = std::min(source->width, destination->width / UPSCALE_BLOCK);
  const int h = std::min(source->height, destination->height / UPSCALE_BLOCK);
  if (w < 1 || h < 1) return;
  // The next row never passes row 39, nor (for a shorter source) its last row.
  const int last_row = std::min(UPSCALE_LAST_ROW, source->height - 1);
  const int sw = source->width;
  for (int r = 0; r < h; r++) {
    const uint32_t* top = source->pixels + static_cast<int64_t>(r) * sw;
    const uint32_t* bottom = source->pixels + static_cast<int64_t>(std::min(r + 1, last_row)) * sw;
    for (int c = 0; c < w; c++) {
      const int before = c > 0 ? c - 1 : 0;
      fill_block4(UPSCALE_BLOCK * c, UPSCALE_BLOCK * r, top[before], top[c], bottom[before], bottom[c],
                  destination->pixels, destination->width);
    }
  }
}
