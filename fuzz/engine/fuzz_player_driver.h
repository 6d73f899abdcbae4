// A driver that swallows everything the scene player submits, so the fuzz
// targets can run the player over whatever loaded.
#pragma once
#include "display/output_driver.h"

inline void fuzz_swallow_line(DriverVertex, DriverVertex, uint32_t) {}
inline void fuzz_swallow_triangle(DriverVertex, DriverVertex, DriverVertex, uint32_t) {}
inline void fuzz_swallow_textured(DriverVertex, DriverVertex, DriverVertex, const uint32_t* texture) {
  // Touch the first and last texel the slot may read.
  volatile uint32_t sink = texture[0] + texture[256 * 256 - 1];
  (void)sink;
}

struct FuzzTarget {
  OutputDriver driver{};
  PixelBuffer buffer{};

  FuzzTarget() {
    driver.name = "fuzz";
    driver.draw_line = fuzz_swallow_line;
    driver.draw_triangle = fuzz_swallow_triangle;
    driver.draw_textured_triangle = fuzz_swallow_textured;
    buffer.width = 320;
    buffer.height = 200;
    buffer.driver = &driver;
  }
};
