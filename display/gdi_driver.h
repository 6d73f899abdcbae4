// The window output driver "win32gdi driver": show and blit_mode convert the
// touched pixels into a 32-bit bottom-up bitmap and copy the whole bitmap to
// a window at once. Selected by the option gdi; slow but needs no full screen.
#pragma once

#include "display/output_driver.h"

constexpr int GDI_ERROR_ALLOCATION = 1;  // create_buffer's code

// Tests: 1 while opened and active.
int gdi_is_active();
