// PNG in and out through libpng, with pixels in the show's layout (bytes
// r, g, b, a in memory). For the picture converter, the capture tool, golden
// frames and for looking at generated art.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Writes an RGB PNG (the fourth byte is dropped) of width x height pixels.
bool png_write_rgb(const std::string& path, int width, int height, const uint32_t* pixels);
// The same image as png_write_rgb in the fewest bytes this libpng makes:
// every colour type that holds it losslessly (a palette of the fewest bits
// when the image has at most 256 colours, else RGB), each of the five
// filters and the adaptive choice, three deflate strategies at level 9; the
// smallest encoding wins. Slow (tens of encodings); for files kept in the
// repository, such as golden frames.
std::vector<uint8_t> png_encode_rgb_smallest(int width, int height, const uint32_t* pixels);
bool png_write_rgb_smallest(const std::string& path, int width, int height, const uint32_t* pixels);
// Writes an RGBA PNG keeping the fourth byte as alpha.
bool png_write_rgba(const std::string& path, int width, int height, const uint32_t* pixels);
// Reads any PNG as 8-bit RGBA; false with a message in *error on failure.
bool png_read_rgba(const std::string& path, int* width, int* height, std::vector<uint32_t>* pixels,
                   std::string* error);
