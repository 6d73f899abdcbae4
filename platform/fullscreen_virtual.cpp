// The virtual full-screen backend: display modes, the primary surface and its
// pixel format in memory, with failures a test chooses. Deterministic.
#include <cstring>
#include <vector>

#include "platform/fullscreen.h"
#include "platform/fullscreen_virtual.h"

namespace {

// Size of the fixed mode table; vfullscreen_set_modes cuts longer lists to it, which keeps every
// index below mode_count inside the array.
constexpr int MAX_MODES = 16;
constexpr int PITCH_PADDING = 64;  // bytes past each row, so a driver must use the pitch

FsPixelFormat rgb_format(uint32_t bits, uint32_t red, uint32_t green, uint32_t blue) {
  return {32, PIXEL_FORMAT_RGB, bits, red, green, blue, 0};
}

// All state of the backend in one object, so that vfullscreen_reset can replace it by a single
// assignment.
struct VirtualFullscreen {
  FsDisplayMode modes[MAX_MODES];
  int mode_count = 0;
  bool custom_format = false;
  // Has two roles: the format a test asked for while custom_format is set, and, once a surface is
  // created, the format its memory is laid out in.
  FsPixelFormat surface_format = {};
  int failures = 0;
  VirtualFullscreenState state = {};
  FsPixelFormat mode_format = {};
  std::vector<uint8_t> memory;
  int pitch = 0;
};

// Built on the first call and not destroyed at exit, so it can be used from static initialisers
// and destructors too.
VirtualFullscreen* vf() {
  static VirtualFullscreen* state = [] {
    VirtualFullscreen* s = new VirtualFullscreen();
    s->modes[0] = {640, 480, rgb_format(32, 0x00FF0000, 0x0000FF00, 0x000000FF)};
    s->mode_count = 1;
    return s;
  }();
  return state;
}

// The failures are bits of one mask and can be combined: 4 | 128 = 132 makes both f_create and
// f_lock fail.
bool failing(int what) { return (vf()->failures & what) != 0; }

int f_load() {
  if (failing(VFS_FAIL_LOAD)) return 0;
  vf()->state.loaded = 1;
  return 1;
}

int f_has_create_entry() { return vf()->state.loaded && !failing(VFS_FAIL_ENTRY) ? 1 : 0; }

int f_create() {
  if (!vf()->state.loaded || failing(VFS_FAIL_CREATE)) return 1;
  vf()->state.created = 1;
  return 0;
}

// The injected failure is tested after the normal level is handled, so a test that provokes it can
// still leave exclusive mode.
int f_set_cooperative_level(PlatformWindow* window, int level) {
  if (!vf()->state.created || !window) return 1;
  if (level == FS_COOPERATIVE_NORMAL) {
    vf()->state.exclusive = 0;
    // Leaving exclusive mode gives the desktop its own mode back.
    vf()->state.mode_set = 0;
    return 0;
  }
  if (failing(VFS_FAIL_COOPERATIVE)) return 1;
  vf()->state.exclusive = 1;
  return 0;
}

// A zero width or height matches any value: 640 and 0 report every mode 640 wide. A callback
// result of 0 ends the enumeration, which still counts as a success, as does finding no match.
int f_enum_display_modes(int width, int height, FsModeCallback callback, void* user) {
  if (!vf()->state.created || !callback) return 1;
  vf()->state.enumerations++;
  for (int i = 0; i < vf()->mode_count; i++) {
    const FsDisplayMode& m = vf()->modes[i];
    if ((width && m.width != width) || (height && m.height != height)) continue;
    if (!callback(&m, user)) break;
  }
  return 0;
}

// Needs exclusive mode and an exact match of all three values. The mode's format is copied, so
// replacing the mode table later does not change it.
int f_set_display_mode(int width, int height, int bits) {
  if (!vf()->state.exclusive || failing(VFS_FAIL_SET_MODE)) return 1;
  for (int i = 0; i < vf()->mode_count; i++) {
    const FsDisplayMode& m = vf()->modes[i];
    if (m.width == width && m.height == height && int(m.format.bits) == bits) {
      vf()->state.mode_set = 1;
      vf()->state.width = width;
      vf()->state.height = height;
      vf()->state.bits = bits;
      vf()->mode_format = m.format;
      return 0;
    }
  }
  return 1;
}

int f_create_primary_surface() {
  VirtualFullscreen* s = vf();
  if (!s->state.mode_set || failing(VFS_FAIL_SURFACE)) return 1;
  FsPixelFormat format = s->custom_format ? s->surface_format : s->mode_format;
  // Rounds up to whole bytes: 15 and 16 bits both give 2. A 640 x 480 surface of 32 bits then has
  // a pitch of 640 * 4 + 64 = 2624 bytes.
  int bytes = int(format.bits + 7) / 8;
  if (bytes < 1 || bytes > 4) bytes = 4;
  s->pitch = s->state.width * bytes + PITCH_PADDING;
  s->memory.assign(size_t(s->pitch) * size_t(s->state.height), 0);
  s->state.surface = 1;
  // Written back so that f_get_pixel_format and vfullscreen_read_rgb see the format in use,
  // whichever source it came from.
  s->surface_format = format;
  return 0;
}

int f_get_pixel_format(FsPixelFormat* format) {
  if (!vf()->state.surface || failing(VFS_FAIL_PIXEL_FORMAT) || !format) return 1;
  *format = vf()->surface_format;
  return 0;
}

int f_lock(void** bits, int* pitch, int* width, int* height) {
  VirtualFullscreen* s = vf();
  if (!s->state.surface || s->state.locked || failing(VFS_FAIL_LOCK)) return 1;
  s->state.locked = 1;
  *bits = s->memory.data();
  *pitch = s->pitch;
  *width = s->state.width;
  *height = s->state.height;
  return 0;
}

// Only an unlock that ends a lock counts as a frame; a stray one fails and leaves the counter
// alone.
int f_unlock() {
  if (!vf()->state.locked) return 1;
  vf()->state.locked = 0;
  vf()->state.unlocks++;
  return 0;
}

void f_release_surface() {
  vf()->state.surface = 0;
  vf()->state.locked = 0;
  vf()->memory.clear();
}

void f_release() {
  vf()->state.created = 0;
  vf()->state.exclusive = 0;
  vf()->state.mode_set = 0;
}

void f_unload() { vf()->state.loaded = 0; }

// The mask must not be zero, or the loop would not end; make_channel sorts that case out first.
int lowest_bit(uint32_t mask) {
  int shift = 0;
  while (!(mask & 1)) {
    mask >>= 1;
    shift++;
  }
  return shift;
}

// One channel of a stored pixel scaled to 0..255.
struct Channel {
  uint32_t mask;
  int shift;
  uint32_t maximum;
};

// For the mask 0xF800 the shift is 11 and the maximum 31. An absent channel gets the maximum 1, so
// that it can't cause a division by zero.
Channel make_channel(uint32_t mask) {
  if (!mask) return {0, 0, 1};
  int shift = lowest_bit(mask);
  return {mask, shift, mask >> shift};
}

uint32_t scale(uint32_t value, const Channel& c) {
  if (!c.mask) return 0;
  uint32_t v = (value & c.mask) >> c.shift;
  // Half the maximum is added to round to nearest: 16 of 31 gives (4080 + 15) / 31 = 132. The
  // product is 64 bits wide because a wide mask would overflow 32.
  return uint32_t((uint64_t(v) * 255 + c.maximum / 2) / c.maximum);
}

}  // namespace

