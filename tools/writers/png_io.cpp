// PNG through libpng's simplified API, pixels as bytes r, g, b, a.
#include "tools/writers/png_io.h"

#include <png.h>

#include <cstring>

#include "services/file.h"
#include "tools/writers/atomic_file.h"

namespace {

bool write_png(const std::string& path, int width, int height, const void* pixels, uint32_t format) {
  if (width <= 0 || height <= 0 || !pixels) return false;
  png_image image;
  memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = format;
  // libpng's own file writer removes the path when it fails, whatever the
  // path was; through a temporary the old file stays.
  AtomicFile file;
  if (!atomic_begin(&file, path, nullptr)) return false;
  const bool ok = png_image_write_to_stdio(&image, file.stream, 0, pixels, 0, nullptr) != 0;
  png_image_free(&image);
  if (!ok) {
    atomic_abandon(&file);
    return false;
  }
  return atomic_commit(&file, nullptr);
}

}  // namespace

bool png_write_rgba(const std::string& path, int width, int height, const uint32_t* pixels) {
  return write_png(path, width, height, pixels, PNG_FORMAT_RGBA);
}

bool png_write_rgb(const std::string& path, int width, int height, const uint32_t* pixels) {
  if (width <= 0 || height <= 0 || !pixels) return false;
  const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
  std::vector<uint8_t> rgb(3 * n);
  for (size_t i = 0; i < n; ++i) {
    rgb[3 * i] = static_cast<uint8_t>(pixels[i]);
    rgb[3 * i + 1] = static_cast<uint8_t>(pixels[i] >> 8);
    rgb[3 * i + 2] = static_cast<uint8_t>(pixels[i] >> 16);
  }
  return write_png(path, width, height, rgb.data(), PNG_FORMAT_RGB);
}

bool png_read_rgba(const std::string& path, int* width, int* height, std::vector<uint32_t>* pixels,
                   std::string* error) {
  png_image image;
  memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  // Only a regular file is opened: a FIFO in its place would block.
  FILE* stream = open_regular_file(path.c_str());
  auto fail = [&](const std::string& what) {
    if (error) *error = path + ": " + what;
    png_image_free(&image);
    if (stream) fclose(stream);
    return false;
  };
  if (!stream) return fail("not a readable file");
  if (!png_image_begin_read_from_stdio(&image, stream)) return fail(image.message);
  // Larger images are not pictures of this show; this also keeps the pixel
  // count inside an int.
  if (image.width == 0 || image.height == 0 || image.width > 16384 || image.height > 16384)
    return fail("unsupported image size");
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint32_t> out(static_cast<size_t>(image.width) * image.height);
  if (!png_image_finish_read(&image, nullptr, out.data(), 0, nullptr)) return fail(image.message);
  *width = static_cast<int>(image.width);
  *height = static_cast<int>(image.height);
  *pixels = std::move(out);
  png_image_free(&image);
  fclose(stream);
  return true;
}
