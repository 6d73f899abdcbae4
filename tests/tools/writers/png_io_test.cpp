// The smallest PNG encoding: whatever colour type and bit depth it picks,
// the file decodes to the same pixels, and it is no larger than the plain
// writer's file.
#include "tools/writers/png_io.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"

namespace {

long file_size(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return -1;
  std::fseek(f, 0, SEEK_END);
  long n = std::ftell(f);
  std::fclose(f);
  return n;
}

TEST(PngSmallest, DecodesToTheSamePixelsInTheFewestBits) {
  ScratchDir dir;  // a directory of this run's own: another run's files cannot change it
  // Colours scattered at random, so that a palette of the fewest bits is
  // clearly the smallest where one fits; odd widths, so that packed rows end
  // inside a byte. The fourth byte of the input is not stored.
  struct Case {
    const char* what;
    int width, height, colours;
    int bit_depth, colour_type;  // IHDR bytes 24 and 25: 3 palette, 2 RGB
  } cases[] = {
      {"one colour", 201, 51, 1, 1, 3},        {"two colours", 201, 51, 2, 1, 3},
      {"three colours", 203, 37, 3, 2, 3},     {"sixteen colours", 199, 41, 16, 4, 3},
      {"seventeen colours", 199, 41, 17, 8, 3}, {"256 colours", 257, 64, 256, 8, 3},
      {"257 colours", 257, 64, 257, 8, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint32_t> pixels(size_t(c.width) * c.height);
    uint32_t seed = 12345;
    for (size_t i = 0; i < pixels.size(); ++i) {
      seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5;
      // Every colour at least once, then at random.
      const uint32_t k = i < size_t(c.colours) ? uint32_t(i) : seed % uint32_t(c.colours);
      pixels[i] = (k & 255) | (k >> 8) << 8 | 0x5A0000u | 0xAB000000u;
    }
    const std::string path = "smallest.png", plain = "plain.png";
    ASSERT_TRUE(png_write_rgb_smallest(path, c.width, c.height, pixels.data()));
    ASSERT_TRUE(png_write_rgb(plain, c.width, c.height, pixels.data()));
    EXPECT_LE(file_size(path), file_size(plain));

    const std::vector<uint8_t> bytes = png_encode_rgb_smallest(c.width, c.height, pixels.data());
    ASSERT_GT(bytes.size(), 26u);
    EXPECT_EQ(bytes[24], c.bit_depth);
    EXPECT_EQ(bytes[25], c.colour_type);

    int w = 0, h = 0;
    std::vector<uint32_t> back;
    std::string error;
    ASSERT_TRUE(png_read_rgba(path, &w, &h, &back, &error)) << error;
    ASSERT_EQ(w, c.width);
    ASSERT_EQ(h, c.height);
    size_t wrong = 0;
    for (size_t i = 0; i < pixels.size(); ++i) wrong += back[i] != ((pixels[i] & 0xFFFFFFu) | 0xFF000000u);
    EXPECT_EQ(wrong, 0u);
  }
}

TEST(PngSmallest, RefusesWhatItCannotWrite) {
  const uint32_t pixel = 0;
  EXPECT_TRUE(png_encode_rgb_smallest(0, 1, &pixel).empty());
  EXPECT_TRUE(png_encode_rgb_smallest(1, 1, nullptr).empty());
  EXPECT_FALSE(png_write_rgb_smallest("/nonexistent-dir/x.png", 1, 1, &pixel));
}

}  // namespace
