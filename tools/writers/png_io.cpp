// PNG through libpng, pixels as bytes r, g, b, a: the simplified API for
// plain reading and writing, the full one for the smallest encoding.
#include "tools/writers/png_io.h"

#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>

#include "services/file.h"
#include "tools/writers/atomic_file.h"

namespace {

// The pixels must be tightly packed in the given format, width * height of them, since no row
// stride is passed on.
bool write_png(const std::string& path, int width, int height, const void* pixels, uint32_t format) {
  if (width <= 0 || height <= 0 || !pixels) return false;
  png_image image;
  // libpng requires the structure to be cleared before use; its internal pointer must be null, or
  // the library would take garbage for a live state.
  memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = format;
  // libpng's own file writer removes the path when it fails, whatever the
  // path was; through a temporary the old file stays.
  AtomicFile file;
  if (!atomic_begin(&file, path, nullptr)) return false;
  // The first 0 asks for no conversion to 8 bits, the second for rows without gaps; the null is
  // the colour map, which these formats do not have.
  const bool ok = png_image_write_to_stdio(&image, file.stream, 0, pixels, 0, nullptr) != 0;
  png_image_free(&image);
  if (!ok) {
    atomic_abandon(&file);
    return false;
  }
  return atomic_commit(&file, nullptr);
}

}  // namespace

// The array goes to libpng as raw bytes, so each pixel must hold r, g, b, a in memory order;
// nothing is converted here.
bool png_write_rgba(const std::string& path, int width, int height, const uint32_t* pixels) {
  return write_png(path, width, height, pixels, PNG_FORMAT_RGBA);
}

bool png_write_rgb(const std::string& path, int width, int height, const uint32_t* pixels) {
  // Tested before write_png does the same, because the size computation and the loop below already
  // depend on it: a negative width cast to size_t would ask for an enormous buffer.
  if (width <= 0 || height <= 0 || !pixels) return false;
  const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
  std::vector<uint8_t> rgb(3 * n);
  for (size_t i = 0; i < n; ++i) {
    // The lowest byte is red: 0x80332211 gives 0x11, 0x22, 0x33, and the 0x80 is dropped.
    rgb[3 * i] = static_cast<uint8_t>(pixels[i]);
    rgb[3 * i + 1] = static_cast<uint8_t>(pixels[i] >> 8);
    rgb[3 * i + 2] = static_cast<uint8_t>(pixels[i] >> 16);
  }
  return write_png(path, width, height, rgb.data(), PNG_FORMAT_RGB);
}

// The three results are assigned only after the whole image has been decoded, so a failed read
// leaves the caller's values alone.
bool png_read_rgba(const std::string& path, int* width, int* height, std::vector<uint32_t>* pixels,
                   std::string* error) {
  png_image image;
  memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  // Only a regular file is opened: a FIFO in its place would block.
  FILE* stream = open_regular_file(path.c_str());
  // The single way out on failure. The message is already copied into a string when the image is
  // freed, which matters because callers pass image.message. Freeing is valid even before reading
  // has begun, since the structure was zeroed.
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
  // Set between the two read calls: the first fills in the file's own format, and changing it here
  // makes the second convert every kind of PNG to four bytes a pixel.
  image.format = PNG_FORMAT_RGBA;
  // The size limit above bounds this at 16384 * 16384 = 268435456 pixels, 1 GiB.
  std::vector<uint32_t> out(static_cast<size_t>(image.width) * image.height);
  if (!png_image_finish_read(&image, nullptr, out.data(), 0, nullptr)) return fail(image.message);
  *width = static_cast<int>(image.width);
  *height = static_cast<int>(image.height);
  *pixels = std::move(out);
  png_image_free(&image);
  fclose(stream);
  return true;
}

namespace {

struct Encoding {
  int colour_type;  // PNG_COLOR_TYPE_RGB or PNG_COLOR_TYPE_PALETTE
  int bit_depth;
  int filters;      // PNG_FILTER_* mask
  int strategy;     // zlib strategy
};

// libpng calls this with each piece of output; the pointer it hands back is the vector that encode
// registered with png_set_write_fn.
void append_bytes(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

// Memory needs no flushing, but a null here would make libpng fall back on its default, which
// treats the vector as a FILE.
void no_flush(png_structp) {}

// rows: packed scanlines in the encoding's own layout. Empty on failure.
std::vector<uint8_t> encode(int width, int height, const Encoding& e, const std::vector<png_color>& palette,
                            const std::vector<uint8_t>& rows, size_t row_bytes) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return out;
  png_infop info = png_create_info_struct(png);
  // With no error handlers given, libpng reports an error by jumping back to this setjmp, which
  // then returns nonzero. Partial output is dropped, so callers can take an empty vector as the
  // sign of failure.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return {};
  }
  png_set_write_fn(png, &out, append_bytes, no_flush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), e.bit_depth,
               e.colour_type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (e.colour_type == PNG_COLOR_TYPE_PALETTE)
    png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
  // Filters and zlib settings must be in place before the first row is written, since the
  // compressed stream is started with them.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, e.filters);
  png_set_compression_level(png, 9);
  png_set_compression_mem_level(png, 9);
  png_set_compression_strategy(png, e.strategy);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y)
    png_write_row(png, const_cast<png_bytep>(rows.data() + static_cast<size_t>(y) * row_bytes));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

}  // namespace

