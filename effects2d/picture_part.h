// The picture part "picvisa": a still picture at the top centre between two
// black side panels, faded in from near white and, on cue 1, down to dark
// grey through a light table. Driven by the sequencer (sync codes 0x9N).
#pragma once
#include <cstdint>

#include "demo/demo_part.h"

struct Picture;
struct PixelBuffer;
struct OutputDriver;
struct LightTable;

struct PicturePartState {
  OutputDriver* driver;
  Picture* picture;    // "data/picvisa/pic.vio", any size
  PixelBuffer* work;   // the recoloured picture, the picture's size
  PixelBuffer* panel;  // 130 x 480, black
  LightTable* table;   // (255, 16)
  int32_t level;       // table row of the next frame: 63 down to 32, then 0
  float last_clock;    // negative until the first update
  int32_t fade_out;    // set by cue 1
};

extern DemoPart picture_part;
// The part's one state, for tests and benchmarks.
PicturePartState* picture_part_state();
