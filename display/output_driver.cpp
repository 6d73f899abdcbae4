// The operations both output drivers share: buffers from the counted
// allocator, clearing, the 1:1 and doubled copies into a screen, and the key
// queue with its key table.
#include "display/output_driver.h"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "services/alloc.h"
#include "services/cpu_paths.h"

namespace {

// Largest buffer we hand out: its byte size must fit the 32-bit counters.
constexpr int64_t MAX_BUFFER_PIXELS = (int64_t(1) << 29) - 1;

// Swaps red and blue and keeps the fourth byte of old: pixel 0x00112233 over old 0xAA000000 gives
// 0xAA332211.
inline uint32_t to_bgr(uint32_t pixel, uint32_t old) {
  return (old & 0xFF000000u) | ((pixel >> 16) & 0xFFu) | (pixel & 0xFF00u) | ((pixel & 0xFFu) << 16);
}

#if defined(__SSE2__)
// to_bgr on four pixels (SSE2, which every x86-64 has).
inline __m128i to_bgr4(__m128i pixel, __m128i old) {
  const __m128i top = _mm_set1_epi32(int(0xFF000000u)), green = _mm_set1_epi32(0xFF00),
                low = _mm_set1_epi32(0xFF), third = _mm_set1_epi32(0xFF0000);
  // Both shifts drag a neighbouring byte along (the fourth byte down, green up), so the masks low
  // and third must come after them.
  return _mm_or_si128(_mm_or_si128(_mm_and_si128(old, top), _mm_and_si128(pixel, green)),
                      _mm_or_si128(_mm_and_si128(_mm_srli_epi32(pixel, 16), low),
                                   _mm_and_si128(_mm_slli_epi32(pixel, 16), third)));
}
inline __m128i load4(const uint32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void store4(uint32_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
#endif

// dst[i] = to_bgr(src[i], dst[i]) for i < count.
void bgr_copy(uint32_t* dst, const uint32_t* src, int64_t count) {
  int64_t i = 0;
#if defined(__SSE2__)
  // The destination is read before it is stored because its fourth bytes have to survive.
  for (; i + 4 <= count; i += 4) store4(dst + i, to_bgr4(load4(src + i), load4(dst + i)));
#endif
  for (; i < count; i++) dst[i] = to_bgr(src[i], dst[i]);
}

// dst[2k] = to_bgr(src[k], dst[2k]) for k < count; dst holds 2 count - 1
// words, and those between keep their value.
void bgr_every_other(uint32_t* dst, const uint32_t* src, int64_t count) {
  int64_t k = 0;
#if defined(__SSE2__)
  const __m128i even = _mm_setr_epi32(-1, 0, -1, 0);
  // Eight words from dst + 2k: in bounds while k + 4 < count.
  for (; k + 4 < count; k += 4) {
    // Each source pixel is doubled to fill an even and an odd lane; the even mask then discards
    // the odd copy.
    __m128i p = load4(src + k);
    uint32_t* d = dst + 2 * k;
    __m128i d0 = load4(d), d1 = load4(d + 4);
    __m128i c0 = to_bgr4(_mm_unpacklo_epi32(p, p), d0), c1 = to_bgr4(_mm_unpackhi_epi32(p, p), d1);
    // The odd lanes are written back with the value just loaded, so the full-width store leaves
    // them unchanged.
    store4(d, _mm_or_si128(_mm_and_si128(even, c0), _mm_andnot_si128(even, d0)));
    store4(d + 4, _mm_or_si128(_mm_and_si128(even, c1), _mm_andnot_si128(even, d1)));
  }
#endif
  // Takes the last one to four pixels. With count 4 the wide loop must not run: dst then holds 7
  // words and the loop would touch an eighth.
  for (; k < count; k++) dst[2 * k] = to_bgr(src[k], dst[2 * k]);
}

// y counts from the top in both layouts; bottom-up with height 480, y = 0 is stored row 479. There
// is no range check, so callers clip y first.
inline uint32_t* screen_row(const ScreenTarget& screen, int y) {
  int row = screen.layout == SCREEN_BOTTOM_UP_BGR ? screen.height - 1 - y : y;
  return screen.pixels + size_t(row) * size_t(screen.width);
}

inline int64_t clamp64(int64_t v, int64_t low, int64_t high) {
  return v < low ? low : (v > high ? high : v);
}

// Floor of a / 2 for any sign.
inline int64_t half_floor(int64_t a) { return a >= 0 ? a / 2 : -((-a + 1) / 2); }

// Once this holds, the copies below may rely on non-null pixels and sizes of at least 1.
bool usable(const ScreenTarget& screen, const PixelBuffer* buffer) {
  return screen.pixels && screen.width > 0 && screen.height > 0 && buffer && buffer->pixels &&
         buffer->width > 0 && buffer->height > 0;
}

// to[2k] = to[2k + 1] = from[k] for k < pairs.
#if defined(__x86_64__)
__attribute__((target("avx2"))) void double_pairs_avx2(uint32_t* to, const uint32_t* from, int64_t pairs) {
  // The indices name only lanes 0-3, so the upper half of v, undefined after the widening cast, is
  // not used.
  const __m256i spread = _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3);
  int64_t k = 0;
  for (; k + 4 <= pairs; k += 4) {
    __m256i v = _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + k)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + 2 * k), _mm256_permutevar8x32_epi32(v, spread));
  }
  for (; k < pairs; k++) to[2 * k] = to[2 * k + 1] = from[k];
}
#endif

