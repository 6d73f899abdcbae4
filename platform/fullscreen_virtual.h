// Controls of the virtual full-screen backend for tests and the capture tool:
// the display modes it offers, the primary surface's pixel format, failures
// to provoke at each step, what is built at the moment, and the surface
// memory as the last unlock left it.
#pragma once
#include <cstdint>

#include "platform/fullscreen.h"

// The library is there, one 640 x 480 mode of 32-bit RGB with red in bits
// 16-23 (what the native backend offers), no failures, nothing built.
void vfullscreen_reset();
// The modes enum_display_modes reports, in this order (at most 16 kept).
void vfullscreen_set_modes(const FsDisplayMode* modes, int count);
// The primary surface's format; by default the format of the mode that was set.
void vfullscreen_set_surface_format(const FsPixelFormat& format);
void vfullscreen_use_mode_format();

enum VirtualFullscreenFailure : int {
  VFS_FAIL_LOAD = 1,
  VFS_FAIL_ENTRY = 2,
  VFS_FAIL_CREATE = 4,
  VFS_FAIL_COOPERATIVE = 8,   // setting the exclusive level fails
  VFS_FAIL_SET_MODE = 16,
  VFS_FAIL_SURFACE = 32,
  VFS_FAIL_PIXEL_FORMAT = 64,
  VFS_FAIL_LOCK = 128,
};
void vfullscreen_set_failures(int mask);

struct VirtualFullscreenState {
  int loaded, created, exclusive, mode_set, surface, locked;
  int width, height, bits;  // the mode set
  int unlocks;              // frames pushed so far
  int enumerations;         // enum_display_modes calls
};
VirtualFullscreenState vfullscreen_state();

// The surface memory (pitch bytes per row; the pitch is wider than a row so
// that a driver must honour it); null while there is no surface.
const uint8_t* vfullscreen_surface(int* width, int* height, int* pitch);
// Decodes the surface through its colour masks into width x height pixels of
// the show's layout (bytes red, green, blue, 0; each channel scaled to 8
// bits). 0 when there is no surface or the sizes differ.
int vfullscreen_read_rgb(uint32_t* out, int width, int height);
