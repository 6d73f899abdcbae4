// The realtime raytracing part: the scene of data/rrm_vox/my_scene.rrm traced
// on a 40x40 grid every frame, enlarged to 160x160 and shown doubled and
// interlaced in a framed 320x320 window. The sequencer runs it (digit 3).
#pragma once
#include <cstdint>

#include "demo/demo_part.h"

struct OutputDriver;
struct PixelBuffer;
struct RrmScene;

extern DemoPart realtime_raytracing_part;

constexpr int REALTIME_GRID = 40;
constexpr int REALTIME_VIEW = 160;
constexpr float REALTIME_RATE = 0.038f;  // scene time per timer tick

struct RealtimePartState {
  OutputDriver* driver;
  RrmScene* scene;
  PixelBuffer* grid;
  PixelBuffer* view;
  PixelBuffer* band;
  PixelBuffer* h_line;
  PixelBuffer* v_line;
  float time;
  float previous_clock;  // negative until update has seen a clock
  int32_t phase;
};

// Read-only view of the part's state, for tests.
const RealtimePartState* realtime_part_state();
// Tests only: releases what load took and returns to the state at program
// start.
void realtime_part_reset();
