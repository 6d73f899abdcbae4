// Without a display anybody sees, the native window and full-screen units
// fail and each driver's open reports its own code: no X server, or nothing
// set at all (SDL would pick its offscreen driver by itself). SDL's invisible
// drivers serve only when the user names one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "display/dx7_driver.h"
#include "display/gdi_driver.h"
#include "platform/fullscreen.h"
#include "platform/window.h"

namespace {

void set_or_unset(const char* name, const char* value) {
  if (value)
    setenv(name, value, 1);
  else
    unsetenv(name);
}

TEST(NoDisplay, TheDriversFailWithTheirOwnCodes) {
  struct Case {
    const char* label;
    const char* video_driver;  // SDL_VIDEODRIVER, null: unset
    const char* display;       // DISPLAY, null: unset
  } cases[] = {
      {"an X11 display that is not there", "x11", ":4093"},
      {"nothing set: SDL's own choice is a screen nobody sees", nullptr, nullptr},
  };
  window_install(&window_native);
  fullscreen_install(&fullscreen_native);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (!c.video_driver && std::filesystem::exists("/dev/dri/card0")) continue;  // a KMS console is a screen
    set_or_unset("SDL_VIDEODRIVER", c.video_driver);
    set_or_unset("DISPLAY", c.display);
    unsetenv("WAYLAND_DISPLAY");
    EXPECT_EQ(fullscreen_native.load(), 0);
    EXPECT_EQ(gdi_driver.open(640, 480, 0), 0);
    EXPECT_STREQ(gdi_driver.error_text(), "[Win32gdi] Failed opening window");
    EXPECT_EQ(dx7_driver.setup(), 1);
    EXPECT_EQ(dx7_driver.open(640, 480, 0), 0);
    EXPECT_STREQ(dx7_driver.error_text(), "[DX7] ddraw.dll missing");
  }
  // Drawing still works into the full-screen driver's image.
  PixelBuffer* b = dx7_driver.create_buffer(2, 2);
  dx7_driver.select_buffer(b);
  dx7_driver.clear(7);
  dx7_driver.show(0, 0);
  EXPECT_EQ(dx7_screen_image()[0], 7u);
  dx7_driver.free_buffer(b);
}

TEST(NoDisplay, AnInvisibleDriverTheUserNamesIsUsed) {
  setenv("SDL_VIDEODRIVER", "wayland,Offscreen", 1);  // a list, in any case
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  window_install(&window_native);
  EXPECT_EQ(gdi_driver.open(640, 480, 0), 1) << gdi_driver.error_text();
  EXPECT_EQ(gdi_driver.close(), 1);
}

}  // namespace
