// The full-screen driver: a screen image in memory that show and blit_mode
// compose into, pushed once per pass into the primary surface by present.
#include "display/dx7_driver.h"

#include <cstdio>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/entry.h"
#include "platform/fullscreen.h"
#include "platform/window.h"
#include "services/alloc.h"
#include "services/cpu_paths.h"

namespace {

// Composes the picture in a fixed 640x480 image in memory and converts it to whatever pixel format
// the display uses. Setup makes the image; open brings up the window and the primary surface and
// chooses the conversion kind that present applies to each row. Triangles go into the selected
// buffer, show and blit_mode copy that buffer into the image, and nothing is seen until present
// runs. Window messages fill the key queue while pump runs, and key_hit and read_key drain it. One
// shared record holds all this state, including the last error code.
constexpr int HELD_KEYS = 512;

struct Dx7State {
  uint32_t* screen = nullptr;  // DX7_SCREEN_WIDTH x DX7_SCREEN_HEIGHT, top row first
  int32_t* screen_rows = nullptr;
  // Null selects tracked_alloc. Memory from any other allocator is not freed here.
  ScreenImageAllocator allocator = nullptr;
  PlatformWindow* window = nullptr;
  // How far open has got; undo_open releases only what these flags and the window pointer say
  // exists.
  bool library = false, object = false;
  int width = 0, height = 0;
  int opened = 0;
  int kind = 0;
  int surface_bits = 0;
  // Used by kinds 3 and 6 only: each entry is a channel value already scaled and shifted into
  // place, so a pixel is three lookups joined by OR.
  uint32_t table_r[256], table_g[256], table_b[256];
  int error = 0;
  bool held[HELD_KEYS] = {};
  KeyQueue queue = {};
  bool close_requested = false;  // read_key answers it as Escape, once
};

Dx7State dx7;

// Indexed by the error code, so the order must match the numbers given to fail_open.
const char* const ERROR_TEXTS[] = {
    "[DX7] No error, so far...",
    "[DX7] ddraw.dll missing",
    "[DX7] No 'DirectDrawCreateEx' function in ddraw.dll",
    "[DX7] Could not create a DirectX 7 object",
    "[DX7] Could not set cooperative level",
    "[DX7] Could not create a primary surface",
    "[DX7] Could not retreive pixel format of the primary surface",
    "[DX7] Could not open window",
    "[DX7] Unsupported pixel format",
    "[DX7] Requested display mode not available",
    "[DX7] Could not set display mode",
    "[DX7] Cannot set full screen mode while window is open",
    "[DX7] Cannot set window mode while window is open",
};

ScreenTarget screen_target() {
  return {dx7.screen, DX7_SCREEN_WIDTH, DX7_SCREEN_HEIGHT, SCREEN_TOP_DOWN};
}

void pump() { window_system->pump(); }

int window_procedure(PlatformWindow*, int message, uint32_t param) {
  switch (message) {
    case WINDOW_CLOSE:
      // The window system (or a stop signal) asks the show to end: a queued
      // Escape would read as '.', so the request is kept apart and read_key
      // answers it with 27. The queued code makes key_hit report it.
      dx7.close_requested = true;
      key_queue_push(&dx7.queue, VK_ESCAPE);
      return 1;
    case WINDOW_DESTROYED: window_system->post_quit(); break;
    case WINDOW_SET_CURSOR: window_system->hide_cursor(); break;
    case WINDOW_KEY_DOWN:
      // Codes beyond the array are still queued; they are just not tracked as held.
      if (param < HELD_KEYS) dx7.held[param] = true;
      key_queue_push(&dx7.queue, int(param));
      break;
    case WINDOW_KEY_UP:
      if (param < HELD_KEYS) dx7.held[param] = false;
      break;
    default: break;
  }
  return 0;  // everything goes on to the default handling
}

int dx7_setup() {
  // A second setup keeps the existing image and what is drawn in it.
  if (dx7.screen) return 1;
  size_t pixels = size_t(DX7_SCREEN_WIDTH) * DX7_SCREEN_HEIGHT;
  ScreenImageAllocator allocate = dx7.allocator ? dx7.allocator : tracked_alloc;
  uint32_t* screen = static_cast<uint32_t*>(allocate(pixels * 4));
  int32_t* rows = static_cast<int32_t*>(allocate(DX7_SCREEN_HEIGHT * 4));
  if (!screen || !rows) {
    // Setup still succeeds (the show can run without a picture), but nothing
    // is drawn into a missing image; say so once and leave the code for
    // error_text.
    if (screen && !dx7.allocator) tracked_free(screen);
    if (rows && !dx7.allocator) tracked_free(rows);
    dx7.error = DX7_ERROR_ALLOCATION;
    std::fprintf(stderr, "[DX7] No memory for the screen image; nothing will be shown\n");
    return 1;
  }
  fill_words(screen, DX7_SCREEN_BLACK, int32_t(pixels));
  // Index of each row's first pixel: row 2 starts at 1280.
  for (int r = 0; r < DX7_SCREEN_HEIGHT; r++) rows[r] = r * DX7_SCREEN_WIDTH;
  dx7.screen = screen;
  dx7.screen_rows = rows;
  return 1;
}

// Undoes a partial open: back to the normal level, no window, no object, no
// library.
void undo_open() {
  const FullscreenOps* fs = fullscreen_system;
  // Needs both the object and the window, so it comes before either is released.
  if (dx7.object && dx7.window) fs->set_cooperative_level(dx7.window, FS_COOPERATIVE_NORMAL);
  if (dx7.window) {
    window_system->destroy_window(dx7.window);
    dx7.window = nullptr;
  }
  if (dx7.object) {
    fs->release();
    dx7.object = false;
  }
  if (dx7.library) {
    fs->unload();
    dx7.library = false;
  }
}

// The common exit of a failed open: it releases whatever was acquired, stores the code for
// error_text and returns the 0 that open passes on.
int fail_open(int code) {
  undo_open();
  dx7.error = code;
  return 0;
}

// Makes a centred window in two steps: a first size guessed from the system metrics, then a
// correction from the client area actually obtained. On failure no window is left in the record.
bool create_window(int width, int height) {
  const WindowOps* ws = window_system;
  ws->register_class("VLM DX7", window_procedure);
  int outer_w = width + ws->metric(METRIC_BORDER_WIDTH);
  int outer_h = height + ws->metric(METRIC_SMALL_CAPTION_HEIGHT) + ws->metric(METRIC_BORDER_HEIGHT) +
                ws->metric(METRIC_DIALOG_FRAME_HEIGHT);
  int screen_w = ws->metric(METRIC_SCREEN_WIDTH), screen_h = ws->metric(METRIC_SCREEN_HEIGHT);
  dx7.window = ws->create_window("VLM DX7", "Vorka", WINDOW_STYLE_POPUP | WINDOW_STYLE_TOPMOST,
                                 (screen_w - width) / 2, (screen_h - height) / 2, outer_w, outer_h);
  if (!dx7.window) {
    dx7.error = 7;
    return false;
  }
  ws->show_window(dx7.window);
  ws->update_window(dx7.window);
  int client_w = 0, client_h = 0;
  ws->client_size(dx7.window, &client_w, &client_h);
  // Grow the frame so that the client area is exactly width x height.
  outer_w += width - client_w;
  outer_h += height - client_h;
  // If 640 was wanted and the client area came out 634 wide, the frame has grown by 6; the window
  // is centred again for its new size.
  ws->move_window(dx7.window, (screen_w - outer_w) / 2, (screen_h - outer_h) / 2, outer_w, outer_h);
  ws->hide_cursor();
  return true;
}

// Looks for a 32-bit RGB mode. The flag behind user is only ever set, so modes reported after a
// match cannot undo it.
int mode_found(const FsDisplayMode* mode, void* user) {
  if ((mode->format.flags & PIXEL_FORMAT_RGB) && mode->format.bits == 32) {
    *static_cast<int*>(user) = 1;
    return 0;
  }
  return 1;
}

// Counts the zero bits below the mask's lowest set bit: 0x7C00 gives 10. The mask must not be
// zero, or the loop would not end; analyse_format rejects empty masks first.
int lowest_bit(uint32_t mask) {
  int shift = 0;
  while (!(mask & 1)) {
    mask >>= 1;
    shift++;
  }
  return shift;
}

// Chooses the conversion kind (and fills the tables of kinds 3 and 6);
// 0 = unsupported.
int analyse_format(const FsPixelFormat& format) {
  if (!(format.flags & PIXEL_FORMAT_RGB)) return 0;
  // An empty mask has no shift at all.
  if (!format.red_mask || !format.green_mask || !format.blue_mask) return 0;
  int rs = lowest_bit(format.red_mask), gs = lowest_bit(format.green_mask),
      bs = lowest_bit(format.blue_mask);
  // The two common 16-bit layouts get direct code, recognised by their shifts alone; any other
  // layout goes through the tables.
  if (format.bits == 16) {
    if (rs == 0 && gs == 5 && bs == 11) return 1;
    if (rs == 11 && gs == 5 && bs == 0) return 2;
    // Shifted down, a mask is its channel's largest value: 0x7C00 >> 10 is 31.
    uint32_t rmax = format.red_mask >> rs, gmax = format.green_mask >> gs, bmax = format.blue_mask >> bs;
    for (uint32_t v = 0; v < 256; v++) {
      // Scales 0-255 to the channel's range, rounding down. With a largest value of 31 and a shift
      // of 10, 128 becomes 15 and is stored as 15360, while 255 reaches the full 31.
      dx7.table_r[v] = uint32_t(uint64_t(v) * rmax / 255) << rs;
      dx7.table_g[v] = uint32_t(uint64_t(v) * gmax / 255) << gs;
      dx7.table_b[v] = uint32_t(uint64_t(v) * bmax / 255) << bs;
    }
    return 3;
  }
  if (format.bits == 32) {
    if (rs == 0 && gs == 8 && bs == 16) return 4;
    if (rs == 16 && gs == 8 && bs == 0) return 5;
    // Channels are taken as 8 bits wide here, so values are shifted but not scaled.
    for (uint32_t v = 0; v < 256; v++) {
      dx7.table_r[v] = v << rs;
      dx7.table_g[v] = v << gs;
      dx7.table_b[v] = v << bs;
    }
    return 6;
  }
  return 0;
}

int dx7_close();

// Acquires library, object, window, exclusive level, display mode and surface in that order, since
// each step builds on earlier ones. A failure at any step releases what was gained and returns 0.
// The third parameter is ignored.
int dx7_open(int width, int height, int) {
  if (dx7.opened) dx7_close();
  const FullscreenOps* fs = fullscreen_system;
  if (!fs->load()) return fail_open(1);
  dx7.library = true;
  if (!fs->has_create_entry()) return fail_open(2);
  if (fs->create() != 0) return fail_open(3);
  dx7.object = true;
  if (!create_window(width, height)) return fail_open(7);
  if (fs->set_cooperative_level(dx7.window, FS_COOPERATIVE_EXCLUSIVE_FULLSCREEN) != 0) {
    // Nothing changed the level yet: no need to set it back.
    window_system->destroy_window(dx7.window);
    dx7.window = nullptr;
    return fail_open(4);
  }
  int found = 0;
  fs->enum_display_modes(width, height, mode_found, &found);
  if (!found) return fail_open(9);
  if (fs->set_display_mode(width, height, 32) != 0) return fail_open(10);
  if (fs->create_primary_surface() != 0) return fail_open(5);
  FsPixelFormat format = {};
  format.size = 32;
  if (fs->get_pixel_format(&format) != 0) {
    // undo_open knows nothing of the surface, so it is released here first.
    fs->release_surface();
    return fail_open(6);
  }
  // The conversion follows the format the surface reports, not the 32 bits asked for.
  int kind = analyse_format(format);
  if (!kind) {
    fs->release_surface();
    return fail_open(8);
  }
  // The record is updated only after the last check, so a failed open leaves the previous kind in
  // place.
  dx7.kind = kind;
  dx7.surface_bits = int(format.bits);
  std::memset(dx7.held, 0, sizeof dx7.held);
  key_queue_reset(&dx7.queue);
  // A close request or key left from an earlier window must not end the new show.
  dx7.close_requested = false;
  dx7.width = width;
  dx7.height = height;
  dx7.opened = 1;
  return 1;
}

int dx7_close() {
  if (!dx7.opened) return 0;
  // The surface goes before the object that undo_open releases. The screen image stays, so a later
  // open can go on using it.
  fullscreen_system->release_surface();
  undo_open();
  dx7.opened = 0;
  return 1;
}

// Kind 5: red and blue change places. A byte shuffle where the processor
// has one wide enough, then plain shifts.
uint32_t swap_pixel(uint32_t p) { return (p & 0xFF00FF00u) | ((p & 0xFFu) << 16) | ((p >> 16) & 0xFFu); }

#if defined(__x86_64__)
// The target attribute allows AVX2 instructions in this function alone, so it may be called only
// after the processor check.
__attribute__((target("avx2"))) void swap_red_blue_avx2(uint32_t* out, const uint32_t* in, int count) {
  // The shuffle works within each 16-byte half, which is why the same pattern appears twice. Bytes
  // 0 and 2 of each pixel change places; 1 and 3 stay.
  const __m256i order = _mm256_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15, 2, 1, 0, 3, 6, 5,
                                         4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
  int i = 0;
  for (; i + 8 <= count; i += 8) {
    __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_shuffle_epi8(p, order));
  }
  // The pixels left over when count is no multiple of 8: 635 leaves 3.
  for (; i < count; i++) out[i] = swap_pixel(in[i]);
}
#endif

