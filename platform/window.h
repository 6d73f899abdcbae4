// Windows for the output drivers (shaped after the desktop window system the
// show was written for): window classes with a window procedure, creation,
// message pumping that delivers key, close, activation and cursor messages to
// that procedure, the keyboard state (held keys, Caps Lock), screen metrics, a
// 32-bit bottom-up bitmap and its copy to a window. Called by both drivers.
// Native: SDL2. Virtual: in memory, for tests and the capture tool.
#pragma once
#include <cstdint>

struct PlatformWindow;  // a window; the backend's own record
struct PlatformDib;     // a 32-bit bottom-up bitmap (bytes blue, green, red, unused)

// Messages a window procedure receives.
enum WindowMessage : int {
  WINDOW_KEY_DOWN = 1,     // param = virtual-key code; auto-repeats come again
  WINDOW_KEY_UP = 2,       // param = virtual-key code
  WINDOW_CLOSE = 3,        // the user asked to close the window
  WINDOW_ACTIVATE_APP = 4, // param = 1 the application became active, 0 it lost activation
  WINDOW_SET_CURSOR = 5,   // the pointer is over the window and wants a cursor
  WINDOW_DESTROYED = 6,    // the window is being destroyed
};

// Returns 1 when it handled the message, 0 to leave it to the default
// handling (which does nothing for every message above).
using WindowProc = int (*)(PlatformWindow* window, int message, uint32_t param);

// Virtual-key codes the drivers see.
constexpr int VK_BACK = 8, VK_TAB = 9, VK_RETURN = 13, VK_SHIFT = 16, VK_CONTROL = 17,
              VK_MENU = 18, VK_PAUSE = 19, VK_CAPITAL = 20, VK_ESCAPE = 27, VK_SPACE = 32,
              VK_PRIOR = 33, VK_NEXT = 34, VK_END = 35, VK_HOME = 36, VK_LEFT = 37, VK_UP = 38,
              VK_RIGHT = 39, VK_DOWN = 40, VK_INSERT = 45, VK_DELETE = 46, VK_NUMPAD0 = 96,
              VK_MULTIPLY = 106, VK_ADD = 107, VK_SUBTRACT = 109, VK_DECIMAL = 110,
              VK_DIVIDE = 111, VK_F1 = 112;
constexpr int WINDOW_KEY_CODES = 256;  // virtual-key codes are 0..255

// Screen metrics.
enum WindowMetric : int {
  METRIC_SCREEN_WIDTH = 0,
  METRIC_SCREEN_HEIGHT,
  METRIC_BORDER_WIDTH,
  METRIC_BORDER_HEIGHT,
  METRIC_SMALL_CAPTION_HEIGHT,
  METRIC_DIALOG_FRAME_HEIGHT,
};

// Window styles.
enum WindowStyle : int {
  WINDOW_STYLE_POPUP = 1,      // no frame of its own
  WINDOW_STYLE_CAPTION = 2,    // caption and system menu (close box)
  WINDOW_STYLE_TOPMOST = 4,
};

struct WindowOps {
  const char* name;
  int (*metric)(int which);
  // Registers a window class; 1 ok, 0 failure. Registering a name again is ok.
  int (*register_class)(const char* class_name, WindowProc procedure);
  // Creates a hidden window of a registered class at (x, y) with the outer
  // size width x height; null on failure (no display, unknown class).
  PlatformWindow* (*create_window)(const char* class_name, const char* title, int style, int x,
                                   int y, int width, int height);
  void (*show_window)(PlatformWindow* window);
  void (*hide_window)(PlatformWindow* window);
  void (*update_window)(PlatformWindow* window);
  void (*client_size)(PlatformWindow* window, int* width, int* height);
  void (*move_window)(PlatformWindow* window, int x, int y, int width, int height);
  // Sends WINDOW_DESTROYED to its procedure, then releases it. Null is ignored.
  void (*destroy_window)(PlatformWindow* window);
  // The window shown most recently that is still alive, or null.
  PlatformWindow* (*active_window)();
  // Queues a message for the window's procedure; it arrives at the next pump.
  void (*post_message)(PlatformWindow* window, int message, uint32_t param);
  // Queues a quit message; pump stops after it.
  void (*post_quit)();
  // Takes and dispatches every waiting message; stops early after a quit
  // message. Returns 0 when it saw a quit message, else 1.
  int (*pump)();
  // The keyboard state as the pumped messages left it: 1 while held.
  int (*key_held)(int virtual_key);
  // 1 while Caps Lock is on.
  int (*caps_lock)();
  // The drawing surface of a window (the device context): 1 if it has one.
  int (*has_surface)(PlatformWindow* window);
  // A 32-bit bitmap, width x height, rows bottom-up; null on failure.
  PlatformDib* (*create_dib)(PlatformWindow* window, int width, int height);
  uint32_t* (*dib_pixels)(PlatformDib* dib);
  void (*delete_dib)(PlatformDib* dib);
  // Copies the whole bitmap to the window's client area at (0, 0).
  void (*copy_dib)(PlatformWindow* window, PlatformDib* dib);
  // Finishes pending drawing.
  void (*flush)();
  // Hides the pointer while it is over our windows.
  void (*hide_cursor)();
};

extern const WindowOps window_native;
extern const WindowOps window_virtual;

// The backend the drivers call; virtual until the program installs another.
extern const WindowOps* window_system;
void window_install(const WindowOps* ops);

// The native backend's SDL keycode -> virtual-key code map (0 = no code).
int virtual_key_from_sdl(int32_t sdl_keycode);
