// The full-screen display object of the default driver (shaped after the
// run-time loaded display library the show was written for): loading and
// unloading it, the display object, the cooperative level for a window,
// display-mode enumeration, the display mode, the primary surface with its
// pixel format, and lock/unlock. One display object at a time.
// Called by the full-screen driver only.
// Native: SDL2, a 640x480 streaming texture scaled to the desktop. Virtual: in
// memory, with modes, pixel formats and failures a test chooses.
#pragma once
#include <cstdint>

struct PlatformWindow;

constexpr uint32_t PIXEL_FORMAT_RGB = 0x40;  // the format's colour is given by masks

struct FsPixelFormat {
  uint32_t size;  // 32
  uint32_t flags; // PIXEL_FORMAT_RGB for RGB formats
  uint32_t bits;  // bits per pixel
  uint32_t red_mask, green_mask, blue_mask, alpha_mask;
};

struct FsDisplayMode {
  int width, height;
  FsPixelFormat format;
};

// Returns 1 to see the next mode, 0 to stop the enumeration.
using FsModeCallback = int (*)(const FsDisplayMode* mode, void* user);

constexpr int FS_COOPERATIVE_NORMAL = 8;
constexpr int FS_COOPERATIVE_EXCLUSIVE_FULLSCREEN = 19;  // exclusive, full screen, reboot allowed

// Results: 0 = success, anything else a failure (like the library's codes).
struct FullscreenOps {
  const char* name;
  int (*load)();                 // 1 = the library is there, 0 = missing
  int (*has_create_entry)();     // 1 = the creation entry point exists
  int (*create)();               // the display object
  int (*set_cooperative_level)(PlatformWindow* window, int level);
  // Calls back for every mode of width x height (0 = any size).
  int (*enum_display_modes)(int width, int height, FsModeCallback callback, void* user);
  int (*set_display_mode)(int width, int height, int bits);
  int (*create_primary_surface)();
  int (*get_pixel_format)(FsPixelFormat* format);
  // Locks the whole primary surface, waiting until it can be locked.
  int (*lock)(void** bits, int* pitch, int* width, int* height);
  int (*unlock)();
  void (*release_surface)();
  void (*release)();             // the display object
  void (*unload)();
};

extern const FullscreenOps fullscreen_native;
extern const FullscreenOps fullscreen_virtual;

// The backend the full-screen driver calls; virtual until the program
// installs another.
extern const FullscreenOps* fullscreen_system;
void fullscreen_install(const FullscreenOps* ops);
