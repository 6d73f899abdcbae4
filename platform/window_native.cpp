// The native window backend on SDL2: windows, the event pump turned into
// window messages (a stop signal among them, as a close request), a held-key
// table kept from the pumped key events (events pushed into SDL's queue do not
// reach SDL's own keyboard state), and the bitmap copied into the window
// surface. Only video drivers that show a picture to someone count as a
// display; SDL's offscreen and dummy ones only when the user names them.
#include <SDL2/SDL.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/native_signals.h"
#include "platform/window.h"
#include "platform/window_native_internal.h"

namespace {

struct SdlWindowDeleter {
  void operator()(SDL_Window* window) const { SDL_DestroyWindow(window); }
};
struct FreeDeleter {
  void operator()(uint32_t* pixels) const { std::free(pixels); }
};

// The records behind the PlatformWindow and PlatformDib handles. They are
// this unit's own types (the virtual backend defines the handle types
// themselves), reached from a handle only here.
struct NativeWindow {
  uint32_t magic;
  std::unique_ptr<SDL_Window, SdlWindowDeleter> sdl;
  WindowProc procedure;
  int shown;
  long order;
};

struct NativeDib {
  int width, height;
  std::unique_ptr<uint32_t, FreeDeleter> pixels;
};

NativeWindow* of(PlatformWindow* window) { return reinterpret_cast<NativeWindow*>(window); }
NativeDib* of(PlatformDib* dib) { return reinterpret_cast<NativeDib*>(dib); }
PlatformWindow* handle_of(NativeWindow* window) { return reinterpret_cast<PlatformWindow*>(window); }
PlatformDib* handle_of(NativeDib* dib) { return reinterpret_cast<PlatformDib*>(dib); }

constexpr uint32_t WINDOW_MAGIC = 0x564C4D57;  // marks our own records

// SDL video drivers whose picture nobody sees: SDL picks its offscreen one by
// itself when there is no X11, Wayland or KMS display.
const char* const INVISIBLE_DRIVERS[] = {"offscreen", "dummy", "evdev"};

struct WindowClass {
  std::string name;
  WindowProc procedure;
};

struct PostedMessage {
  PlatformWindow* window;  // null: quit
  int message;
  uint32_t param;
};

struct NativeWindows {
  bool video = false;
  std::vector<WindowClass> classes;
  std::vector<std::unique_ptr<NativeWindow>> windows;  // owned here
  std::vector<std::unique_ptr<NativeDib>> dibs;
  std::vector<PostedMessage> posted;
  bool held[WINDOW_KEY_CODES] = {};
  bool caps_lock = false;
  long show_order = 0;
};

NativeWindows nw;

// Whether the user asked for this driver by name (SDL_VIDEODRIVER may list
// several, separated by commas).
bool named_by_user(const char* driver) {
  const char* wanted = SDL_GetHint(SDL_HINT_VIDEODRIVER);
  if (!wanted || !driver) return false;
  size_t length = std::strlen(driver);
  for (const char* at = wanted; *at;) {
    const char* end = std::strchr(at, ',');
    size_t n = end ? size_t(end - at) : std::strlen(at);
    if (n == length && SDL_strncasecmp(at, driver, n) == 0) return true;
    if (!end) break;
    at = end + 1;
  }
  return false;
}

bool visible(const char* driver) {
  if (!driver) return false;
  for (const char* invisible : INVISIBLE_DRIVERS)
    if (SDL_strcasecmp(driver, invisible) == 0) return named_by_user(driver);
  return true;
}

bool start_video() {
  if (nw.video) return true;
  native_sdl_no_signal_handlers();
  // A window's surface goes to the display as a plain image (X11: shared
  // memory), not through an OpenGL texture that a software rasteriser would
  // scale for every copy. The user's own choice of the hint wins.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
  if (!visible(SDL_GetCurrentVideoDriver())) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return false;
  }
  nw.video = true;
  return true;
}

bool live(PlatformWindow* window) {
  for (const auto& w : nw.windows)
    if (handle_of(w.get()) == window) return true;
  return false;
}

