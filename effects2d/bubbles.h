// The bubble picture part "p1pic": a 320 x 480 picture revealed through heat
// that five wandering bubbles drop into a byte grid and a five-point rule
// spreads; cue 1 fades it into the background between two sliding lines.
// Driven by the sequencer (sync codes 0x5N).
#pragma once
#include <cstdint>

#include "demo/demo_part.h"

struct Picture;
struct PixelBuffer;
struct OutputDriver;
struct LightTable;

constexpr int BUBBLE_WIDTH = 320;
constexpr int BUBBLE_HEIGHT = 480;
constexpr int BUBBLE_CELLS = BUBBLE_WIDTH * BUBBLE_HEIGHT;
constexpr int BUBBLE_COUNT = 5;

struct Bubble {
  int32_t base_column;
  float row;        // row value
  float row_step;   // per update step
  float phase;      // wobble phase, radians
};

struct BubblesState {
  OutputDriver* driver;
  Picture* picture;              // "data/p1pic/bubbla.vio", at least 320 x 480 rgba pixels
  PixelBuffer* view;             // 320 x 480, shown at (160, 0)
  PixelBuffer* band;             // 640 x 80
  PixelBuffer* white_hline;      // 640 x 1
  PixelBuffer* clearing_hline;   // 640 x 1
  PixelBuffer* white_vline;      // 1 x 480
  PixelBuffer* clearing_vline;   // 1 x 480
  LightTable* table;             // (top 0, base 255): row 0 white, row 32 identity
  uint8_t* source;               // heat grid the next heat step reads
  uint8_t* target;               // heat grid written last; frame swaps the two first
  Bubble bubbles[BUBBLE_COUNT];
  int32_t finale;                // set by cue 1
  int32_t lines_hidden;
  int32_t fade_step;             // e
  float x1, x2;                  // left ends of the horizontal lines (constant)
  float y1, y2;                  // top ends of the vertical lines
  float finale_time;
  float previous_clock;          // negative until the first update step; never reset
};

extern DemoPart bubbles_part;
// The part's one state, for tests and benchmarks.
BubblesState* bubbles_state();
// One heat step from state.source into state.target, recolouring the view
// (sixteen cells a step with SSE2), and its plain twin one cell at a time.
void bubbles_heat_step();
void bubbles_heat_step_plain();
// One finale fade step of the picture toward the background into the view,
// and its plain twin.
void bubbles_fade_step();
void bubbles_fade_step_plain();