void swap_red_blue(uint32_t* out, const uint32_t* in, int count) {
#if defined(__x86_64__)
  // Static, so the processor is asked once and not for every row.
  static const bool avx2 = cpu_has_avx2();
  if (avx2) {
    swap_red_blue_avx2(out, in, count);
    return;
  }
#endif
  int i = 0;
#if defined(__SSE2__)
  const __m128i keep = _mm_set1_epi32(int(0xFF00FF00u)), red = _mm_set1_epi32(0x00FF0000),
                blue = _mm_set1_epi32(0x000000FF);
  for (; i + 4 <= count; i += 4) {
    __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    // The same exchange as swap_pixel on four pixels: 0xFF112233 keeps 0xFF002200, gains
    // 0x00330000 from the left shift and 0x11 from the right shift, and becomes 0xFF332211.
    __m128i q = _mm_or_si128(_mm_and_si128(p, keep), _mm_or_si128(_mm_and_si128(_mm_slli_epi32(p, 16), red),
                                                                   _mm_and_si128(_mm_srli_epi32(p, 16), blue)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), q);
  }
#endif
  for (; i < count; i++) out[i] = swap_pixel(in[i]);
}

// Converts count pixels of one row by the kind chosen at open. Image pixels hold red in the low
// byte, then green, then blue. The output must be aligned to its pixel size, which present checks.
void convert_row(uint8_t* out, const uint32_t* in, int count) {
  switch (dx7.kind) {
    case 1: {
      uint16_t* o = reinterpret_cast<uint16_t*>(out);
      for (int i = 0; i < count; i++) {
        uint32_t p = in[i], r = p & 0xFF, g = (p >> 8) & 0xFF, b = (p >> 16) & 0xFF;
        // Keeps the top 5, 6 and 5 bits. Red 64, green 128 and blue 255 become 8, 32 << 5 and 31
        // << 11, together 0xFC08.
        o[i] = uint16_t((r >> 3) | (g >> 2) << 5 | (b >> 3) << 11);
      }
      break;
    }
    case 2: {
      uint16_t* o = reinterpret_cast<uint16_t*>(out);
      for (int i = 0; i < count; i++) {
        uint32_t p = in[i], r = p & 0xFF, g = (p >> 8) & 0xFF, b = (p >> 16) & 0xFF;
        o[i] = uint16_t((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
      }
      break;
    }
    case 3: {
      uint16_t* o = reinterpret_cast<uint16_t*>(out);
      for (int i = 0; i < count; i++) {
        uint32_t p = in[i];
        o[i] = uint16_t(dx7.table_r[p & 0xFF] | dx7.table_g[(p >> 8) & 0xFF] | dx7.table_b[(p >> 16) & 0xFF]);
      }
      break;
    }
    // The surface has the image's own channel order, so the row is copied unchanged.
    case 4: std::memcpy(out, in, size_t(count) * 4); break;
    case 5: swap_red_blue(reinterpret_cast<uint32_t*>(out), in, count); break;
    case 6: {
      uint32_t* o = reinterpret_cast<uint32_t*>(out);
      for (int i = 0; i < count; i++) {
        uint32_t p = in[i];
        o[i] = dx7.table_r[p & 0xFF] | dx7.table_g[(p >> 8) & 0xFF] | dx7.table_b[(p >> 16) & 0xFF];
      }
      break;
    }
    default: break;
  }
}

// Does nothing until both setup has made an image and open has succeeded, so a show without a
// picture still runs.
void dx7_present() {
  if (!dx7.opened || !dx7.screen) return;
  void* bits = nullptr;
  int pitch = 0, surface_w = 0, surface_h = 0;
  if (fullscreen_system->lock(&bits, &pitch, &surface_w, &surface_h) != 0 || !bits) return;
  // Kinds 1 to 3 are the 16-bit ones.
  int bytes = dx7.kind <= 3 ? 2 : 4;
  int rows = DX7_SCREEN_HEIGHT < surface_h ? DX7_SCREEN_HEIGHT : surface_h;
  int columns = DX7_SCREEN_WIDTH < surface_w ? DX7_SCREEN_WIDTH : surface_w;
  // Never write past a row's end: a pitch of 1000 bytes holds 500 two-byte pixels, so the other
  // 140 columns are dropped.
  if (pitch > 0 && columns > pitch / bytes) columns = pitch / bytes;
  // Rows must start on a pixel boundary; a surface that does not loses the frame.
  bool aligned = pitch > 0 && pitch % bytes == 0 && reinterpret_cast<uintptr_t>(bits) % bytes == 0;
  if (aligned && columns > 0) {
    for (int r = 0; r < rows; r++)
      convert_row(static_cast<uint8_t*>(bits) + size_t(r) * size_t(pitch), dx7.screen + size_t(r) * DX7_SCREEN_WIDTH,
                  columns);
  }
  fullscreen_system->unlock();
}

void dx7_nothing() {}

PixelBuffer* dx7_create_buffer(int width, int height) {
  return driver_create_buffer(&dx7_driver, width, height, &dx7.error, DX7_ERROR_ALLOCATION);
}

void dx7_free_buffer(PixelBuffer* buffer) { driver_free_buffer(&dx7_driver, buffer); }

void dx7_select_buffer(PixelBuffer* buffer) { dx7_driver.current = buffer; }

void dx7_blit_mode(int x, int y, int phase, int mode) {
  screen_blit_mode(screen_target(), dx7_driver.current, x, y, phase, mode);
}

// Only the image changes here; the picture reaches the display at the next present. Pumping here
// keeps window messages moving even when no key is being asked for.
void dx7_show(int x, int y) {
  pump();
  screen_show(screen_target(), dx7_driver.current, x, y);
}

void dx7_clear(uint32_t colour) { driver_clear(&dx7_driver, colour); }

void dx7_show_and_clear(int x, int y, uint32_t colour) {
  dx7_show(x, y);
  dx7_clear(colour);
}

void dx7_draw_line(DriverVertex, DriverVertex, uint32_t) {}

void dx7_draw_triangle(DriverVertex a, DriverVertex b, DriverVertex c, uint32_t colour) {
  if (dx7_driver.current) engine_flat_triangle(dx7_driver.current, &a, &b, &c, colour);
}

void dx7_draw_textured_triangle(DriverVertex a, DriverVertex b, DriverVertex c, const uint32_t* texture) {
  if (dx7_driver.current) engine_textured_triangle(dx7_driver.current, &a, &b, &c, texture);
}

int dx7_key_hit() {
  pump();
  return dx7.queue.count;
}

int dx7_read_key() {
  pump();
  // A held Escape ends the show however many keys wait behind it.
  if (window_system->key_held(VK_ESCAPE)) return 27;
  // Taken before the close request is looked at, so answering the request also uses up a queued
  // code if there is one.
  int code = key_queue_pop(&dx7.queue);
  if (dx7.close_requested) {
    dx7.close_requested = false;
    return 27;
  }
  // An empty queue reads as 0, so callers can poll without calling key_hit first.
  if (code < 0) return 0;
  int shifted = window_system->key_held(VK_SHIFT) || window_system->caps_lock();
  return key_translate(code, 1, shifted);
}

const char* dx7_error_text() {
  int code = dx7.error;
  // Reading the text clears the code, so a second call reports no error.
  dx7.error = 0;
  if (code >= 0 && code < int(sizeof ERROR_TEXTS / sizeof ERROR_TEXTS[0])) return ERROR_TEXTS[code];
  return "[DX7] Ambiguous error...";
}

}  // namespace

// The list is positional: entries must stay in the order of OutputDriver's fields. Operations this
// driver has no work for share dx7_nothing or are null.
OutputDriver dx7_driver = {
    "dx7 driver driver",
    640,
    480,
    0,
    639,
    0,
    479,
    nullptr,
    dx7_setup,
    dx7_open,
    dx7_open,
    dx7_close,
    nullptr,
    dx7_present,
    dx7_nothing,
    dx7_create_buffer,
    dx7_free_buffer,
    dx7_select_buffer,
    dx7_blit_mode,
    dx7_nothing,
    dx7_show,
    dx7_clear,
    dx7_show_and_clear,
    dx7_nothing,
    dx7_draw_line,
    dx7_draw_triangle,
    dx7_draw_textured_triangle,
    dx7_nothing,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    dx7_key_hit,
    dx7_read_key,
    dx7_error_text,
};

const uint32_t* dx7_screen_image() { return dx7.screen; }

int dx7_surface_kind() { return dx7.kind; }

void dx7_set_screen_allocator(ScreenImageAllocator allocator) { dx7.allocator = allocator; }

// Ownership is judged by the allocator set at this moment, so drop the image before changing the
// allocator.
void dx7_drop_screen_image() {
  if (!dx7.allocator) {
    tracked_free(dx7.screen);
    tracked_free(dx7.screen_rows);
  }
  dx7.screen = nullptr;
  dx7.screen_rows = nullptr;
}