PlatformWindow* active() {
  NativeWindow* best = nullptr;
  for (const auto& w : nw.windows)
    if (w->shown && (!best || w->order > best->order)) best = w.get();
  return best ? handle_of(best) : nullptr;
}

PlatformWindow* by_sdl_id(uint32_t id) {
  for (const auto& w : nw.windows)
    if (SDL_GetWindowID(w->sdl.get()) == id) return handle_of(w.get());
  return nullptr;
}

void deliver(PlatformWindow* window, int message, uint32_t param) {
  if (window && live(window) && of(window)->procedure) of(window)->procedure(window, message, param);
}

int n_metric(int which) {
  if (which != METRIC_SCREEN_WIDTH && which != METRIC_SCREEN_HEIGHT) return 0;  // SDL sizes are client sizes
  if (!start_video()) return 0;
  SDL_DisplayMode mode;
  if (SDL_GetDesktopDisplayMode(0, &mode) != 0) return 0;
  return which == METRIC_SCREEN_WIDTH ? mode.w : mode.h;
}

int n_register_class(const char* class_name, WindowProc procedure) {
  if (!class_name) return 0;
  for (WindowClass& c : nw.classes)
    if (c.name == class_name) {
      c.procedure = procedure;
      return 1;
    }
  nw.classes.push_back({class_name, procedure});
  return 1;
}

PlatformWindow* n_create_window(const char* class_name, const char* title, int style, int x, int y,
                                int width, int height) {
  const WindowClass* found = nullptr;
  for (const WindowClass& c : nw.classes)
    if (class_name && c.name == class_name) found = &c;
  if (!found || width <= 0 || height <= 0 || !start_video()) return nullptr;
  Uint32 flags = SDL_WINDOW_HIDDEN;
  if (!(style & WINDOW_STYLE_CAPTION)) flags |= SDL_WINDOW_BORDERLESS;
  if (style & WINDOW_STYLE_TOPMOST) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
  std::unique_ptr<SDL_Window, SdlWindowDeleter> sdl(
      SDL_CreateWindow(title ? title : "", x, y, width, height, flags));
  if (!sdl) return nullptr;
  nw.windows.push_back(std::make_unique<NativeWindow>(
      NativeWindow{WINDOW_MAGIC, std::move(sdl), found->procedure, 0, 0}));
  return handle_of(nw.windows.back().get());
}

void n_show_window(PlatformWindow* window) {
  if (!live(window)) return;
  SDL_ShowWindow(of(window)->sdl.get());
  of(window)->shown = 1;
  of(window)->order = ++nw.show_order;
}

void n_hide_window(PlatformWindow* window) {
  if (!live(window)) return;
  SDL_HideWindow(of(window)->sdl.get());
  of(window)->shown = 0;
}

void n_update_window(PlatformWindow*) {}

void n_client_size(PlatformWindow* window, int* width, int* height) {
  int w = 0, h = 0;
  if (live(window)) SDL_GetWindowSize(of(window)->sdl.get(), &w, &h);
  if (width) *width = w;
  if (height) *height = h;
}

void n_move_window(PlatformWindow* window, int x, int y, int width, int height) {
  if (!live(window)) return;
  SDL_SetWindowPosition(of(window)->sdl.get(), x, y);
  if (width > 0 && height > 0) SDL_SetWindowSize(of(window)->sdl.get(), width, height);
}

void n_destroy_window(PlatformWindow* window) {
  if (!live(window)) return;
  if (of(window)->procedure) of(window)->procedure(window, WINDOW_DESTROYED, 0);
  for (PostedMessage& m : nw.posted)
    if (m.window == window) m.message = 0;
  // The procedure may have destroyed it already.
  for (size_t i = 0; i < nw.windows.size(); i++)
    if (handle_of(nw.windows[i].get()) == window) {
      nw.windows.erase(nw.windows.begin() + long(i));  // and the SDL window with it
      break;
    }
}

PlatformWindow* n_active_window() { return active(); }

void n_post_message(PlatformWindow* window, int message, uint32_t param) {
  if (live(window)) nw.posted.push_back({window, message, param});
}

