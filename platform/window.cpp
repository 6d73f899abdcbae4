// The installed window backend. Virtual by default so that anything drawing
// through a driver works headless; the program installs the native one.
#include "platform/window.h"

const WindowOps* window_system = &window_virtual;

void window_install(const WindowOps* ops) { window_system = ops ? ops : &window_virtual; }
