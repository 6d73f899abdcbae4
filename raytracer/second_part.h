// The second raytracing part: frames traced ahead of time (80x40 RGB each, in
// data/trace2/trace2.dat) cross-faded by a slow clock, enlarged to 320x160
// and shown doubled and interlaced across the screen's middle band. The
// sequencer runs it (digit A).
#pragma once
#include <cstdint>

#include "demo/demo_part.h"

struct OutputDriver;
struct PixelBuffer;

extern DemoPart second_raytracing_part;

constexpr int TRACE2_WIDTH = 80;
constexpr int TRACE2_HEIGHT = 40;
constexpr int TRACE2_FRAME_BYTES = TRACE2_WIDTH * TRACE2_HEIGHT * 3;  // 9600
constexpr float TRACE2_RATE = 0.05f;  // stored frames per timer tick

struct SecondPartState {
  OutputDriver* driver;
  uint8_t* frames;       // the whole file
  int32_t frame_count;   // whole frames in it
  PixelBuffer* small;
  PixelBuffer* large;
  float time;            // position in frames
  float previous_clock;  // negative until update has seen a clock
  int32_t phase;
};

// Writes the cross-fade of the stored frames at time into pixels (80x40
// words; the fourth byte of each is kept). From the last frame on, the last
// frame is held.
void trace2_cross_fade(const uint8_t* frames, int32_t frame_count, float time, uint32_t* pixels);

// Read-only view of the part's state, for tests.
const SecondPartState* second_part_state();
// Tests only: releases what load took and returns to the state at program
// start.
void second_part_reset();