void n_post_quit() { nw.posted.push_back({nullptr, 0, 0}); }

void key_event(const SDL_KeyboardEvent& key, bool down) {
  // Caps Lock as the event reports it, so that injected events count too.
  nw.caps_lock = (key.keysym.mod & KMOD_CAPS) != 0;
  int code = virtual_key_from_sdl(key.keysym.sym);
  if (code <= 0) return;  // a key without a virtual-key code
  nw.held[code] = down;
  PlatformWindow* target = by_sdl_id(key.windowID);
  if (!target) target = active();
  deliver(target, down ? WINDOW_KEY_DOWN : WINDOW_KEY_UP, uint32_t(code));
}

int n_pump() {
  // A stop signal is a close request for the window in front; it waits for
  // one to exist.
  if (PlatformWindow* front = active())
    if (native_take_stop_request()) deliver(front, WINDOW_CLOSE, 0);
  if (nw.video) {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
      switch (event.type) {
        case SDL_KEYDOWN: key_event(event.key, true); break;
        case SDL_KEYUP: key_event(event.key, false); break;
        case SDL_QUIT: deliver(active(), WINDOW_CLOSE, 0); break;
        case SDL_WINDOWEVENT: {
          PlatformWindow* target = by_sdl_id(event.window.windowID);
          switch (event.window.event) {
            case SDL_WINDOWEVENT_CLOSE: deliver(target, WINDOW_CLOSE, 0); break;
            case SDL_WINDOWEVENT_FOCUS_GAINED: deliver(target, WINDOW_ACTIVATE_APP, 1); break;
            case SDL_WINDOWEVENT_FOCUS_LOST: deliver(target, WINDOW_ACTIVATE_APP, 0); break;
            case SDL_WINDOWEVENT_ENTER: deliver(target, WINDOW_SET_CURSOR, 0); break;
            default: break;
          }
          break;
        }
        default: break;
      }
    }
  }
  while (!nw.posted.empty()) {
    PostedMessage m = nw.posted.front();
    nw.posted.erase(nw.posted.begin());
    if (!m.window) return 0;
    if (m.message) deliver(m.window, m.message, m.param);
  }
  return 1;
}

int n_key_held(int code) { return code >= 0 && code < WINDOW_KEY_CODES && nw.held[code] ? 1 : 0; }

int n_caps_lock() { return nw.caps_lock ? 1 : 0; }

int n_has_surface(PlatformWindow* window) { return live(window) ? 1 : 0; }

PlatformDib* n_create_dib(PlatformWindow* window, int width, int height) {
  if (!live(window) || width <= 0 || height <= 0 || width > 16384 || height > 16384) return nullptr;
  std::unique_ptr<uint32_t, FreeDeleter> pixels(
      static_cast<uint32_t*>(std::calloc(size_t(width) * size_t(height), 4)));
  if (!pixels) return nullptr;
  nw.dibs.push_back(std::make_unique<NativeDib>(NativeDib{width, height, std::move(pixels)}));
  return handle_of(nw.dibs.back().get());
}

bool live_dib(PlatformDib* dib) {
  for (const auto& d : nw.dibs)
    if (handle_of(d.get()) == dib) return true;
  return false;
}

uint32_t* n_dib_pixels(PlatformDib* dib) { return live_dib(dib) ? of(dib)->pixels.get() : nullptr; }

void n_delete_dib(PlatformDib* dib) {
  for (size_t i = 0; i < nw.dibs.size(); i++)
    if (handle_of(nw.dibs[i].get()) == dib) {
      nw.dibs.erase(nw.dibs.begin() + long(i));
      return;
    }
}

