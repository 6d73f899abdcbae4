// An OutputDriver for the raytracer's tests: real buffers, a 640x480 screen
// with the 1:1 and doubled copies, a log of every buffer call, and sizes for
// which create_buffer fails.
#pragma once
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "display/output_driver.h"

struct TestDriverState {
  std::vector<uint32_t> screen;  // 640 x 480, top row first
  std::vector<std::string> log;  // "create 40x40", "select 40x40", "show 640x1 -159 79", ...
  std::set<std::pair<int, int>> failing_sizes;
  // The pixels of current at each blit_mode, as they were then.
  std::vector<std::vector<uint32_t>> blitted;
  int live_buffers = 0;
  int waits = 0;
};

extern TestDriverState test_driver_state;
extern OutputDriver test_driver;

// Fresh screen (black), empty log, no failing sizes.
void test_driver_reset();
// A wait_frame that returns at once and counts the calls (with a log entry).
void test_wait_frame();