const FullscreenOps fullscreen_virtual = {
    "virtual full screen", f_load,          f_has_create_entry, f_create,
    f_set_cooperative_level, f_enum_display_modes, f_set_display_mode, f_create_primary_surface,
    f_get_pixel_format,  f_lock,          f_unlock,           f_release_surface,
    f_release,           f_unload,
};

void vfullscreen_reset() {
  VirtualFullscreen* s = vf();
  *s = VirtualFullscreen();
  s->modes[0] = {640, 480, rgb_format(32, 0x00FF0000, 0x0000FF00, 0x000000FF)};
  s->mode_count = 1;
}

void vfullscreen_set_modes(const FsDisplayMode* modes, int count) {
  if (count < 0) count = 0;
  if (count > MAX_MODES) count = MAX_MODES;
  for (int i = 0; i < count; i++) vf()->modes[i] = modes[i];
  vf()->mode_count = count;
}

void vfullscreen_set_surface_format(const FsPixelFormat& format) {
  vf()->surface_format = format;
  vf()->custom_format = true;
}

void vfullscreen_use_mode_format() { vf()->custom_format = false; }

void vfullscreen_set_failures(int mask) { vf()->failures = mask; }

VirtualFullscreenState vfullscreen_state() { return vf()->state; }

// The pointer goes stale when the surface is released or created again, or on a reset. Each size
// pointer may be null.
const uint8_t* vfullscreen_surface(int* width, int* height, int* pitch) {
  VirtualFullscreen* s = vf();
  if (!s->state.surface) return nullptr;
  if (width) *width = s->state.width;
  if (height) *height = s->state.height;
  if (pitch) *pitch = s->pitch;
  return s->memory.data();
}

int vfullscreen_read_rgb(uint32_t* out, int width, int height) {
  VirtualFullscreen* s = vf();
  if (!s->state.surface || width != s->state.width || height != s->state.height || !out) return 0;
  const FsPixelFormat& f = s->surface_format;
  Channel red = make_channel(f.red_mask), green = make_channel(f.green_mask),
          blue = make_channel(f.blue_mask);
  int bytes = int(f.bits + 7) / 8;
  if (bytes != 2 && bytes != 4) return 0;
  for (int y = 0; y < height; y++) {
    const uint8_t* row = s->memory.data() + size_t(y) * size_t(s->pitch);
    for (int x = 0; x < width; x++) {
      uint32_t value = 0;
      // Copied bytewise, since a row need not be aligned for 32-bit reads; with 2-byte pixels the
      // upper half of value stays zero on a little-endian machine.
      std::memcpy(&value, row + size_t(x) * size_t(bytes), size_t(bytes));
      out[size_t(y) * size_t(width) + size_t(x)] =
          scale(value, red) | scale(value, green) << 8 | scale(value, blue) << 16;
    }
  }
  return 1;
}
