// ".vio" writer: header and blocks in the loader's order.
#include "tools/writers/vio_writer.h"

#include <cstdio>

#include "services/picture.h"
#include "tools/writers/atomic_file.h"

namespace {

void put_u16_be(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

void put_u32_be(std::vector<uint8_t>& out, uint32_t v) {
  // The shift is signed so that the loop can end by falling below 0; the highest byte goes out
  // first.
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// count elements of the vector (0 past its end), each as bytes(element).
template <typename T, typename Put>
void put_block(std::vector<uint8_t>& out, const std::vector<T>& block, size_t count, Put put) {
  // The count decides, not the vector: a longer one is cut, so the block has the length the header
  // implies.
  for (size_t i = 0; i < count; ++i) put(out, i < block.size() ? block[i] : T{});
}

}  // namespace

std::vector<uint8_t> vio_encode(const VioImage& image) {
  std::vector<uint8_t> out;
  put_u32_be(out, PICTURE_MAGIC);
  put_u16_be(out, PICTURE_VERSION);
  // A negative size keeps its bit pattern: -1 is written as 0xFFFFFFFF.
  put_u32_be(out, static_cast<uint32_t>(image.width));
  put_u32_be(out, static_cast<uint32_t>(image.height));
  put_u32_be(out, image.flags);
  // A header with a negative size (a test fixture) gets no pixel data.
  const size_t n = image.width > 0 && image.height > 0
                       ? static_cast<size_t>(image.width) * static_cast<size_t>(image.height)
                       : 0;
  auto put_byte = [](std::vector<uint8_t>& o, uint8_t v) { o.push_back(v); };
  // The flags are tested independently, so an image may carry several blocks, and their order here
  // is the file's. The palette takes its 768 bytes even when n is 0.
  if (image.flags & PICTURE_PALETTE) {
    put_block(out, image.palette, 768, put_byte);
    put_block(out, image.indices, n, put_byte);
  }
  if (image.flags & PICTURE_PIXELS16)
    put_block(out, image.pixels16, n, [](std::vector<uint8_t>& o, uint16_t v) {
      // Low byte first, unlike the header: 0x1234 is written as 34 12.
      o.push_back(static_cast<uint8_t>(v));
      o.push_back(static_cast<uint8_t>(v >> 8));
    });
  if (image.flags & PICTURE_RGB) put_block(out, image.rgb, 3 * n, put_byte);
  if (image.flags & PICTURE_RGBA)
    put_block(out, image.rgba, n, [](std::vector<uint8_t>& o, uint32_t v) {
      // The lowest byte, red, goes first whatever the machine's byte order: 0x44332211 becomes 11
      // 22 33 44.
      for (int shift = 0; shift < 32; shift += 8) o.push_back(static_cast<uint8_t>(v >> shift));
    });
  // These are 32-bit values too, but with the highest byte first, so they cannot share the RGBA
  // writer.
  if (image.flags & PICTURE_WORDS) put_block(out, image.words, n, put_u32_be);
  return out;
}

bool vio_write_file(const VioImage& image, const std::string& path) {
  const std::vector<uint8_t> bytes = vio_encode(image);
  return atomic_write(path, bytes.data(), bytes.size(), nullptr);
}
