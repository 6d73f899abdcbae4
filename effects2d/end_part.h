// The end part: the closing picture, its middle column washed toward white
// but for a text mask; cue 1 fades the wash away, cue 2 ends the part and with
// it the show. Driven by the sequencer (sync codes 0xCN).
#pragma once
#include <cstdint>

#include "demo/demo_part.h"

struct Picture;
struct PixelBuffer;
struct OutputDriver;
struct LightTable;

constexpr int END_STRIP_X = 240;       // the strip's screen column
constexpr int END_STRIP_WIDTH = 160;
constexpr int END_TEXT_INDEX = 2;      // text-mask index that keeps true colours

struct EndPartState {
  OutputDriver* driver;
  PixelBuffer* screen;  // 640 x 480 copy of the background
  PixelBuffer* strip;   // 160 x 480, the composed middle column
  Picture* background;  // "data/endpart/bgpic.vio", at least 640 x 480 rgba
  Picture* text;        // "data/endpart/scr_text.vio", at least 160 x 480 indices
  LightTable* table;    // (255, 16)
  float level;          // the row is level cut toward zero
  float last_clock;     // negative until the first update
  int32_t fade_out;     // set by the first cue
  int32_t finished;     // set by every later cue
};

extern DemoPart end_part;
// The part's one state, for tests and benchmarks.
EndPartState* end_part_state();
