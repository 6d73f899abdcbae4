// Files for fixtures made in code, in a scratch working directory
// (scratch_dir.h) that holds the parts' relative "data/..." paths: writers of
// texts and pictures, and small picture builders. Shared by the part suites,
// the frame benchmarks and the frame viewer; it does not use GoogleTest.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"
#include "tools/writers/vio_writer.h"

// Files relative to the working directory, parent directories made.
void write_text(const std::string& path, const std::string& text);
void write_picture(const std::string& path, const VioImage& image);

// Pictures: rgba with pixel (x, y) = colour(x, y); one colour; a palette
// picture with the given indices (row by row, missing ones 0) and a grey
// palette.
using PixelFunction = uint32_t (*)(int x, int y);
VioImage rgba_picture(int width, int height, PixelFunction colour);
VioImage solid_picture(int width, int height, uint32_t colour);
VioImage index_picture(int width, int height, const std::vector<uint8_t>& indices);
