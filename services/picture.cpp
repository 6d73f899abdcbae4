// ".vio" picture loader.
#include "services/picture.h"

#include <bit>
#include <cstdio>

#include "services/alloc.h"
#include "services/file.h"

// The word block is turned round in place, which assumes a little-endian
// machine (as the 16-bit block's "copied as stored" does).
static_assert(std::endian::native == std::endian::little);

namespace {

constexpr int64_t PALETTE_BYTES = 768;

// A block of count elements of element_size bytes copied from the file, or
// null when it cannot be allocated. A short file leaves the block's tail zero;
// *copied (if given) is the number of elements the file held.
void* read_block(MemFile* file, const char* path, int64_t count, int32_t element_size, int32_t* copied = nullptr) {
  void* block = data_alloc(static_cast<size_t>(count * element_size), path);
  const int32_t n = block ? data_read(block, element_size, static_cast<int32_t>(count), file) : 0;
  if (copied) *copied = n;
  return block;
}

bool read_blocks(Picture* picture, MemFile* file, const char* path) {
  if (picture->width < 0 || picture->height < 0) return false;
  // No picture of the show comes near this; a header asking for more is
  // refused before anything is allocated.
  if (picture->width > PICTURE_MAX_SIDE || picture->height > PICTURE_MAX_SIDE) {
    printf("%s: %d x %d pixels, larger than %d a side\n", path, static_cast<int>(picture->width),
           static_cast<int>(picture->height), static_cast<int>(PICTURE_MAX_SIDE));
    return false;
  }
  const int64_t n = static_cast<int64_t>(picture->width) * picture->height;
  // Blocks that the counted allocator could never hold together (it counts
  // at most INT32_MAX live bytes) fail before the first one is taken.
  const int64_t total = picture_blocks_bytes(picture->flags, picture->width, picture->height);
  if (total > INT32_MAX) {
    data_report_no_memory(path, total);
    return false;
  }
  // Blocks in file order, which is not the order of their bits.
  if (picture->flags & PICTURE_PALETTE) {
    picture->palette = static_cast<uint8_t*>(read_block(file, path, PALETTE_BYTES, 1));
    if (!picture->palette) return false;
    picture->indices = static_cast<uint8_t*>(read_block(file, path, n, 1));
    if (!picture->indices) return false;
  }
  if (picture->flags & PICTURE_PIXELS16) {
    picture->pixels16 = static_cast<uint16_t*>(read_block(file, path, n, 2));
    if (!picture->pixels16) return false;
  }
  if (picture->flags & PICTURE_RGB) {
    picture->rgb = static_cast<uint8_t*>(read_block(file, path, n, 3));
    if (!picture->rgb) return false;
  }
  if (picture->flags & PICTURE_RGBA) {
    picture->rgba = static_cast<uint32_t*>(read_block(file, path, n, 4));
    if (!picture->rgba) return false;
  }
  if (picture->flags & PICTURE_WORDS) {
    int32_t copied = 0;
    picture->words = static_cast<uint32_t*>(read_block(file, path, n, 4, &copied));
    if (!picture->words) return false;
    // Stored big-endian: the values read are turned round in place; those
    // past the end of a short file stay 0 (and untouched, so a short file
    // costs no more than its own size).
    for (int32_t i = 0; i < copied; ++i) picture->words[i] = __builtin_bswap32(picture->words[i]);
  }
  return true;
}

}  // namespace

Picture* picture_load(const char* path) {
  MemFile* file = data_open(path, "rb");
  if (!file) return nullptr;
  Picture* picture = nullptr;
  if (data_read_u32_be(file) == PICTURE_MAGIC && data_read_u16_be(file) == PICTURE_VERSION) {
    picture = static_cast<Picture*>(data_alloc(sizeof(Picture), path));
    if (picture) {
      picture->width = static_cast<int32_t>(data_read_u32_be(file));
      picture->height = static_cast<int32_t>(data_read_u32_be(file));
      picture->flags = data_read_u32_be(file);
      // A size that cannot be held or a block that cannot be had fails the
      // whole load; nothing taken stays allocated.
      if (!read_blocks(picture, file, path)) {
        picture_free(picture);
        picture = nullptr;
      }
    }
  }
  data_close(file);
  return picture;
}

int64_t picture_blocks_bytes(uint32_t flags, int32_t width, int32_t height) {
  const int64_t n = width > 0 && height > 0 ? static_cast<int64_t>(width) * height : 0;
  int64_t total = 0;
  if (flags & PICTURE_PALETTE) total += PALETTE_BYTES + n;
  if (flags & PICTURE_PIXELS16) total += 2 * n;
  if (flags & PICTURE_RGB) total += 3 * n;
  if (flags & PICTURE_RGBA) total += 4 * n;
  if (flags & PICTURE_WORDS) total += 4 * n;
  return total;
}

void picture_free(Picture* picture) {
  if (!picture) return;
  counted_free(picture->palette);
  counted_free(picture->indices);
  counted_free(picture->pixels16);
  counted_free(picture->rgb);
  counted_free(picture->rgba);
  counted_free(picture->words);
  counted_free(picture);
}
