// Test rig for the parts: a context on the full-screen driver (composing into
// its screen image without a display) whose wait_frame only counts, a driver
// copy whose create_buffer fails on a chosen call, load with captured standard
// output, the shared sine table kept in check, and the checks every part's
// suite makes of its load failures and its unload.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "demo/demo_part.h"
#include "display/output_driver.h"
#include "tests/support/scratch.h"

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

// One way to break a part's data: prepare runs after the good data is
// written; the load must then fail, print exactly output and give back every
// block it took.
struct LoadFailure {
  const char* what;
  std::function<void()> prepare;
  const char* output;
};
void expect_load_failures(const DemoPart& part, void (*write_data)(), const std::vector<LoadFailure>& cases);
// One resource taken from a part's load: create_buffer call number
// failing_create fails (0: none; the buffers then come from outside the
// counted heap) and the counted heap holds at most heap_limit bytes. The load
// must fail and print exactly output.
struct ResourceFailure {
  int failing_create;
  size_t heap_limit;
  const char* output;
};
void expect_resource_failures(const DemoPart& part, void (*write_data)(), const std::vector<ResourceFailure>& cases);
// A load on good data followed by unload leaves the counted heap as it was.
void expect_unload_releases_everything(const DemoPart& part, void (*write_data)());
