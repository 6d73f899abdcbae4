// The displacement part: a 320 x 320 window whose pixels take their distance
// and angle from the centre through scrolling wave tables into a 256 x 256
// picture; three modes follow on cue 1, cue 2 wipes it away. Driven by the
// sequencer (sync codes 0x4N).
#pragma once
#include <cstdint>

#include "demo/demo_part.h"

struct Picture;
struct PixelBuffer;
struct OutputDriver;

constexpr int DISPLACEMENT_VIEW = 320;  // the window's width and height
constexpr int DISPLACEMENT_GRID = 160;  // samples per grid row and column
constexpr int DISPLACEMENT_WAVE = 512;  // entries per wave table
constexpr int DISPLACEMENT_MODES = 3;
constexpr int DISPLACEMENT_TEXELS = 256 * 256;

struct DisplacementMode {
  float a, b, c;        // offsets animated per update (c only in mode 1)
  Picture* picture;
  const int32_t* ta;    // wave tables it draws with
  const int32_t* tb;
};

struct DisplacementState {
  OutputDriver* driver;
  PixelBuffer* view;           // 320 x 320, shown at (160, 80)
  PixelBuffer* white_line;     // 640 x 1
  PixelBuffer* clearing_line;  // 640 x 1, background
  Picture* pictures[2];        // muck_t1, muck_t2
  int32_t* radius;             // 160 x 160
  int32_t* angle;              // 160 x 160: 0 straight down, 128 straight up
  int32_t* waves;              // W1..W8, 512 entries each
  DisplacementMode modes[DISPLACEMENT_MODES];
  int32_t mode;
  int32_t phase;
  int32_t pass_counter;        // 0-255
  int32_t update_counter;
  int32_t reveal_row;          // mode 0 draws grid rows -80 .. reveal_row - 1
  int32_t wipe_row;            // mode 2 draws grid rows -80 .. wipe_row - 1
  int32_t clear_row, last_clear_row;
  int32_t fade;
  int32_t lines_done;          // the lines have slid off and stay there
  float x1, x2;                // left ends of the top and bottom white line
  float line_time;
  float previous_clock;        // negative until the first update; never reset
};

extern DemoPart displacement_part;
// The part's one state, for tests and benchmarks.
DisplacementState* displacement_state();
// Wave table n (1-8) of the state.
const int32_t* displacement_wave(int n);
