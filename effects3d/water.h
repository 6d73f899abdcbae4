// The water part: an environment-mapped torus drifting through a rippling
// two-buffer height field over a background picture, between the credits
// part's two border panels; on its cue the background is wiped deep blue from
// the top and the part ends itself. Driven by the sequencer (sync codes 0x2N).
#pragma once
#include <cstdint>

#include "demo/demo_part.h"

struct OutputDriver;
struct PixelBuffer;
struct Picture;
struct LightTable;
struct SceneObject;

constexpr int WATER_WIDTH = 320;
constexpr int WATER_HEIGHT = 160;
constexpr int32_t WATER_STRIKE = 512;                // height a vertex crossing the plane sets
constexpr int32_t WATER_DEPTH_RESET = 0x38957C00;    // counts as "no torus" in the next frame
constexpr uint32_t WATER_WIPE_COLOUR = 0x00401018;   // deep blue
// The displaced background reads reach index 159 * 320 + 318 + 16.
constexpr int64_t WATER_BACKGROUND_PIXELS = 51215;

struct WaterState {
  OutputDriver* driver;
  PixelBuffer* view;        // 320 x 160 with its own depth buffer
  int32_t* heights;         // current field, 320 x 160
  int32_t* previous;        // older field, rewritten as the new one each step
  LightTable* light_table;  // (0, 192): grey through the identity to black
  SceneObject* torus;
  Picture* envmap;          // at least 256 x 256 rgba pixels
  Picture* background;      // rgba, 320 pixels a row, at least WATER_BACKGROUND_PIXELS
  int32_t fade_level;       // 63 in a fresh program; load does not reset it
  float torus_x;
  float torus_y;
  int32_t angles[3];
  int32_t ending;
  int32_t wipe_target;
  int32_t wiped_rows;
  int32_t done;
  float start_clock;
  float last_clock;         // 0 in a fresh program; start does not set it
};

extern DemoPart water_part;

// The part's one state, for tests and benchmarks.
WaterState* water_state();

// The ripple step on two 320 x 160 fields: previous becomes the new field
// computed from current (eight neighbours, damped by 1/16), borders 0.
void water_ripple(const int32_t* current, int32_t* previous);
// The surface from the current field into the view's pixels and depth:
// rows 1..159, columns 0..318, each pixel shifted right by the local slope and
// shaded by it over the background (320 pixels a row, at least
// WATER_BACKGROUND_PIXELS); torus pixels beyond the water plane are darkened
// and shifted, those in front of it stay; every depth entry read is reset to
// WATER_DEPTH_RESET. The scalar form reads any table; the other, four pixels
// a step where the processor allows, computes LightTable(0, 192) in integers
// and gives the same pixels.
void water_surface_scalar(const int32_t* heights, const uint32_t* background, const LightTable* table,
                          uint32_t* pixels, int32_t* depth);
void water_surface(const int32_t* heights, const uint32_t* background, const LightTable* table, uint32_t* pixels,
                   int32_t* depth);
