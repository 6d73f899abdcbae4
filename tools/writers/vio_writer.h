// Writes ".vio" pictures: the header and whichever blocks the image carries
// (a block is written when its flag is set; its vector must then hold n
// elements, n = width * height). Used by the tools, the content builder and
// tests for fixtures.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct VioImage {
  int32_t width = 0;
  int32_t height = 0;
  uint32_t flags = 0;             // PICTURE_* bits of services/picture.h
  std::vector<uint8_t> palette;   // 768 bytes (PICTURE_PALETTE)
  std::vector<uint8_t> indices;   // n (PICTURE_PALETTE)
  std::vector<uint16_t> pixels16; // n (PICTURE_PIXELS16)
  std::vector<uint8_t> rgb;       // 3n (PICTURE_RGB)
  std::vector<uint32_t> rgba;     // n, bytes r, g, b, a (PICTURE_RGBA)
  std::vector<uint32_t> words;    // n (PICTURE_WORDS), written big-endian
};

// The file's bytes; blocks in file order (palette, 16-bit, 3-byte, 32-bit,
// words). A block whose vector is shorter than it should be is padded with 0.
std::vector<uint8_t> vio_encode(const VioImage& image);
// Writes the file (atomic_file.h: the old file stays on failure); false on
// failure.
bool vio_write_file(const VioImage& image, const std::string& path);
