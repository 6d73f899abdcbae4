// The window driver: a 32-bit bottom-up bitmap that show and blit_mode convert
// into, copied whole to the window after every call.
#include "display/gdi_driver.h"

#include <cstring>

#include "engine/entry.h"
#include "platform/window.h"

namespace {

// Shows the picture in an ordinary window through a 32-bit bitmap the size of the opened mode.
// Open makes the window and bitmap together, and close releases both. Triangles are drawn into the
// selected buffer; show and blit_mode convert it into the bitmap and copy that to the window at
// once, so present has nothing to do. Drawing is skipped while no buffer is selected, the driver
// is closed or the application is inactive. Window messages, handled whenever pump runs, update
// the active flag and the key queue that read_key drains.
struct GdiState {
  PlatformWindow* window = nullptr;
  PlatformDib* dib = nullptr;
  int width = 0, height = 0;
  int opened = 0;
  int active = 0;
  int error = 0;
  bool held[WINDOW_KEY_CODES] = {};
  KeyQueue queue = {};
};

GdiState gdi;

// Indexed by the error code; gdi_open stores 2, 3 and 4.
const char* const ERROR_TEXTS[] = {
    "[Win32gdi] No error, so far...",
    "[Win32gdi] Unable to allocate memory",
    "[Win32gdi] Failed opening window",
    "[Win32gdi] Unable to get a Device Independent Bitmap",
    "[Win32gdi] No device context",
    "[Win32gdi] Requested mode not supported",
};

void pump() { window_system->pump(); }

// Runs on messages from the window system and only records state; the show sees the result later
// through key_hit, read_key and bitmap_target.
int window_procedure(PlatformWindow* window, int message, uint32_t param) {
  switch (message) {
    case WINDOW_CLOSE:
      // Closing the window ends the show the way Escape does.
      window_system->post_message(window, WINDOW_KEY_DOWN, 27);
      return 1;
    // A zero parameter means another application is in front, and bitmap_target then offers no
    // pixels until the window is active again.
    case WINDOW_ACTIVATE_APP: gdi.active = param ? 1 : 0; return 0;
    case WINDOW_SET_CURSOR: window_system->hide_cursor(); return 1;
    case WINDOW_KEY_DOWN:
      if (param < WINDOW_KEY_CODES) gdi.held[param] = true;
      key_queue_push(&gdi.queue, int(param));
      return 0;
    case WINDOW_KEY_UP:
      if (param < WINDOW_KEY_CODES) gdi.held[param] = false;
      return 0;
    default: return 0;
  }
}

int gdi_setup() { return 1; }

int gdi_close();

// Builds window, then bitmap, and stores them only when both exist. Every failure destroys what
// was made, sets an error code and returns 0, leaving the driver closed. The third parameter is
// ignored.
int gdi_open(int width, int height, int) {
  // Opened again: the first window goes before the second is made.
  if (gdi.opened) gdi_close();
  const WindowOps* ws = window_system;
  if (width < 1 || height < 1) {
    gdi.error = 2;
    return 0;
  }
  ws->register_class("VLM", window_procedure);
  int outer_w = width + ws->metric(METRIC_BORDER_WIDTH);
  int outer_h = height + ws->metric(METRIC_SMALL_CAPTION_HEIGHT) + ws->metric(METRIC_BORDER_HEIGHT) +
                ws->metric(METRIC_DIALOG_FRAME_HEIGHT);
  PlatformWindow* window = ws->create_window(
      "VLM", "Vorka", WINDOW_STYLE_POPUP | WINDOW_STYLE_CAPTION, (ws->metric(METRIC_SCREEN_WIDTH) - width) / 2,
      (ws->metric(METRIC_SCREEN_HEIGHT) - height) / 2, outer_w, outer_h);
  if (!window) {
    gdi.error = 2;
    return 0;
  }
  ws->show_window(window);
  ws->update_window(window);
  PlatformWindow* active = ws->active_window();
  // The bitmap is created for the active window's surface, so without one there is nothing to
  // build on.
  if (!active || !ws->has_surface(active)) {
    ws->destroy_window(window);
    gdi.error = 4;
    return 0;
  }
  PlatformDib* dib = ws->create_dib(active, width, height);
  // A bitmap without pixel memory counts as a failure too, but it still has to be deleted.
  if (!dib || !ws->dib_pixels(dib)) {
    if (dib) ws->delete_dib(dib);
    ws->destroy_window(window);
    gdi.error = 3;
    return 0;
  }
  gdi.window = window;
  gdi.dib = dib;
  // Drawing is allowed from here until an activation message says otherwise.
  gdi.active = 1;
  key_queue_reset(&gdi.queue);
  std::memset(gdi.held, 0, sizeof gdi.held);
  gdi.width = width;
  gdi.height = height;
  gdi.opened = 1;
  return 1;
}

int gdi_close() {
  // Closing twice is harmless to the caller: the second call returns 0 and touches nothing.
  if (!gdi.opened) return 0;
  // The window's drawing surface goes with the window.
  window_system->post_quit();
  window_system->destroy_window(gdi.window);
  window_system->delete_dib(gdi.dib);
  gdi.window = nullptr;
  gdi.dib = nullptr;
  gdi.opened = 0;
  gdi.active = 0;
  return 1;
}

void gdi_nothing() {}

PixelBuffer* gdi_create_buffer(int width, int height) {
  return driver_create_buffer(&gdi_driver, width, height, &gdi.error, GDI_ERROR_ALLOCATION);
}

void gdi_free_buffer(PixelBuffer* buffer) { driver_free_buffer(&gdi_driver, buffer); }

void gdi_select_buffer(PixelBuffer* buffer) { gdi_driver.current = buffer; }

// Where drawing goes, or no pixels when nothing may be drawn now.
ScreenTarget bitmap_target() {
  if (!gdi_driver.current || !gdi.opened || !gdi.active) return {nullptr, 0, 0, SCREEN_BOTTOM_UP_BGR};
  return {window_system->dib_pixels(gdi.dib), gdi.width, gdi.height, SCREEN_BOTTOM_UP_BGR};
}

// The flush follows each copy so that the picture is handed on now and does not wait for later
// window calls.
void copy_to_window() {
  window_system->copy_dib(gdi.window, gdi.dib);
  window_system->flush();
}

void gdi_show(int x, int y) {
  // Pumped before the target is chosen, since a message may change the active flag.
  pump();
  ScreenTarget target = bitmap_target();
  if (!target.pixels) return;
  PixelBuffer* b = gdi_driver.current;
  // Nothing of the buffer on the display: no copy either.
  if (int64_t(x) + b->width <= 0 || x >= gdi.width || int64_t(y) + b->height <= 0 || y >= gdi.height) return;
  screen_show(target, b, x, y);
  copy_to_window();
}

// Unlike gdi_show, this copies the bitmap to the window without first testing whether the buffer
// overlaps it.
void gdi_blit_mode(int x, int y, int phase, int mode) {
  pump();
  ScreenTarget target = bitmap_target();
  if (!target.pixels) return;
  screen_blit_mode(target, gdi_driver.current, x, y, phase, mode);
  copy_to_window();
}

void gdi_clear(uint32_t colour) { driver_clear(&gdi_driver, colour); }

void gdi_show_and_clear(int x, int y, uint32_t colour) {
  // Shown first, because the clear wipes the buffer the picture comes from.
  gdi_show(x, y);
  gdi_clear(colour);
}

void gdi_draw_line(DriverVertex, DriverVertex, uint32_t) {}

void gdi_draw_triangle(DriverVertex a, DriverVertex b, DriverVertex c, uint32_t colour) {
  if (gdi_driver.current) engine_flat_triangle(gdi_driver.current, &a, &b, &c, colour);
}

void gdi_draw_textured_triangle(DriverVertex a, DriverVertex b, DriverVertex c, const uint32_t* texture) {
  if (gdi_driver.current) engine_textured_triangle(gdi_driver.current, &a, &b, &c, texture);
}

int gdi_key_hit() {
  pump();
  return gdi.queue.count;
}

int gdi_read_key() {
  pump();
  int code = key_queue_pop(&gdi.queue);
  // A negative code means the queue was empty, which callers see as 0.
  if (code < 0) return 0;
  int shifted = window_system->key_held(VK_SHIFT) || window_system->caps_lock();
  return key_translate(code, 0, shifted);
}

const char* gdi_error_text() {
  int code = gdi.error;
  // Cleared on reading, so each failure is reported once.
  gdi.error = 0;
  if (code >= 0 && code < int(sizeof ERROR_TEXTS / sizeof ERROR_TEXTS[0])) return ERROR_TEXTS[code];
  return "[Win32gdi] Ambiguous error...";
}

}  // namespace

// Positional, in the order of OutputDriver's fields. The entry after gdi_close's null is
// gdi_nothing, where the full-screen driver has its present.
OutputDriver gdi_driver = {
    "win32gdi driver",
    640,
    480,
    0,
    639,
    0,
    479,
    nullptr,
    gdi_setup,
    gdi_open,
    gdi_open,
    gdi_close,
    nullptr,
    gdi_nothing,
    gdi_nothing,
    gdi_create_buffer,
    gdi_free_buffer,
    gdi_select_buffer,
    gdi_blit_mode,
    gdi_nothing,
    gdi_show,
    gdi_clear,
    gdi_show_and_clear,
    gdi_nothing,
    gdi_draw_line,
    gdi_draw_triangle,
    gdi_draw_textured_triangle,
    gdi_nothing,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    gdi_key_hit,
    gdi_read_key,
    gdi_error_text,
};

int gdi_is_active() { return gdi.opened && gdi.active; }