void n_copy_dib(PlatformWindow* handle, PlatformDib* dib_handle) {
  if (!live(handle) || !live_dib(dib_handle)) return;
  NativeWindow* window = of(handle);
  NativeDib* dib = of(dib_handle);
  SDL_Surface* surface = SDL_GetWindowSurface(window->sdl.get());
  if (!surface) return;
  if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
  int rows = dib->height < surface->h ? dib->height : surface->h;
  int columns = dib->width < surface->w ? dib->width : surface->w;
  // The bitmap's bytes blue, green, red, unused are SDL's RGB888.
  bool same = surface->format->format == SDL_PIXELFORMAT_RGB888 ||
              surface->format->format == SDL_PIXELFORMAT_ARGB8888;
  for (int y = 0; y < rows; y++) {
    const uint32_t* from = dib->pixels.get() + size_t(dib->height - 1 - y) * size_t(dib->width);
    uint8_t* to = static_cast<uint8_t*>(surface->pixels) + size_t(y) * size_t(surface->pitch);
    if (same)
      std::memcpy(to, from, size_t(columns) * 4);
    else
      SDL_ConvertPixels(columns, 1, SDL_PIXELFORMAT_RGB888, from, dib->width * 4, surface->format->format, to,
                        surface->pitch);
  }
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  SDL_UpdateWindowSurface(window->sdl.get());
}

void n_flush() {}

void n_hide_cursor() {
  if (nw.video) SDL_ShowCursor(SDL_DISABLE);
}

}  // namespace

const WindowOps window_native = {
    "SDL windows",   n_metric,       n_register_class, n_create_window, n_show_window,
    n_hide_window,   n_update_window, n_client_size,   n_move_window,   n_destroy_window,
    n_active_window, n_post_message, n_post_quit,      n_pump,          n_key_held,
    n_caps_lock,     n_has_surface,  n_create_dib,     n_dib_pixels,    n_delete_dib,
    n_copy_dib,      n_flush,        n_hide_cursor,
};

SDL_Window* native_sdl_window(PlatformWindow* window) {
  return window && live(window) && of(window)->magic == WINDOW_MAGIC ? of(window)->sdl.get() : nullptr;
}

int native_video_start() { return start_video() ? 1 : 0; }

int virtual_key_from_sdl(int32_t key) {
  if (key >= SDLK_a && key <= SDLK_z) return 65 + (key - SDLK_a);
  if (key >= SDLK_0 && key <= SDLK_9) return 48 + (key - SDLK_0);
  if (key >= SDLK_F1 && key <= SDLK_F12) return VK_F1 + (key - SDLK_F1);
  if (key >= SDLK_KP_1 && key <= SDLK_KP_9) return VK_NUMPAD0 + 1 + (key - SDLK_KP_1);
  switch (key) {
    case SDLK_ESCAPE: return VK_ESCAPE;
    case SDLK_SPACE: return VK_SPACE;
    case SDLK_RETURN: return VK_RETURN;
    case SDLK_KP_ENTER: return VK_RETURN;
    case SDLK_BACKSPACE: return VK_BACK;
    case SDLK_TAB: return VK_TAB;
    case SDLK_LSHIFT: case SDLK_RSHIFT: return VK_SHIFT;
    case SDLK_LCTRL: case SDLK_RCTRL: return VK_CONTROL;
    case SDLK_LALT: case SDLK_RALT: return VK_MENU;
    case SDLK_PAUSE: return VK_PAUSE;
    case SDLK_CAPSLOCK: return VK_CAPITAL;
    case SDLK_PAGEUP: return VK_PRIOR;
    case SDLK_PAGEDOWN: return VK_NEXT;
    case SDLK_END: return VK_END;
    case SDLK_HOME: return VK_HOME;
    case SDLK_LEFT: return VK_LEFT;
    case SDLK_UP: return VK_UP;
    case SDLK_RIGHT: return VK_RIGHT;
    case SDLK_DOWN: return VK_DOWN;
    case SDLK_INSERT: return VK_INSERT;
    case SDLK_DELETE: return VK_DELETE;
    case SDLK_KP_0: return VK_NUMPAD0;
    case SDLK_KP_MULTIPLY: return VK_MULTIPLY;
    case SDLK_KP_PLUS: return VK_ADD;
    case SDLK_KP_MINUS: return VK_SUBTRACT;
    case SDLK_KP_PERIOD: return VK_DECIMAL;
    case SDLK_KP_DIVIDE: return VK_DIVIDE;
    default: return 0;
  }
}