// Prepares the image as RGB and, if possible, as packed palette indices, then encodes it 18 times
// per layout (six filter choices by three strategies): 18 or 36 runs. The result is empty for bad
// arguments or when no run succeeds.
std::vector<uint8_t> png_encode_rgb_smallest(int width, int height, const uint32_t* pixels) {
  if (width <= 0 || height <= 0 || !pixels) return {};
  const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
  const size_t w = static_cast<size_t>(width);

  std::vector<uint8_t> rgb(3 * n);
  for (size_t i = 0; i < n; ++i) {
    rgb[3 * i] = static_cast<uint8_t>(pixels[i]);
    rgb[3 * i + 1] = static_cast<uint8_t>(pixels[i] >> 8);
    rgb[3 * i + 2] = static_cast<uint8_t>(pixels[i] >> 16);
  }

  // The palette in order of first appearance, when there are at most 256 colours.
  std::vector<png_color> palette;
  std::vector<uint8_t> index(n);
  bool paletted = true;
  {
    std::vector<uint32_t> colours;
    for (size_t i = 0; i < n && paletted; ++i) {
      // Colours are compared without the fourth byte, so pixels that differ only there share one
      // palette entry.
      const uint32_t c = pixels[i] & 0xFFFFFF;
      size_t k = 0;
      while (k < colours.size() && colours[k] != c) ++k;
      if (k == colours.size()) {
        // The 257th distinct colour ends the attempt. The palette and indices are then incomplete,
        // but the code below uses them only while paletted is true.
        if (colours.size() == 256) {
          paletted = false;
          break;
        }
        colours.push_back(c);
        palette.push_back({static_cast<png_byte>(c), static_cast<png_byte>(c >> 8), static_cast<png_byte>(c >> 16)});
      }
      index[i] = static_cast<uint8_t>(k);
    }
  }
  int depth = 8;
  // PNG allows 1, 2, 4 or 8 bits an index: 3 colours need 2 bits, 5 need 4, and 17 already need 8.
  if (paletted) depth = palette.size() <= 2 ? 1 : palette.size() <= 4 ? 2 : palette.size() <= 16 ? 4 : 8;
  // Each row starts on a byte boundary, so the width in bits is rounded up: 10 pixels of 1 bit
  // take (10 + 7) / 8 = 2 bytes.
  const size_t palette_row = (w * static_cast<size_t>(depth) + 7) / 8;
  std::vector<uint8_t> packed;
  if (paletted) {
    packed.assign(palette_row * static_cast<size_t>(height), 0);
    for (size_t y = 0; y < static_cast<size_t>(height); ++y)
      for (size_t x = 0; x < w; ++x) {
        const size_t bit = x * static_cast<size_t>(depth);
        // The leftmost pixel goes into the highest bits. At depth 2, pixel 5 starts at bit 10:
        // byte 1, shifted left by 8 - 2 - 2 = 4. The OR relies on the zeros set by assign.
        packed[y * palette_row + bit / 8] |=
            static_cast<uint8_t>(index[y * w + x] << (8 - depth - static_cast<int>(bit % 8)));
      }
  }

  const int filter_sets[] = {PNG_FILTER_NONE, PNG_FILTER_SUB,   PNG_FILTER_UP,
                             PNG_FILTER_AVG,  PNG_FILTER_PAETH, PNG_ALL_FILTERS};
  const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_RLE};
  std::vector<uint8_t> best;
  for (int type : {PNG_COLOR_TYPE_PALETTE, PNG_COLOR_TYPE_RGB}) {
    if (type == PNG_COLOR_TYPE_PALETTE && !paletted) continue;
    for (int filters : filter_sets)
      for (int strategy : strategies) {
        const Encoding e = {type, type == PNG_COLOR_TYPE_PALETTE ? depth : 8, filters, strategy};
        std::vector<uint8_t> bytes = type == PNG_COLOR_TYPE_PALETTE
                                         ? encode(width, height, e, palette, packed, palette_row)
                                         : encode(width, height, e, palette, rgb, 3 * w);
        // Failed runs are empty and skipped. Only a strictly smaller result replaces the best, so
        // on a tie the earlier one stays, and the palette is tried before RGB.
        if (!bytes.empty() && (best.empty() || bytes.size() < best.size())) best = std::move(bytes);
      }
  }
  return best;
}

bool png_write_rgb_smallest(const std::string& path, int width, int height, const uint32_t* pixels) {
  const std::vector<uint8_t> bytes = png_encode_rgb_smallest(width, height, pixels);
  // Checked before the file is opened, since opening truncates it.
  if (bytes.empty()) return false;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose comes first in the condition so that the file is closed even after a short write; it
  // also reports errors in data that was still buffered.
  return std::fclose(f) == 0 && ok;
}
