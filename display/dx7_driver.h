// The full-screen output driver "dx7 driver driver": parts compose into a
// 640x480 screen image in memory (made by setup, so buffers, show and
// blit_mode work before open), and present converts the whole image into the
// primary surface's pixel format once per loop pass. Selected by default.
#pragma once
#include <cstddef>
#include <cstdint>

#include "display/output_driver.h"

constexpr int DX7_SCREEN_WIDTH = 640;
constexpr int DX7_SCREEN_HEIGHT = 480;
constexpr uint32_t DX7_SCREEN_BLACK = 0xFF000000u;  // the image's first colour
constexpr int DX7_ERROR_ALLOCATION = 13;            // create_buffer's code

// The screen image (640 x 480, top row first), null before setup or when it
// could not be allocated.
const uint32_t* dx7_screen_image();
// The conversion kind chosen by the last successful open (1-6), 0 before.
int dx7_surface_kind();

// Tests: where setup takes the screen image from (null: the tracked
// allocator), and dropping the image so that setup makes a fresh one.
using ScreenImageAllocator = void* (*)(size_t bytes);
void dx7_set_screen_allocator(ScreenImageAllocator allocator);
void dx7_drop_screen_image();
