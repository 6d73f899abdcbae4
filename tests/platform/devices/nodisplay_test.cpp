// Without any display the native window and full-screen units fail, and each
// driver's open reports its own code; nothing falls back to an invisible
// display.
#include <gtest/gtest.h>

#include <cstdlib>

#include "display/dx7_driver.h"
#include "display/gdi_driver.h"
#include "platform/fullscreen.h"
#include "platform/window.h"

namespace {

TEST(NoDisplay, TheDriversFailWithTheirOwnCodes) {
  // An X11 display that is not there.
  setenv("SDL_VIDEODRIVER", "x11", 1);
  setenv("DISPLAY", ":4093", 1);
  window_install(&window_native);
  fullscreen_install(&fullscreen_native);
  EXPECT_EQ(fullscreen_native.load(), 0);
  EXPECT_EQ(gdi_driver.open(640, 480, 0), 0);
  EXPECT_STREQ(gdi_driver.error_text(), "[Win32gdi] Failed opening window");
  EXPECT_EQ(dx7_driver.setup(), 1);
  EXPECT_EQ(dx7_driver.open(640, 480, 0), 0);
  EXPECT_STREQ(dx7_driver.error_text(), "[DX7] ddraw.dll missing");
  // Drawing still works into the full-screen driver's image.
  PixelBuffer* b = dx7_driver.create_buffer(2, 2);
  dx7_driver.select_buffer(b);
  dx7_driver.clear(7);
  dx7_driver.show(0, 0);
  EXPECT_EQ(dx7_screen_image()[0], 7u);
  dx7_driver.free_buffer(b);
}

}  // namespace
