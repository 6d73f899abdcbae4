// Shared by the display suites: fresh virtual backends and closed drivers
// around every test, and plain models of the 1:1 and doubled copies that the
// drivers' results are compared with pixel by pixel.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "display/dx7_driver.h"
#include "display/gdi_driver.h"
#include "platform/fullscreen.h"
#include "platform/fullscreen_virtual.h"
#include "platform/virtual_clock.h"
#include "platform/window.h"
#include "platform/window_virtual.h"
#include "services/alloc.h"

struct DisplayTest : ::testing::Test {
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  static void reset() {
    gdi_driver.close();
    dx7_driver.close();
    gdi_driver.error_text();
    dx7_driver.error_text();
    gdi_driver.current = nullptr;
    dx7_driver.current = nullptr;
    window_install(&window_virtual);
    fullscreen_install(&fullscreen_virtual);
    vwindow_reset();
    vfullscreen_reset();
    vclock_reset();
    heap_set_limit(SIZE_MAX);
    dx7_set_screen_allocator(nullptr);
  }
};

// A buffer whose every pixel is distinct: (index * 2654435761) with a set
// fourth byte, so a pixel from the wrong place never matches by chance.
inline void fill_distinct(PixelBuffer* b, uint32_t salt) {
  for (int i = 0; i < b->width * b->height; i++)
    b->pixels[i] = (uint32_t(i) + salt) * 2654435761u | 0x01000000u;
}

// The 1:1 copy as plain loops over every source pixel.
inline void model_show(std::vector<uint32_t>& screen, int sw, int sh, const PixelBuffer* b, int x,
                       int y) {
  for (int j = 0; j < b->height; j++)
    for (int i = 0; i < b->width; i++) {
      long sx = long(x) + i, sy = long(y) + j;
      if (sx >= 0 && sx < sw && sy >= 0 && sy < sh) screen[size_t(sy * sw + sx)] = b->pixels[j * b->width + i];
    }
}

// The doubled copy: each source pixel owns a 2x2 block; mode 0 writes it
// whole, modes 1 and 2 the one pixel the phase picks.
inline void model_blit(std::vector<uint32_t>& screen, int sw, int sh, const PixelBuffer* b, int x,
                       int y, int phase, int mode) {
  if (mode != 0 && mode != 1 && mode != 2) return;
  static const int pick_x[4] = {0, 1, 1, 0}, pick_y[4] = {0, 0, 1, 1};
  int p = phase >= 0 && phase <= 3 ? phase : 0;
  for (int j = 0; j < b->height; j++)
    for (int i = 0; i < b->width; i++)
      for (int by = 0; by < 2; by++)
        for (int bx = 0; bx < 2; bx++) {
          if (mode != 0 && (bx != pick_x[p] || by != pick_y[p])) continue;
          long sx = long(x) + 2 * i + bx, sy = long(y) + 2 * j + by;
          if (sx >= 0 && sx < sw && sy >= 0 && sy < sh)
            screen[size_t(sy * sw + sx)] = b->pixels[j * b->width + i];
        }
}

// The first differing pixel, as text, or empty.
inline std::string first_difference(const uint32_t* got, const std::vector<uint32_t>& want, int sw,
                                    uint32_t mask = 0xFFFFFFFFu) {
  for (size_t k = 0; k < want.size(); k++)
    if ((got[k] & mask) != (want[k] & mask)) {
      char text[96];
      std::snprintf(text, sizeof text, "pixel (%d, %d): got %08x, expected %08x", int(k % size_t(sw)),
                    int(k / size_t(sw)), got[k] & mask, want[k] & mask);
      return text;
    }
  return "";
}