void double_pairs(uint32_t* to, const uint32_t* from, int64_t pairs) {
#if defined(__x86_64__)
  // The processor is asked once, on the first call, and the answer is kept for later rows.
  static const bool avx2 = cpu_has_avx2();
  if (avx2) {
    double_pairs_avx2(to, from, pairs);
    return;
  }
#endif
  for (int64_t k = 0; k < pairs; k++) {
    uint32_t p = from[k];
    to[2 * k] = p;
    to[2 * k + 1] = p;
  }
}

// Screen columns [x0, x1) of one doubled row: column sx takes source pixel
// (sx - x) / 2 of src (x0 >= x).
void double_row(uint32_t* row, const uint32_t* src, int64_t x, int64_t x0, int64_t x1, int layout) {
  int64_t sx = x0;
  if (layout == SCREEN_TOP_DOWN) {
    // An odd offset means clipping cut a block in half. With x = -3 and x0 = 0, column 0 takes
    // src[1] alone, and whole pairs start at column 1 with src[2]. The caller ensures x0 < x1, so
    // this column exists.
    if ((sx - x) & 1) {
      row[sx] = src[(sx - x) >> 1];
      sx++;
    }
    int64_t pairs = (x1 - sx) >> 1;
    double_pairs(row + sx, src + ((sx - x) >> 1), pairs);
    sx += 2 * pairs;
    // An odd number of remaining columns leaves the left half of one more block.
    if (sx < x1) row[sx] = src[(sx - x) >> 1];
  } else {
    // Aligns sx to the start of a block, since the wide loop below writes each source pixel as a
    // complete pair.
    if (sx < x1 && ((sx - x) & 1)) {
      row[sx] = to_bgr(src[(sx - x) >> 1], row[sx]);
      sx++;
    }
#if defined(__SSE2__)
    // Four source pixels make eight screen pixels.
    for (; sx + 8 <= x1; sx += 8) {
      __m128i p = load4(src + ((sx - x) >> 1));
      store4(row + sx, to_bgr4(_mm_unpacklo_epi32(p, p), load4(row + sx)));
      store4(row + sx + 4, to_bgr4(_mm_unpackhi_epi32(p, p), load4(row + sx + 4)));
    }
#endif
    // Works out the source pixel for each column separately, so a block cut at the right edge
    // needs no case of its own.
    for (; sx < x1; sx++) row[sx] = to_bgr(src[(sx - x) >> 1], row[sx]);
  }
}

