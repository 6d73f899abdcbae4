// The browser full-screen backend: the 640x480 mode is the page's canvas,
// scaled to the page (or to the whole screen, when the viewer asks for full
// screen) with nearest-neighbour. The primary surface is memory in the
// canvas's own byte order (red, green, blue, alpha), so the driver's
// conversion is a straight copy; every unlock shows it on the canvas.
#include <cstdint>
#include <vector>

#include "platform/web/web_backends.h"
#include "platform/web/web_page.h"

namespace {

constexpr int MODE_WIDTH = 640, MODE_HEIGHT = 480;
constexpr int PITCH = MODE_WIDTH * 4;
// Little-endian words whose bytes are red, green, blue, then the byte the
// display ignores.
constexpr FsPixelFormat CANVAS_FORMAT = {32, PIXEL_FORMAT_RGB, 32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0};

struct WebFullscreen {
  bool loaded = false, created = false, exclusive = false, mode_set = false, locked = false;
  std::vector<uint8_t> surface;  // empty: no primary surface
};

WebFullscreen wf;

int f_load() {
  if (!web_canvas_ready()) return 0;
  wf.loaded = true;
  return 1;
}

int f_has_create_entry() { return wf.loaded ? 1 : 0; }

int f_create() {
  if (!wf.loaded) return 1;
  wf.created = true;
  return 0;
}

// A page may only go full screen when the viewer asks (a click or a key), so
// the exclusive level is the canvas filling the page; the page's button and
// key take it to the whole screen.
int f_set_cooperative_level(PlatformWindow* window, int level) {
  if (!wf.created || !window) return 1;
  wf.exclusive = level == FS_COOPERATIVE_EXCLUSIVE_FULLSCREEN;
  return 0;
}

int f_enum_display_modes(int width, int height, FsModeCallback callback, void* user) {
  if (!wf.created || !callback) return 1;
  if ((width && width != MODE_WIDTH) || (height && height != MODE_HEIGHT)) return 0;
  FsDisplayMode mode = {MODE_WIDTH, MODE_HEIGHT, CANVAS_FORMAT};
  callback(&mode, user);
  return 0;
}

int f_set_display_mode(int width, int height, int bits) {
  if (!wf.exclusive || width != MODE_WIDTH || height != MODE_HEIGHT || bits != 32) return 1;
  wf.mode_set = true;
  return 0;
}

int f_create_primary_surface() {
  if (!wf.mode_set) return 1;
  wf.surface.assign(size_t(PITCH) * MODE_HEIGHT, 0);
  return 0;
}

int f_get_pixel_format(FsPixelFormat* format) {
  if (wf.surface.empty() || !format) return 1;
  *format = CANVAS_FORMAT;
  return 0;
}

int f_lock(void** bits, int* pitch, int* width, int* height) {
  if (wf.surface.empty() || wf.locked || !bits || !pitch || !width || !height) return 1;
  wf.locked = true;
  *bits = wf.surface.data();
  *pitch = PITCH;
  *width = MODE_WIDTH;
  *height = MODE_HEIGHT;
  return 0;
}

int f_unlock() {
  if (!wf.locked) return 1;
  wf.locked = false;
  // The fourth byte is the canvas's alpha: the display ignores it, so it is
  // made opaque here.
  uint32_t* words = reinterpret_cast<uint32_t*>(wf.surface.data());
  for (size_t i = 0, n = wf.surface.size() / 4; i < n; i++) words[i] |= 0xFF000000u;
  web_canvas_show(wf.surface.data(), MODE_WIDTH, MODE_HEIGHT);
  return 0;
}

void f_release_surface() {
  wf.surface.clear();
  wf.surface.shrink_to_fit();
  wf.locked = false;
}

void f_release() {
  f_release_surface();
  wf.created = false;
  wf.exclusive = false;
  wf.mode_set = false;
}

void f_unload() { wf.loaded = false; }

}  // namespace

const FullscreenOps fullscreen_web = {
    "browser canvas", f_load,   f_has_create_entry, f_create,          f_set_cooperative_level,
    f_enum_display_modes, f_set_display_mode, f_create_primary_surface, f_get_pixel_format,
    f_lock,           f_unlock, f_release_surface,  f_release,         f_unload,
};
