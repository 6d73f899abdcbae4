// PNG in and out through libpng, with pixels in the show's layout (bytes
// r, g, b, a in memory). For the picture converter, the capture tool, golden
// frames and for looking at generated art.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Writes an RGB PNG (the fourth byte is dropped) of width x height pixels.
bool png_write_rgb(const std::string& path, int width, int height, const uint32_t* pixels);
// Writes an RGBA PNG keeping the fourth byte as alpha.
bool png_write_rgba(const std::string& path, int width, int height, const uint32_t* pixels);
// Reads any PNG as 8-bit RGBA; false with a message in *error on failure.
bool png_read_rgba(const std::string& path, int* width, int* height, std::vector<uint32_t>* pixels,
                   std::string* error);
