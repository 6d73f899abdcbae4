// The intro part: inside a letterboxed 640 x 400 area, an opening picture
// that fades to white, the group picture revealed by a swirling diagonal
// wipe, the key-framed "lady" scene over a scrolling tiled backdrop, and the
// title strip that flashes and fades to black. Every screen is switched by a
// music cue (sync codes 0x0N); the part never ends by itself.
#pragma once
#include <cstdint>

#include "demo/demo_part.h"

struct OutputDriver;
struct PixelBuffer;
struct Picture;
struct LightTable;
struct Scene;

constexpr int INTRO_SWIRL_ENTRIES = 1024;
constexpr int INTRO_REVEAL_LAST = 1023;
constexpr int INTRO_TITLE_PIXELS = 640 * 80;
constexpr uint32_t INTRO_WHITE = 0x00FFFFFF;

struct IntroState {
  OutputDriver* driver;
  PixelBuffer* screen;      // 640 x 400, shown at (0, 40)
  PixelBuffer* title;       // 640 x 80, shown at (0, 200)
  PixelBuffer* bar;         // 640 x 40, black
  PixelBuffer* view;        // 320 x 200, own depth buffer, the light table as shade table
  LightTable* light_table;  // (255, 0)
  Scene* scene;
  Picture* title_picture;   // at least 640 x 80 rgba pixels
  Picture* opening;         // any size, rgba
  Picture* backdrop;        // at least 256 x 256 rgba pixels
  Picture* group;           // any size, rgba
  int32_t* swirl_x;         // 1024 entries each
  int32_t* swirl_y;
  int32_t first_frame;
  int32_t fading_opening;
  float opening_level;      // light row of the opening picture, 32 up past 63
  int32_t revealing;
  float reveal_start;
  int32_t reveal_progress;  // ticks since cue 2, at most 1023
  int32_t wipe_edge;        // 610 minus ticks since cue 2
  int32_t scene_running;
  int32_t refresh_phase;    // 0..3
  int32_t backdrop_row;     // vertical scroll, texture rows
  int32_t backdrop_column;  // horizontal offset, accumulated like the row
  int32_t backdrop_shift;   // texture column of the view's left edge: a 64th of the offset, taken at phase 0
  int32_t show_title;       // one-shot request of cue 4
  int32_t fading_title;
  int32_t title_level;      // light row of the title strip, 63 down to 0
  float last_clock;
};

extern DemoPart intro_part;

// The part's one state, for tests and benchmarks.
IntroState* intro_state();
// The swirl radius of entry k: 16 for k = 0, then one less every 64 entries.
int intro_swirl_radius(int k);
