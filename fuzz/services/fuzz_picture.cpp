// Pictures from arbitrary bytes through the file layer; every block a
// loaded picture has must hold its full size.
#include "fuzz/services/fuzz_scratch.h"
#include "services/picture.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_enter_scratch_dir();
  return 0;
}

template <typename T>
void touch(const T* block, size_t count, uint32_t wanted, uint32_t flags) {
  if ((block != nullptr) != ((flags & wanted) != 0)) abort();
  if (block && count && heap_size(block) != count * sizeof(T)) abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_write_file("fz.vio", data, size);
  Picture* picture = picture_load("fz.vio");
  if (picture) {
    if (picture->width < 0 || picture->height < 0) abort();
    const size_t n = static_cast<size_t>(picture->width) * static_cast<size_t>(picture->height);
    const uint32_t flags = picture->flags;
    touch(picture->palette, 768, PICTURE_PALETTE, flags);
    touch(picture->indices, n, PICTURE_PALETTE, flags);
    touch(picture->pixels16, n, PICTURE_PIXELS16, flags);
    touch(picture->rgb, 3 * n, PICTURE_RGB, flags);
    touch(picture->rgba, n, PICTURE_RGBA, flags);
    touch(picture->words, n, PICTURE_WORDS, flags);
    // Read the last element of every block (the sanitizer checks the bounds).
    volatile uint32_t sink = 0;
    if (n && picture->rgba) sink = sink + picture->rgba[n - 1];
    if (n && picture->words) sink = sink + picture->words[n - 1];
    if (n && picture->indices) sink = sink + picture->indices[n - 1];
    picture_free(picture);
  }
  fuzz_expect_no_leak();
  return 0;
}
