// ".vio" picture loader.
#include "services/picture.h"

#include "services/alloc.h"
#include "services/file.h"

namespace {

// A block of count elements of element_size bytes copied from the file, or
// null when it cannot be allocated (or its size does not fit 32 bits). A
// short file leaves the block's tail zero.
void* read_block(MemFile* file, int64_t count, int32_t element_size) {
  if (count * element_size > INT32_MAX) return nullptr;
  void* block = counted_alloc(static_cast<size_t>(count * element_size));
  if (block) data_read(block, element_size, static_cast<int32_t>(count), file);
  return block;
}

bool read_blocks(Picture* picture, MemFile* file) {
  if (picture->width < 0 || picture->height < 0) return false;
  const int64_t n = static_cast<int64_t>(picture->width) * picture->height;
  if (n > INT32_MAX) return false;
  // Blocks in file order, which is not the order of their bits.
  if (picture->flags & PICTURE_PALETTE) {
    picture->palette = static_cast<uint8_t*>(read_block(file, 768, 1));
    if (!picture->palette) return false;
    picture->indices = static_cast<uint8_t*>(read_block(file, n, 1));
    if (!picture->indices) return false;
  }
  if (picture->flags & PICTURE_PIXELS16) {
    picture->pixels16 = static_cast<uint16_t*>(read_block(file, n, 2));
    if (!picture->pixels16) return false;
  }
  if (picture->flags & PICTURE_RGB) {
    picture->rgb = static_cast<uint8_t*>(read_block(file, n, 3));
    if (!picture->rgb) return false;
  }
  if (picture->flags & PICTURE_RGBA) {
    picture->rgba = static_cast<uint32_t*>(read_block(file, n, 4));
    if (!picture->rgba) return false;
  }
  if (picture->flags & PICTURE_WORDS) {
    if (n * 4 > INT32_MAX) return false;
    picture->words = static_cast<uint32_t*>(counted_alloc(static_cast<size_t>(n) * 4));
    if (!picture->words) return false;
    // Big-endian values, one at a time; past the end of the file they stay 0.
    const int64_t left = file->position < file->size ? (file->size - file->position) / 4 : 0;
    const int64_t present = n < left ? n : left;
    for (int64_t i = 0; i < present; ++i) picture->words[i] = data_read_u32_be(file);
  }
  return true;
}

}  // namespace

Picture* picture_load(const char* path) {
  MemFile* file = data_open(path, "rb");
  if (!file) return nullptr;
  Picture* picture = nullptr;
  if (data_read_u32_be(file) == PICTURE_MAGIC && data_read_u16_be(file) == PICTURE_VERSION) {
    picture = static_cast<Picture*>(counted_alloc(sizeof(Picture)));
    if (picture) {
      picture->width = static_cast<int32_t>(data_read_u32_be(file));
      picture->height = static_cast<int32_t>(data_read_u32_be(file));
      picture->flags = data_read_u32_be(file);
      // A size that cannot be held or a block that cannot be had fails the
      // whole load; nothing taken stays allocated.
      if (!read_blocks(picture, file)) {
        picture_free(picture);
        picture = nullptr;
      }
    }
  }
  data_close(file);
  return picture;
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