// dst[2k] = src[k] for k < count, leaving the words between alone; dst holds
// 2 count - 1 words. The stores are the whole cost: masked wide stores where
// the processor has them, else four plain stores a turn.
#if defined(__x86_64__)
__attribute__((target("avx2"))) void write_every_other_avx2(uint32_t* dst, const uint32_t* src, int64_t count) {
  const __m256i spread = _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3);
  const __m256i even = _mm256_setr_epi32(-1, 0, -1, 0, -1, 0, -1, 0);
  int64_t k = 0;
  // Eight words from dst + 2k: in bounds while k + 4 < count.
  for (; k + 4 < count; k += 4) {
    __m256i v = _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + k)));
    // The masked store leaves the odd words unmodified without loading them first, unlike the
    // blend in bgr_every_other.
    _mm256_maskstore_epi32(reinterpret_cast<int*>(dst + 2 * k), even, _mm256_permutevar8x32_epi32(v, spread));
  }
  for (; k < count; k++) dst[2 * k] = src[k];
}
#endif

void write_every_other(uint32_t* dst, const uint32_t* src, int64_t count) {
#if defined(__x86_64__)
  static const bool avx2 = cpu_has_avx2();
  if (avx2) {
    write_every_other_avx2(dst, src, count);
    return;
  }
#endif
  int64_t k = 0;
  // Here k + 4 <= count is enough, because the last store goes to word 2k + 6, which is at most 2
  // count - 2.
  for (; k + 4 <= count; k += 4) {
    uint32_t a = src[k], b = src[k + 1], c = src[k + 2], d = src[k + 3];
    dst[2 * k] = a;
    dst[2 * k + 2] = b;
    dst[2 * k + 4] = c;
    dst[2 * k + 6] = d;
  }
  for (; k < count; k++) dst[2 * k] = src[k];
}

}  // namespace

PixelBuffer* driver_create_buffer(OutputDriver* driver, int width, int height, int* error_code,
                                  int allocation_code) {
  auto fail = [&]() -> PixelBuffer* {
    if (error_code) *error_code = allocation_code;
    return nullptr;
  };
  // The product is formed in 64 bits, so 65536 x 65536 is rejected instead of wrapping to 0.
  if (width < 1 || height < 1 || int64_t(width) * int64_t(height) > MAX_BUFFER_PIXELS) return fail();
  PixelBuffer* buffer = static_cast<PixelBuffer*>(counted_alloc(sizeof(PixelBuffer)));
  if (!buffer) return fail();
  buffer->pixels = static_cast<uint32_t*>(counted_alloc(size_t(width) * size_t(height) * 4));
  buffer->rows = static_cast<int32_t*>(counted_alloc(size_t(height) * 4));
  // One allocation may have succeeded while the other failed, so both are handed back along with
  // the record.
  if (!buffer->pixels || !buffer->rows) {
    counted_free(buffer->pixels);
    counted_free(buffer->rows);
    counted_free(buffer);
    return fail();
  }
  buffer->width = width;
  buffer->height = height;
  buffer->centre_x = width / 2;
  buffer->centre_y = height / 2;
  buffer->clip_left = 0;
  // Clip bounds are inclusive: a width of 640 gives 0 to 639.
  buffer->clip_right = width - 1;
  buffer->clip_top = 0;
  buffer->clip_bottom = height - 1;
  buffer->driver = driver;
  buffer->shade_table = nullptr;
  buffer->renderer_word = 0;
  buffer->depth = nullptr;
  // r * width stays within 32 bits because the pixel count was limited above.
  for (int r = 0; r < height; r++) buffer->rows[r] = r * width;
  // The clear slot works on the selected buffer, so the new one is selected briefly, after its
  // fields are filled, and the caller's selection is restored. Without a driver the pixels keep
  // whatever the allocator left in them.
  if (driver) {
    PixelBuffer* previous = driver->current;
    driver->current = buffer;
    if (driver->clear) driver->clear(0);
    driver->current = previous;
  }
  return buffer;
}

