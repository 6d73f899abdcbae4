/*
 * Checks the 4 x 4 block fill against its weight formula, then the whole-image upscaler against
 * hand-worked pixels and against that same fill. Image owns a pixel vector and shows it through a
 * PixelBuffer, so a test fills a source, calls upscale_grid and reads the destination back. A
 * source cell becomes one 4 x 4 block, blending across from its left neighbour to itself and down
 * from its own row to the next, with border cells repeated at the edges.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "display/output_driver.h"
#include "raytracer/grid_upscale.h"

namespace {

struct Image {
  // The 64 extra pixels lie past the visible image and carry the same fill, so a test can see a
  // write beyond the last row. buffer.pixels points into the vector, so the vector must not be
  // resized, and a copied Image would still draw into the original.
  Image(int w, int h, uint32_t fill = 0) : pixels(static_cast<size_t>(w) * h + 64, fill) {
    buffer.width = w;
    buffer.height = h;
    buffer.pixels = pixels.data();
  }
  uint32_t& at(int x, int y) { return pixels[static_cast<size_t>(y) * buffer.width + x]; }
  std::vector<uint32_t> pixels;
  PixelBuffer buffer{};
};

uint32_t channel(uint32_t p, int k) { return (p >> (8 * k)) & 0xFF; }

TEST(FillBlock4, MatchesTheWeightedMean) {
  struct Case {
    uint32_t tl, tr, bl, br;
  } cases[] = {
      {0x000000, 0xFFFFFF, 0x000000, 0xFFFFFF}, {0xFFFFFF, 0x000000, 0x000000, 0xFFFFFF},
      {0x123456, 0x654321, 0xABCDEF, 0xFEDCBA}, {0xFF00FF, 0x00FF00, 0x7F7F7F, 0x010203},
      {0x010101, 0x020202, 0x030303, 0x040404}, {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF},
  };
  for (const Case& c : cases) {
    // In this 6 x 5 field the block takes columns 1 to 4 and rows 1 to 4, leaving row 0 and
    // columns 0 and 5 as guards.
    std::vector<uint32_t> out(6 * 5, 0xAAAAAAAAu);
    fill_block4(1, 1, c.tl, c.tr, c.bl, c.br, out.data(), 6);
    for (int j = 0; j < 4; j++)
      for (int i = 0; i < 4; i++) {
        const uint32_t p = out[(1 + j) * 6 + 1 + i];
        for (int k = 0; k < 3; k++) {
          // The four weights add up to 16. With tl 0 and tr 255 at i = 1, j = 0 the sum is 1 * 4 *
          // 255 = 1020, and 1020 / 16 truncates to 63.
          const uint32_t sum = (4 - i) * (4 - j) * channel(c.tl, k) + i * (4 - j) * channel(c.tr, k) +
                               (4 - i) * j * channel(c.bl, k) + i * j * channel(c.br, k);
          EXPECT_EQ(channel(p, k), sum / 16) << std::hex << c.tl << " " << c.tr << " at " << i << "," << j;
        }
        // The fourth byte has to be written as zero, not left at the 0xAA it held before.
        EXPECT_EQ(p >> 24, 0u);
      }
    // Nothing outside the block is touched.
    for (int x = 0; x < 6; x++) EXPECT_EQ(out[x], 0xAAAAAAAAu);
    for (int y = 0; y < 5; y++) {
      EXPECT_EQ(out[y * 6], 0xAAAAAAAAu);
      EXPECT_EQ(out[y * 6 + 5], 0xAAAAAAAAu);
    }
  }
}

TEST(UpscaleGrid, UniformSourceGivesUniformImage) {
  Image src(40, 40, pixel_rgb(0x18, 0x10, 0x40));
  Image dst(160, 160, 0xFFFFFFFFu);
  upscale_grid(&src.buffer, &dst.buffer);
  for (int y = 0; y < 160; y++)
    for (int x = 0; x < 160; x++) ASSERT_EQ(dst.at(x, y), pixel_rgb(0x18, 0x10, 0x40)) << x << "," << y;
}

TEST(UpscaleGrid, WhiteColumnBlendsIntoNeighbours) {
  Image src(40, 40);
  for (int y = 0; y < 40; y++) src.at(1, y) = pixel_rgb(255, 255, 255);
  Image dst(160, 160);
  upscale_grid(&src.buffer, &dst.buffer);
  // Cell 1 covers x 4 to 7 and rises from black cell 0; cell 2 covers x 8 to 11 and falls from
  // white back to black.
  const uint32_t expected[12] = {0, 0, 0, 0, 0, 63, 127, 191, 255, 191, 127, 63};
  for (int y = 0; y < 160; y++)
    for (int x = 0; x < 12; x++)
      for (int k = 0; k < 3; k++) ASSERT_EQ(channel(dst.at(x, y), k), expected[x]) << x << "," << y;
  for (int x = 12; x < 160; x++) EXPECT_EQ(dst.at(x, 0), 0u);
}

TEST(UpscaleGrid, RowsBlendDownAndTheLastRowRepeats) {
  Image src(40, 40);
  for (int x = 0; x < 40; x++) {
    src.at(x, 0) = pixel_rgb(0, 0, 0);
    src.at(x, 1) = pixel_rgb(0, 200, 0);
    src.at(x, 39) = pixel_rgb(0, 0, 240);
  }
  Image dst(160, 160);
  upscale_grid(&src.buffer, &dst.buffer);
  // Row 0 blends toward the 200 in row 1 by quarters: j * 200 / 4.
  const uint32_t down[4] = {0, 50, 100, 150};
  for (int j = 0; j < 4; j++) EXPECT_EQ(channel(dst.at(9, j), 1), down[j]);
  for (int j = 156; j < 160; j++) EXPECT_EQ(dst.at(9, j), pixel_rgb(0, 0, 240));
  // Row 38 blends toward row 39.
  EXPECT_EQ(channel(dst.at(9, 154), 2), 120u);
}

TEST(UpscaleGrid, WideSourceAndSmallDestination) {
  // 80 x 40 into 320 x 160, as the second raytracing part does.
  Image src(80, 40);
  src.at(79, 39) = pixel_rgb(255, 255, 255);
  Image dst(320, 160);
  upscale_grid(&src.buffer, &dst.buffer);
  // Cell 79 blends in from black cell 78, so its last column carries weight 3 of 4: 255 * 3 / 4
  // truncates to 191. Its first column is still wholly cell 78.
  EXPECT_EQ(dst.at(319, 159), pixel_rgb(191, 191, 191));
  EXPECT_EQ(dst.at(316, 156), 0u);
  // A destination too small for the source takes whole blocks only.
  Image tight(10, 6, 0x11111111u);
  Image white(40, 40, pixel_rgb(255, 255, 255));
  upscale_grid(&white.buffer, &tight.buffer);
  for (int y = 0; y < 6; y++)
    for (int x = 0; x < 10; x++) EXPECT_EQ(tight.at(x, y), (x < 8 && y < 4) ? pixel_rgb(255, 255, 255) : 0x11111111u);
  for (size_t i = 60; i < tight.pixels.size(); i++) EXPECT_EQ(tight.pixels[i], 0x11111111u);
}

}  // namespace

namespace {

TEST(UpscaleGrid, EqualsBlockByBlockFill) {
  // Pseudo-random sources of both users' sizes against fill_block4 itself.
  struct Case {
    int w, h;
    uint32_t seed;
  } cases[] = {{40, 40, 1}, {80, 40, 7}, {40, 40, 12345}, {7, 3, 99}};
  for (const Case& c : cases) {
    Image src(c.w, c.h);
    uint32_t x = c.seed;
    for (int i = 0; i < c.w * c.h; i++) {
      x = x * 1664525u + 1013904223u;
      src.pixels[i] = x;  // the fourth byte must not matter
    }
    // Both images start at zero, guard pixels included, so comparing the whole vectors also
    // catches a write past the end.
    Image fast(4 * c.w, 4 * c.h), plain(4 * c.w, 4 * c.h);
    upscale_grid(&src.buffer, &fast.buffer);
    // Row 39 is the last one used as a lower neighbour; a shorter source stops at its own last
    // row, which is 2 for the 7 x 3 case.
    const int last = std::min(39, c.h - 1);
    for (int r = 0; r < c.h; r++)
      for (int col = 0; col < c.w; col++) {
        const int before = col > 0 ? col - 1 : 0;
        const int next = std::min(r + 1, last);
        fill_block4(4 * col, 4 * r, src.at(before, r), src.at(col, r), src.at(before, next), src.at(col, next),
                    plain.pixels.data(), 4 * c.w);
      }
    EXPECT_EQ(fast.pixels, plain.pixels) << c.w << "x" << c.h << " seed " << c.seed;
  }
}

}  // namespace
