/*
 * Writers put a text or an encoded picture on disk through write_bytes, which makes missing parent
 * folders and throws when the write fails. The builders return a VioImage in memory holding one
 * kind of pixel data, with flags naming it, ready for write_picture.
 */
#include "tests/support/scratch.h"

#include "services/picture.h"

void write_text(const std::string& path, const std::string& text) {
  write_bytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

void write_picture(const std::string& path, const VioImage& image) { write_bytes(path, vio_encode(image)); }

VioImage rgba_picture(int width, int height, PixelFunction colour) {
  VioImage image;
  image.width = width;
  image.height = height;
  image.flags = PICTURE_RGBA;
  image.rgba.resize(size_t(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) image.rgba[size_t(y) * width + x] = colour(x, y);
  return image;
}

VioImage solid_picture(int width, int height, uint32_t colour) {
  VioImage image;
  image.width = width;
  image.height = height;
  image.flags = PICTURE_RGBA;
  image.rgba.assign(size_t(width) * height, colour);
  return image;
}

VioImage index_picture(int width, int height, const std::vector<uint8_t>& indices) {
  VioImage image;
  image.width = width;
  image.height = height;
  image.flags = PICTURE_PALETTE;
  image.palette.resize(768);
  // Entry i is the grey (i, i, i), so index 200 reads bytes 600 to 602, all 200.
  for (int i = 0; i < 256; ++i) image.palette[3 * i] = image.palette[3 * i + 1] = image.palette[3 * i + 2] = uint8_t(i);
  image.indices = indices;
  // Pads a short list with 0 and cuts a long one.
  image.indices.resize(size_t(width) * height);
  return image;
}