void driver_free_buffer(OutputDriver* driver, PixelBuffer* buffer) {
  if (!buffer) return;
  // Deselecting first keeps current from pointing at released memory.
  if (driver && driver->current == buffer) driver->current = nullptr;
  counted_free(buffer->pixels);
  // Depth is attached by another part but released here, so it must come from the counted
  // allocator. An attached shade_table is not released.
  counted_free(buffer->depth);
  counted_free(buffer->rows);
  counted_free(buffer);
}

void driver_clear(OutputDriver* driver, uint32_t colour) {
  PixelBuffer* buffer = driver ? driver->current : nullptr;
  if (!buffer || !buffer->pixels || buffer->width < 1 || buffer->height < 1) return;
  int64_t count = int64_t(buffer->width) * int64_t(buffer->height);
  // Keeps the narrowing to int32_t below exact, even for a record whose sizes were changed after
  // creation.
  if (count > MAX_BUFFER_PIXELS) return;
  fill_words(buffer->pixels, colour, int32_t(count));
  if (buffer->depth) fill_words(reinterpret_cast<uint32_t*>(buffer->depth), uint32_t(DEPTH_FAR), int32_t(count));
}

void screen_show(const ScreenTarget& screen, const PixelBuffer* buffer, int x, int y) {
  if (!usable(screen, buffer)) return;
  // The right edge is summed in 64 bits so a large x cannot overflow. With x = -10 and both widths
  // 640, x0 is 0 and x1 is 630, and copying starts at source column 10.
  int64_t x0 = clamp64(x, 0, screen.width), x1 = clamp64(int64_t(x) + buffer->width, 0, screen.width);
  int64_t y0 = clamp64(y, 0, screen.height), y1 = clamp64(int64_t(y) + buffer->height, 0, screen.height);
  // A buffer wholly off the screen has both edges clamped to the same value and ends here.
  if (x0 >= x1 || y0 >= y1) return;
  int64_t count = x1 - x0;
  for (int64_t sy = y0; sy < y1; sy++) {
    const uint32_t* src = buffer->pixels + size_t(sy - y) * size_t(buffer->width) + size_t(x0 - x);
    uint32_t* dst = screen_row(screen, int(sy)) + x0;
    if (screen.layout == SCREEN_TOP_DOWN) {
      // This layout takes the buffer's fourth byte too; bgr_copy keeps the screen's.
      std::memcpy(dst, src, size_t(count) * 4);
    } else {
      bgr_copy(dst, src, count);
    }
  }
}

