// Controls of the virtual window backend for tests and the capture tool:
// failures to provoke, key presses and window messages to inject, and what the
// window shows. Everything is deterministic: injected events arrive at the
// next pump (or the first pump at or after a virtual clock tick).
#pragma once
#include <cstdint>

// Forgets every window, class, bitmap, pending event and key state; default
// metrics (a 1024 x 768 screen, no frame sizes), no failures.
void vwindow_reset();
void vwindow_set_metric(int which, int value);

enum VirtualWindowFailure : int {
  VWINDOW_FAIL_REGISTER = 1,  // register_class fails
  VWINDOW_FAIL_CREATE = 2,    // create_window fails
  VWINDOW_FAIL_SURFACE = 4,   // has_surface reports none
  VWINDOW_FAIL_DIB = 8,       // create_dib fails
};
// Failures stay in force until changed or reset.
void vwindow_set_failures(int mask);

// A key press: its key-down arrives at the next pump; its key-up arrives at
// the first pump after the program has looked at the key's state, or at the
// first pump of a later tick, whichever comes first. So a held Escape is seen
// held exactly once by a driver that checks it.
void vwindow_press(int virtual_key);
// The same press, arriving at the first pump at or after the given tick.
void vwindow_press_at(int64_t tick, int virtual_key);
// Explicit key-down and key-up messages (for held Shift and the like).
void vwindow_key_down(int virtual_key);
void vwindow_key_up(int virtual_key);
void vwindow_set_caps_lock(int on);
// A close request, an activation change and a cursor request for the active
// window, at the next pump.
void vwindow_request_close();
void vwindow_activate(int active);
void vwindow_cursor_request();

// The bitmap last copied to a window, top row first, in the show's pixel
// layout (bytes red, green, blue, 0); null before the first copy.
const uint32_t* vwindow_shown(int* width, int* height);
int vwindow_copies();         // copy_dib calls so far
int vwindow_live_windows();   // windows created and not destroyed
int vwindow_live_dibs();      // bitmaps created and not deleted
int vwindow_cursor_hidden();  // 1 once hide_cursor ran
int vwindow_quit_posted();    // quit messages posted so far
// The last created window's title, style and outer rectangle.
struct VirtualWindowInfo {
  const char* class_name;
  const char* title;
  int style, x, y, width, height, shown;
};
int vwindow_last_window(VirtualWindowInfo* info);  // 0 if no window was made
