// The virtual window backend: windows, bitmaps and the message queue in
// memory, with injected key presses and window messages, for tests and the
// capture tool. Deterministic; keeps what a window was last shown.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/virtual_clock.h"
#include "platform/window.h"
#include "platform/window_virtual.h"

// Simulates a window system in memory around one shared state object. Helpers queue input stamped
// with a clock tick; the pump turns what is due into calls of the active window's procedure,
// updating the held-key table on the way, and then drains the posted messages. Window and bitmap
// handles are plain pointers that are looked up in the live lists before use, so calls with a null
// or released handle do nothing or report failure. A class must be registered before a window of
// it can be created, and the last picture drawn can be read back.
struct PlatformWindow {
  std::string class_name;
  std::string title;
  WindowProc procedure;
  int style, x, y, width, height;
  int shown;
  long order;  // when it was last shown; the newest live shown window is active
};

struct PlatformDib {
  int width, height;
  std::vector<uint32_t> pixels;
};

namespace {

struct WindowClass {
  std::string name;
  WindowProc procedure;
};

enum EventKind { EVENT_PRESS, EVENT_DOWN, EVENT_UP, EVENT_CLOSE, EVENT_ACTIVATE, EVENT_CURSOR };

struct PendingEvent {
  int64_t tick;  // arrives at the first pump at or after this tick
  int kind;
  int value;
};

struct PostedMessage {
  PlatformWindow* window;  // null: a quit message
  int message;
  uint32_t param;
};

// The key-up still owed for a press the pump has delivered. It falls due once v_key_held has been
// asked about the key or the clock has passed press_tick, so a press stays held between pumps
// instead of going down and up within one.
struct Release {
  int key;
  int64_t press_tick;
  bool observed;
};

struct VirtualWindows {
  // Indexed by WindowMetric: a 1024 x 768 screen and a frame of zero size, so by default a
  // window's client size equals its outer size.
  int metrics[6] = {1024, 768, 0, 0, 0, 0};
  int failures = 0;
  std::vector<WindowClass> classes;
  std::vector<PlatformWindow*> windows;
  std::vector<PlatformDib*> dibs;
  std::vector<PendingEvent> pending;
  std::vector<PostedMessage> posted;
  std::vector<Release> releases;
  bool held[WINDOW_KEY_CODES] = {};
  bool caps_lock = false;
  long show_order = 0;
  std::vector<uint32_t> shown;  // top row first, show's layout
  int shown_width = 0, shown_height = 0;
  int copies = 0;
  int cursor_hidden = 0;
  int quits = 0;
  VirtualWindowInfo last = {};
  // Own copies of the text that last points into, so the reported class and title outlive the
  // window.
  std::string last_class, last_title;
  bool made_window = false;
};

// Created on first use and never freed, so it can still be used while static objects are destroyed
// at exit.
VirtualWindows* vw() {
  static VirtualWindows* state = new VirtualWindows();
  return state;
}

bool live(PlatformWindow* window) {
  for (PlatformWindow* w : vw()->windows)
    if (w == window) return true;
  return false;
}

// Showing a window again raises it: after showing A, B and A, their orders are 3 and 2 and A is
// active. Hiding A then makes B active.
PlatformWindow* active() {
  PlatformWindow* best = nullptr;
  for (PlatformWindow* w : vw()->windows)
    if (w->shown && (!best || w->order > best->order)) best = w;
  return best;
}

bool valid_key(int key) { return key >= 0 && key < WINDOW_KEY_CODES; }

// The key table changes before the procedure runs, so a handler asking about the key sees the new
// state. It changes even when no window receives the message, and posted key messages update it
// too.
void deliver(PlatformWindow* window, int message, uint32_t param) {
  if (message == WINDOW_KEY_DOWN && valid_key(int(param))) vw()->held[param] = true;
  if (message == WINDOW_KEY_UP && valid_key(int(param))) vw()->held[param] = false;
  if (window && live(window) && window->procedure) window->procedure(window, message, param);
}

int v_metric(int which) {
  if (which < 0 || which >= 6) return 0;
  return vw()->metrics[which];
}

int v_register_class(const char* class_name, WindowProc procedure) {
  if (!class_name || (vw()->failures & VWINDOW_FAIL_REGISTER)) return 0;
  for (WindowClass& c : vw()->classes)
    if (c.name == class_name) {
      // Affects windows created from now on; existing ones keep the procedure copied into them at
      // creation.
      c.procedure = procedure;
      return 1;
    }
  vw()->classes.push_back({class_name, procedure});
  return 1;
}

PlatformWindow* v_create_window(const char* class_name, const char* title, int style, int x, int y,
                                int width, int height) {
  if (!class_name || (vw()->failures & VWINDOW_FAIL_CREATE)) return nullptr;
  WindowProc procedure = nullptr;
  bool found = false;
  for (WindowClass& c : vw()->classes)
    if (c.name == class_name) {
      procedure = c.procedure;
      found = true;
    }
  if (!found || width <= 0 || height <= 0) return nullptr;
  PlatformWindow* window =
      new PlatformWindow{class_name, title ? title : "", procedure, style, x, y, width, height, 0, 0};
  vw()->windows.push_back(window);
  vw()->last_class = window->class_name;
  vw()->last_title = window->title;
  // Must follow the two string assignments, because it stores their c_str pointers and an
  // assignment can invalidate those.
  vw()->last = {vw()->last_class.c_str(), vw()->last_title.c_str(), style, x, y, width, height, 0};
  vw()->made_window = true;
  return window;
}

void v_show_window(PlatformWindow* window) {
  if (!live(window)) return;
  window->shown = 1;
  window->order = ++vw()->show_order;
  if (window == vw()->windows.back()) vw()->last.shown = 1;
}

void v_hide_window(PlatformWindow* window) {
  if (live(window)) window->shown = 0;
}

void v_update_window(PlatformWindow*) {}

void v_client_size(PlatformWindow* window, int* width, int* height) {
  int w = 0, h = 0;
  if (live(window)) {
    // The frame takes the border on both sides and the caption on top.
    w = window->width - v_metric(METRIC_BORDER_WIDTH);
    h = window->height - v_metric(METRIC_SMALL_CAPTION_HEIGHT) - v_metric(METRIC_BORDER_HEIGHT) -
        v_metric(METRIC_DIALOG_FRAME_HEIGHT);
  }
  if (width) *width = w;
  if (height) *height = h;
}

void v_move_window(PlatformWindow* window, int x, int y, int width, int height) {
  if (!live(window)) return;
  window->x = x;
  window->y = y;
  window->width = width;
  window->height = height;
  if (window == vw()->windows.back()) {
    vw()->last.x = x;
    vw()->last.y = y;
    vw()->last.width = width;
    vw()->last.height = height;
  }
}

// The procedure is told while the window is still live. Queued messages are zeroed rather than
// removed: their window pointer stays non-null, so the pump does not mistake them for a quit, and
// a later window at the same address does not receive them.
void v_destroy_window(PlatformWindow* window) {
  if (!live(window)) return;
  if (window->procedure) window->procedure(window, WINDOW_DESTROYED, 0);
  auto& list = vw()->windows;
  for (size_t i = 0; i < list.size(); i++)
    if (list[i] == window) {
      list.erase(list.begin() + long(i));
      break;
    }
  // Messages still queued for it go nowhere.
  for (PostedMessage& m : vw()->posted)
    if (m.window == window) m.message = 0;
  delete window;
}

PlatformWindow* v_active_window() { return active(); }

void v_post_message(PlatformWindow* window, int message, uint32_t param) {
  if (!live(window)) return;
  vw()->posted.push_back({window, message, param});
}

void v_post_quit() {
  vw()->posted.push_back({nullptr, 0, 0});
  // Counted when posted, so the request is visible without a pump.
  vw()->quits++;
}

int v_pump() {
  VirtualWindows* s = vw();
  int64_t now = vclock_ticks();
  // Releases of earlier presses first: a key seen held, or pressed in an
  // earlier tick, comes up now.
  for (size_t i = 0; i < s->releases.size();) {
    Release r = s->releases[i];
    // A press delivered in tick 5 stays down for further pumps in tick 5 unless v_key_held has
    // asked about it; a pump in tick 6 releases it either way.
    if (r.observed || now > r.press_tick) {
      // Removed before delivery, so that a procedure which pumps again does not find the same
      // release.
      s->releases.erase(s->releases.begin() + long(i));
      deliver(active(), WINDOW_KEY_UP, uint32_t(r.key));
    } else {
      i++;
    }
  }
  // The queue is split before any delivery, so an event that a procedure injects meanwhile goes
  // into pending and waits for another pump, even if its tick has come. Due events keep the order
  // in which they were queued, not the order of their ticks.
  std::vector<PendingEvent> due, later;
  for (const PendingEvent& e : s->pending) (e.tick <= now ? due : later).push_back(e);
  s->pending = later;
  for (const PendingEvent& e : due) {
    // Looked up for each event, since handling the previous one may have shown, hidden or
    // destroyed a window.
    PlatformWindow* target = active();
    switch (e.kind) {
      case EVENT_PRESS:
        deliver(target, WINDOW_KEY_DOWN, uint32_t(e.value));
        // Added after the handler has run, so a v_key_held call inside it does not mark this press
        // as observed.
        s->releases.push_back({e.value, now, false});
        break;
      case EVENT_DOWN: deliver(target, WINDOW_KEY_DOWN, uint32_t(e.value)); break;
      case EVENT_UP: deliver(target, WINDOW_KEY_UP, uint32_t(e.value)); break;
      case EVENT_CLOSE: deliver(target, WINDOW_CLOSE, 0); break;
      case EVENT_ACTIVATE: deliver(target, WINDOW_ACTIVATE_APP, uint32_t(e.value)); break;
      case EVENT_CURSOR: deliver(target, WINDOW_SET_CURSOR, 0); break;
    }
  }
  // Posted messages, including those a procedure posts while we deliver.
  while (!s->posted.empty()) {
    PostedMessage m = s->posted.front();
    s->posted.erase(s->posted.begin());
    // Messages behind the quit stay queued for the next pump; the releases and input events above
    // have already gone out.
    if (!m.window) return 0;  // quit
    if (m.message) deliver(m.window, m.message, m.param);
  }
  return 1;
}

// Asking has a side effect: it marks the owed release, so the next pump sends the key-up. The
// answer itself does not change until then.
int v_key_held(int key) {
  if (!valid_key(key)) return 0;
  for (Release& r : vw()->releases)
    if (r.key == key) r.observed = true;
  return vw()->held[key] ? 1 : 0;
}

int v_caps_lock() { return vw()->caps_lock ? 1 : 0; }

int v_has_surface(PlatformWindow* window) {
  return live(window) && !(vw()->failures & VWINDOW_FAIL_SURFACE) ? 1 : 0;
}

PlatformDib* v_create_dib(PlatformWindow* window, int width, int height) {
  if (!live(window) || (vw()->failures & VWINDOW_FAIL_DIB)) return nullptr;
  if (width <= 0 || height <= 0 || width > 16384 || height > 16384) return nullptr;
  // The sizes are widened before multiplying; the largest bitmap allowed has 16384 x 16384 =
  // 268435456 pixels. They all start at zero.
  PlatformDib* dib = new PlatformDib{width, height, std::vector<uint32_t>(size_t(width) * size_t(height))};
  vw()->dibs.push_back(dib);
  return dib;
}

bool live_dib(PlatformDib* dib) {
  for (PlatformDib* d : vw()->dibs)
    if (d == dib) return true;
  return false;
}

uint32_t* v_dib_pixels(PlatformDib* dib) { return live_dib(dib) ? dib->pixels.data() : nullptr; }

void v_delete_dib(PlatformDib* dib) {
  auto& list = vw()->dibs;
  for (size_t i = 0; i < list.size(); i++)
    if (list[i] == dib) {
      list.erase(list.begin() + long(i));
      delete dib;
      return;
    }
}

// Replaces the stored picture at the bitmap's own size, without clipping it to the window.
void v_copy_dib(PlatformWindow* window, PlatformDib* dib) {
  if (!live(window) || !live_dib(dib)) return;
  VirtualWindows* s = vw();
  s->shown_width = dib->width;
  s->shown_height = dib->height;
  s->shown.assign(size_t(dib->width) * size_t(dib->height), 0);
  for (int y = 0; y < dib->height; y++) {
    // Flips the rows: with a height of 3, output row 0 reads bitmap row 2.
    const uint32_t* from = &dib->pixels[size_t(dib->height - 1 - y) * size_t(dib->width)];
    uint32_t* to = &s->shown[size_t(y) * size_t(dib->width)];
    for (int x = 0; x < dib->width; x++) {
      uint32_t p = from[x];  // bytes blue, green, red, unused
      // Swaps red and blue and clears the top byte: 0x00112233 becomes 0x00332211.
      to[x] = ((p >> 16) & 0xFF) | (p & 0xFF00) | ((p & 0xFF) << 16);
    }
  }
  s->copies++;
}

void v_flush() {}

void v_hide_cursor() { vw()->cursor_hidden = 1; }

void add_event(int64_t tick, int kind, int value) {
  vw()->pending.push_back({tick, kind, value});
}

}  // namespace

