// The installed full-screen backend. Virtual by default (headless); the
// program installs the native one.
#include "platform/fullscreen.h"

const FullscreenOps* fullscreen_system = &fullscreen_virtual;

void fullscreen_install(const FullscreenOps* ops) {
  fullscreen_system = ops ? ops : &fullscreen_virtual;
}
