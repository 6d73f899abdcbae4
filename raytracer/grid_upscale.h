// The grid upscaler of the raytracing parts: every source pixel becomes a 4x4
// block blended bilinearly, in 8.8 fixed point, from the previous column to
// its own and from its own row to the next.
#pragma once
#include <cstdint>

struct PixelBuffer;

constexpr int UPSCALE_BLOCK = 4;
// Both users have 40 source rows; the row after the last is the last.
constexpr int UPSCALE_LAST_ROW = 39;

// One 4x4 block with its top-left pixel at (x, y) of pixels (rows of width
// words). The caller keeps the block inside the image.
void fill_block4(int x, int y, uint32_t top_left, uint32_t top_right, uint32_t bottom_left,
                 uint32_t bottom_right, uint32_t* pixels, int width);
// Fills destination with one block per source pixel; blocks that would fall
// outside the destination are left out.
void upscale_grid(const PixelBuffer* source, PixelBuffer* destination);
