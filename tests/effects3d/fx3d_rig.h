// Test rig for the three-dimensional parts: a context on the full-screen
// driver (composing into its screen image without a display) whose wait_frame
// only counts, a driver copy whose create_buffer fails on a chosen call, load
// with captured standard output, and the shared sine table kept in check.
#pragma once
#include <cstdint>
#include <string>

#include "demo/demo_part.h"
#include "display/output_driver.h"

struct PartRig {
  DemoContext context{};
  PartRig();
  void set_clock(float t) { context.frame_clock = t; }
  void advance(float ticks) { context.frame_clock = context.frame_clock.load() + ticks; }
  // One sequencer pass of a current part: update, then frame.
  int pass(const DemoPart& part);
  uint32_t screen(int x, int y) const;
  uint32_t screen_rgb(int x, int y) const { return screen(x, y) & 0xFFFFFFu; }
  void fill_screen(uint32_t colour);
  // Uses the failing driver: create_buffer fails on call number fail_call
  // (1-based) and succeeds on all others.
  void fail_create_buffer(int fail_call);
  // Uses a driver whose buffers come from outside the counted heap, so that a
  // HeapLimit hits only what the part allocates itself.
  void use_plain_buffers();
};

int rig_wait_count();

struct LoadResult {
  int result;
  std::string output;
};
// Calls the part's load with standard output captured. Some loads rebuild
// the shared sine table; the table they replace is released here so the
// suites stay free of leaks (the show itself keeps them all).
LoadResult load_captured(const DemoPart& part, DemoContext* context);

// Lifts any allocation limit when it goes.
struct HeapLimit {
  explicit HeapLimit(size_t bytes);
  ~HeapLimit();
};

// A pixel from its red, green and blue bytes, for readable expectations.
inline uint32_t rgb_of(uint32_t r, uint32_t g, uint32_t b) { return r | (g << 8) | (b << 16); }
