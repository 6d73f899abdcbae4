// Loads ".vio" pictures: a big-endian header (magic "VIO\0", version 288,
// width, height, flags) followed by up to five pixel blocks, each present when
// its flag bit is set. Parts mostly use the 32-bit rgba block.
#pragma once
#include <cstdint>

constexpr uint32_t PICTURE_MAGIC = 0x56494F00;  // "VIO\0"
constexpr uint16_t PICTURE_VERSION = 288;       // 0x0120
constexpr uint32_t PICTURE_PALETTE = 0x01;      // 768-byte palette + n indices
constexpr uint32_t PICTURE_RGB = 0x02;          // n 3-byte pixels
constexpr uint32_t PICTURE_RGBA = 0x04;         // n 32-bit pixels, bytes r, g, b, a
constexpr uint32_t PICTURE_WORDS = 0x10;        // n big-endian 32-bit values
constexpr uint32_t PICTURE_PIXELS16 = 0x40;     // n little-endian 16-bit pixels
constexpr int32_t PICTURE_MAX_SIDE = 16384;     // wider or taller pictures are refused

struct Picture {
  int32_t width;
  int32_t height;
  uint32_t flags;
  uint8_t* palette;    // 768 bytes or null
  uint8_t* indices;    // n bytes or null
  uint16_t* pixels16;  // n or null
  uint8_t* rgb;        // 3n or null
  uint32_t* rgba;      // n or null; same layout as PixelBuffer pixels
  uint32_t* words;     // n or null
};

// Null if the file is missing, has a wrong magic or version, a side above
// PICTURE_MAX_SIDE, or a block cannot be had (then nothing stays allocated;
// the last two print a line naming the file and the cause). A short file
// leaves zeros.
Picture* picture_load(const char* path);
// The bytes that the blocks named by flags take for a width x height picture
// (0 pixels for a negative side): what follows the 18-byte header in a whole file.
int64_t picture_blocks_bytes(uint32_t flags, int32_t width, int32_t height);
constexpr int32_t PICTURE_HEADER_BYTES = 18;
// Releases every block and the record; null is ignored.
void picture_free(Picture* picture);