void screen_blit_mode(const ScreenTarget& screen, const PixelBuffer* buffer, int x, int y,
                      int phase, int mode) {
  if (!usable(screen, buffer)) return;
  const int64_t w = buffer->width, h = buffer->height;
  if (mode == 0) {
    int64_t x0 = clamp64(x, 0, screen.width), x1 = clamp64(int64_t(x) + 2 * w, 0, screen.width);
    int64_t y0 = clamp64(y, 0, screen.height), y1 = clamp64(int64_t(y) + 2 * h, 0, screen.height);
    if (x0 >= x1 || y0 >= y1) return;
    for (int64_t sy = y0; sy < y1; sy++) {
      uint32_t* row = screen_row(screen, int(sy));
      // The row above can be reused only if this call has drawn it, hence sy > y0: with y = -1 the
      // first visible row is already a lower one. Bottom-up rows are always converted, since each
      // keeps its own fourth bytes.
      if (screen.layout == SCREEN_TOP_DOWN && sy > y0 && ((sy - y) & 1)) {
        // The lower row of a block repeats the upper one.
        std::memcpy(row + x0, screen_row(screen, int(sy - 1)) + x0, size_t(x1 - x0) * 4);
        continue;
      }
      // src is the start of the source row and row the start of the screen row; double_row applies
      // the horizontal clipping itself.
      const uint32_t* src = buffer->pixels + size_t((sy - y) / 2) * size_t(w);
      double_row(row, src, x, x0, x1, screen.layout);
    }
    return;
  }
  if (mode != 1 && mode != 2) return;
  // Phases 0 to 3 go clockwise round the block, so four calls with the same position and
  // successive phases fill it completely.
  int dx = (phase == 1 || phase == 2) ? 1 : 0;
  int dy = (phase == 2 || phase == 3) ? 1 : 0;
  // Source columns i with 0 <= x + 2i + dx < screen width (the first is
  // ceil(-(x + dx) / 2) = -floor((x + dx) / 2)), rows likewise.
  int64_t i0 = clamp64(-half_floor(int64_t(x) + dx), 0, w);
  // The end is one past the last visible column. With screen width 640, x = 0 and dx = 1 it is 638
  // / 2 + 1 = 320, so the last block writes column 639.
  int64_t i1 = clamp64(half_floor(int64_t(screen.width) - 1 - x - dx) + 1, 0, w);
  int64_t j0 = clamp64(-half_floor(int64_t(y) + dy), 0, h);
  int64_t j1 = clamp64(half_floor(int64_t(screen.height) - 1 - y - dy) + 1, 0, h);
  if (i0 >= i1 || j0 >= j1) return;
  for (int64_t j = j0; j < j1; j++) {
    const uint32_t* src = buffer->pixels + size_t(j) * size_t(w) + i0;
    // The screen pixel of block i0 (on the screen by the choice of i0).
    uint32_t* dst = screen_row(screen, int(int64_t(y) + 2 * j + dy)) + (int64_t(x) + dx + 2 * i0);
    // The last write lands on word 2 (i1 - i0) - 2 from dst, still on the screen; the helpers must
    // not touch the word after it, which may belong to the next row.
    if (screen.layout == SCREEN_TOP_DOWN) {
      write_every_other(dst, src, i1 - i0);
    } else {
      bgr_every_other(dst, src, i1 - i0);
    }
  }
}

// The stored codes stay in place; count alone decides which entries are valid.
void key_queue_reset(KeyQueue* queue) {
  queue->head = 0;
  queue->count = 0;
}

int key_queue_push(KeyQueue* queue, int code) {
  if (queue->count >= KEY_QUEUE_SIZE) return 0;
  // The free slot follows the newest entry and wraps: head 1000 with count 30 gives slot 6. Only
  // the low eight bits of code are kept.
  queue->codes[(queue->head + queue->count) % KEY_QUEUE_SIZE] = uint8_t(code);
  queue->count++;
  return 1;
}

int key_queue_pop(KeyQueue* queue) {
  if (queue->count <= 0) return -1;
  // Stored codes are unsigned bytes, so a real entry returns 0 to 255 and cannot be mistaken for
  // -1.
  int code = queue->codes[queue->head];
  queue->head = (queue->head + 1) % KEY_QUEUE_SIZE;
  queue->count--;
  return code;
}

int key_translate(int code, int escape_as_dot, int shift_or_caps) {
  int result = 0;
  if (code >= 0 && code <= 64)
    result = (code == 27 && escape_as_dot) ? '.' : code;
  else if (code >= 65 && code <= 90)
    result = 'a' + (code - 65);
  else if (code == 107)
    result = '+';
  else if (code == 109)
    result = '-';
  // Runs after the table, so it sees letters already in lower case: code 65 becomes 'a' and then
  // 'A'. Digits and signs pass unchanged.
  if (shift_or_caps && result >= 'a' && result <= 'z') result -= 'a' - 'A';
  return result;
}