const WindowOps window_virtual = {
    "virtual windows", v_metric,       v_register_class, v_create_window, v_show_window,
    v_hide_window,     v_update_window, v_client_size,   v_move_window,   v_destroy_window,
    v_active_window,   v_post_message, v_post_quit,      v_pump,          v_key_held,
    v_caps_lock,       v_has_surface,  v_create_dib,     v_dib_pixels,    v_delete_dib,
    v_copy_dib,        v_flush,        v_hide_cursor,
};

// Frees windows without sending WINDOW_DESTROYED. Registered classes, queued input, failures and
// metrics return to their defaults as well, so classes must be registered again.
void vwindow_reset() {
  VirtualWindows* s = vw();
  for (PlatformWindow* w : s->windows) delete w;
  for (PlatformDib* d : s->dibs) delete d;
  *s = VirtualWindows();
}

void vwindow_set_metric(int which, int value) {
  if (which >= 0 && which < 6) vw()->metrics[which] = value;
}

void vwindow_set_failures(int mask) { vw()->failures = mask; }

void vwindow_press(int key) { add_event(vclock_ticks(), EVENT_PRESS, key); }
// A tick already past is due at the next pump; a future one waits for the clock.
void vwindow_press_at(int64_t tick, int key) { add_event(tick, EVENT_PRESS, key); }
void vwindow_key_down(int key) { add_event(vclock_ticks(), EVENT_DOWN, key); }
void vwindow_key_up(int key) { add_event(vclock_ticks(), EVENT_UP, key); }
void vwindow_set_caps_lock(int on) { vw()->caps_lock = on != 0; }
void vwindow_request_close() { add_event(vclock_ticks(), EVENT_CLOSE, 0); }
void vwindow_activate(int on) { add_event(vclock_ticks(), EVENT_ACTIVATE, on ? 1 : 0); }
void vwindow_cursor_request() { add_event(vclock_ticks(), EVENT_CURSOR, 0); }

// Null until the first copy. The pixels belong to the backend, and another copy or a reset can
// invalidate the pointer.
const uint32_t* vwindow_shown(int* width, int* height) {
  if (width) *width = vw()->shown_width;
  if (height) *height = vw()->shown_height;
  return vw()->copies ? vw()->shown.data() : nullptr;
}

int vwindow_copies() { return vw()->copies; }
int vwindow_live_windows() { return int(vw()->windows.size()); }
int vwindow_live_dibs() { return int(vw()->dibs.size()); }
int vwindow_cursor_hidden() { return vw()->cursor_hidden; }
int vwindow_quit_posted() { return vw()->quits; }

// A null info only asks whether a window was ever made since the last reset. The strings handed
// out are not copies: the next creation or reset can invalidate them.
int vwindow_last_window(VirtualWindowInfo* info) {
  if (!vw()->made_window) return 0;
  if (info) *info = vw()->last;
  return 1;
}
