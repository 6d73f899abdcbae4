// The credits part: a rotating sphere of view directions textured from a
// 256 x 256 picture, filled in 16 x 16 blocks a quarter of the pixels per
// frame, with the credit pictures flashing over it on each cue and two border
// panels above and below. Driven by the sequencer (sync codes 0x1N); the water
// part shows the two panels again.
#pragma once
#include <cstdint>

#include "demo/demo_part.h"

struct OutputDriver;
struct PixelBuffer;
struct Picture;
struct LightTable;
struct KeyTrack;

constexpr int CREDITS_PICTURES = 6;
// Cues show pictures 0..4. The sixth ("ulvan.vio") must load like the others
// but is never shown: the roll stays at its five credits and a sixth or later
// cue draws nothing.
constexpr int CREDITS_SHOWN_PICTURES = 5;

struct CreditsState {
  OutputDriver* driver;
  PixelBuffer* view;          // 320 x 160, shown doubled at (0, 80)
  PixelBuffer* top_panel;     // 640 x 80, the border picture
  PixelBuffer* bottom_panel;  // 640 x 80, the border picture turned by 180 degrees
  float* sines;               // 16384 entries each, the part's own copies
  float* cosines;
  Picture* pictures[CREDITS_PICTURES];  // palette pictures; index 1 is transparent
  Picture* border;            // "ulvan_bo.vio", at least 640 x 80 rgba pixels
  Picture* texture_picture;   // "lila.vio", at least 256 x 256 rgba pixels
  const uint32_t* texture;    // its pixels, set by start
  LightTable* light_table;    // (255, 16)
  KeyTrack* spin;             // three angles, closed into a ring
  int32_t picture_index;      // -1 until the first cue
  float picture_level;        // light row of the picture; drawn while above 32
  float light;                // light row of the background, up to 32
  float spin_time;
  float sway_angle;
  float start_clock;          // negative until the first update
  float last_clock;           // 0 in a fresh program: the first step is long
  int32_t refresh_phase;      // 0..3
};

extern DemoPart credits_part;

// The border panels, created by load (null before); the water part tints and
// shows them.
PixelBuffer* credits_top_panel();
PixelBuffer* credits_bottom_panel();

// The part's one state, for tests and benchmarks.
CreditsState* credits_state();
// Tests and tools: releases the panels too (unload leaves them to the water
// part).
void credits_release_panels();
