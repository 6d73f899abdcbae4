// The browser window backend: every window is drawn on the page's one canvas;
// the page's key, visibility and pointer events (queued by web/page.js) are
// turned into window messages when the program pumps; the held-key table and
// Caps Lock come from those events.
#include <emscripten.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/web/web_backends.h"
#include "platform/web/web_page.h"
#include "platform/web_keys.h"

struct PlatformWindow {
  WindowProc procedure;
  int shown;
  long order;
  int width, height;
};

struct PlatformDib {
  int width, height;
  uint32_t* pixels;
  std::vector<uint8_t> rgba;  // the bitmap turned into the canvas's layout
};

namespace {

constexpr int SCREEN_WIDTH = 640, SCREEN_HEIGHT = 480;  // the canvas
constexpr int MAX_DIB_SIDE = 16384;
constexpr int KEY_NAME_SIZE = 32;
// Pumps without a yield to the browser in between, while a key is held,
// before the pump yields itself (a driver that waits for a key's release).
constexpr int PUMPS_BEFORE_YIELD = 64;

enum PageEvent : int { PAGE_KEY_DOWN = 1, PAGE_KEY_UP = 2, PAGE_ACTIVATE = 3, PAGE_CURSOR = 4 };

struct WindowClass {
  std::string name;
  WindowProc procedure;
};

struct PostedMessage {
  PlatformWindow* window;  // null: quit
  int message;
  uint32_t param;
};

struct WebWindows {
  std::vector<WindowClass> classes;
  std::vector<PlatformWindow*> windows;
  std::vector<PostedMessage> posted;
  bool held[WINDOW_KEY_CODES] = {};
  bool caps_lock = false;
  long show_order = 0;
  unsigned long yields_seen = 0;
  int pumps = 0;  // since the program last yielded
};

WebWindows ww;

// The oldest event the page queued: its kind (0 when there is none), the key's
// name and Caps Lock for key events, the flag for activation.
EM_JS(int, page_next_event, (char* key_name, int key_name_size, int* flag), {
  const event = Module.page.next_event();
  if (!event) return 0;
  stringToUTF8(event.code || "", key_name, key_name_size);
  HEAP32[flag >> 2] = event.flag ? 1 : 0;
  return event.kind;
});

EM_JS(void, page_hide_cursor, (), { Module.page.hide_cursor(); });

bool live(PlatformWindow* window) {
  for (PlatformWindow* w : ww.windows)
    if (w == window) return true;
  return false;
}

PlatformWindow* active() {
  PlatformWindow* best = nullptr;
  for (PlatformWindow* w : ww.windows)
    if (w->shown && (!best || w->order > best->order)) best = w;
  return best;
}

void deliver(PlatformWindow* window, int message, uint32_t param) {
  if (window && live(window) && window->procedure) window->procedure(window, message, param);
}

int w_metric(int which) {
  if (which == METRIC_SCREEN_WIDTH) return SCREEN_WIDTH;
  if (which == METRIC_SCREEN_HEIGHT) return SCREEN_HEIGHT;
  return 0;  // no frames: windows are the canvas itself
}

int w_register_class(const char* class_name, WindowProc procedure) {
  if (!class_name) return 0;
  for (WindowClass& c : ww.classes)
    if (c.name == class_name) {
      c.procedure = procedure;
      return 1;
    }
  ww.classes.push_back({class_name, procedure});
  return 1;
}

PlatformWindow* w_create_window(const char* class_name, const char*, int, int, int, int width, int height) {
  const WindowClass* found = nullptr;
  for (const WindowClass& c : ww.classes)
    if (class_name && c.name == class_name) found = &c;
  if (!found || width <= 0 || height <= 0 || !web_canvas_ready()) return nullptr;
  PlatformWindow* window = new PlatformWindow{found->procedure, 0, 0, width, height};
  ww.windows.push_back(window);
  return window;
}

void w_show_window(PlatformWindow* window) {
  if (!live(window)) return;
  window->shown = 1;
  window->order = ++ww.show_order;
}

void w_hide_window(PlatformWindow* window) {
  if (live(window)) window->shown = 0;
}

void w_update_window(PlatformWindow*) {}

void w_client_size(PlatformWindow* window, int* width, int* height) {
  bool ok = live(window);
  if (width) *width = ok ? window->width : 0;
  if (height) *height = ok ? window->height : 0;
}

void w_move_window(PlatformWindow* window, int, int, int width, int height) {
  if (!live(window) || width <= 0 || height <= 0) return;
  window->width = width;
  window->height = height;
}

void w_destroy_window(PlatformWindow* window) {
  if (!live(window)) return;
  if (window->procedure) window->procedure(window, WINDOW_DESTROYED, 0);
  for (size_t i = 0; i < ww.windows.size(); i++)
    if (ww.windows[i] == window) {
      ww.windows.erase(ww.windows.begin() + long(i));
      break;
    }
  for (PostedMessage& m : ww.posted)
    if (m.window == window) m.message = 0;
  delete window;
}

PlatformWindow* w_active_window() { return active(); }

void w_post_message(PlatformWindow* window, int message, uint32_t param) {
  if (live(window)) ww.posted.push_back({window, message, param});
}

void w_post_quit() { ww.posted.push_back({nullptr, 0, 0}); }

void key_event(const char* name, bool down, bool caps) {
  ww.caps_lock = caps;
  int code = virtual_key_from_web(name);
  if (code <= 0) return;  // a key without a virtual-key code
  ww.held[code] = down;
  deliver(active(), down ? WINDOW_KEY_DOWN : WINDOW_KEY_UP, uint32_t(code));
}

bool any_key_held() {
  for (bool held : ww.held)
    if (held) return true;
  return false;
}

// The browser delivers keys only while the program yields. A loop that pumps
// until a held key is released (the full-screen driver's held Escape) would
// never see the release: after a run of pumps without a yield, with a key
// held, the pump yields itself.
void yield_if_waiting_on_keys() {
  unsigned long yields = web_clock_yields();
  if (yields != ww.yields_seen) {
    ww.yields_seen = yields;
    ww.pumps = 0;
  }
  if (++ww.pumps > PUMPS_BEFORE_YIELD && any_key_held()) {
    web_clock_yield();
    ww.yields_seen = web_clock_yields();
    ww.pumps = 0;
  }
}

int w_pump() {
  yield_if_waiting_on_keys();
  char name[KEY_NAME_SIZE];
  int flag = 0;
  for (int kind; (kind = page_next_event(name, KEY_NAME_SIZE, &flag)) != 0;) {
    switch (kind) {
      case PAGE_KEY_DOWN: key_event(name, true, flag != 0); break;
      case PAGE_KEY_UP: key_event(name, false, flag != 0); break;
      case PAGE_ACTIVATE: deliver(active(), WINDOW_ACTIVATE_APP, uint32_t(flag)); break;
      case PAGE_CURSOR: deliver(active(), WINDOW_SET_CURSOR, 0); break;
      default: break;
    }
  }
  while (!ww.posted.empty()) {
    PostedMessage m = ww.posted.front();
    ww.posted.erase(ww.posted.begin());
    if (!m.window) return 0;
    if (m.message) deliver(m.window, m.message, m.param);
  }
  return 1;
}

int w_key_held(int code) { return code >= 0 && code < WINDOW_KEY_CODES && ww.held[code] ? 1 : 0; }

int w_caps_lock() { return ww.caps_lock ? 1 : 0; }

int w_has_surface(PlatformWindow* window) { return live(window) ? 1 : 0; }

PlatformDib* w_create_dib(PlatformWindow* window, int width, int height) {
  if (!live(window) || width <= 0 || height <= 0 || width > MAX_DIB_SIDE || height > MAX_DIB_SIDE) return nullptr;
  uint32_t* pixels = static_cast<uint32_t*>(std::calloc(size_t(width) * size_t(height), 4));
  if (!pixels) return nullptr;
  return new PlatformDib{width, height, pixels, {}};
}

uint32_t* w_dib_pixels(PlatformDib* dib) { return dib ? dib->pixels : nullptr; }

void w_delete_dib(PlatformDib* dib) {
  if (!dib) return;
  std::free(dib->pixels);
  delete dib;
}

// The bitmap runs bottom-up with bytes blue, green, red, unused; the canvas
// wants rows top-down with bytes red, green, blue, alpha.
void w_copy_dib(PlatformWindow* window, PlatformDib* dib) {
  if (!live(window) || !dib) return;
  dib->rgba.resize(size_t(dib->width) * size_t(dib->height) * 4);
  uint8_t* to = dib->rgba.data();
  for (int y = 0; y < dib->height; y++) {
    const uint32_t* from = dib->pixels + size_t(dib->height - 1 - y) * size_t(dib->width);
    for (int x = 0; x < dib->width; x++, to += 4) {
      uint32_t p = from[x];
      to[0] = uint8_t(p >> 16);
      to[1] = uint8_t(p >> 8);
      to[2] = uint8_t(p);
      to[3] = 0xFF;
    }
  }
  web_canvas_show(dib->rgba.data(), dib->width, dib->height);
}

void w_flush() {}

void w_hide_cursor() { page_hide_cursor(); }

}  // namespace

const WindowOps window_web = {
    "browser canvas", w_metric,       w_register_class, w_create_window, w_show_window,
    w_hide_window,    w_update_window, w_client_size,   w_move_window,   w_destroy_window,
    w_active_window,  w_post_message, w_post_quit,      w_pump,          w_key_held,
    w_caps_lock,      w_has_surface,  w_create_dib,     w_dib_pixels,    w_delete_dib,
    w_copy_dib,       w_flush,        w_hide_cursor,
};
