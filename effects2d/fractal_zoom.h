// The fractal zoom and greetings: an endless zoom into a log-polar ring table
// with nine greeting pictures shrinking away; ends itself when the table is
// used up. Driven by the sequencer (sync codes 0x7N).
#pragma once
#include <cstdint>

#include "demo/demo_part.h"

struct Picture;
struct PixelBuffer;
struct OutputDriver;

constexpr int FRACTAL_VIEW_WIDTH = 320;
constexpr int FRACTAL_VIEW_HEIGHT = 160;
constexpr int FRACTAL_GREETINGS = 9;
constexpr int FRACTAL_HEADER_BYTES = 12;  // W, H, S, R, numerator, denominator

struct GreetingSlot {
  PixelBuffer* buffer;  // copy of the picture
  Picture* picture;
  uint8_t* mask;        // one byte per pixel: 1 opaque, 0 transparent
  int32_t start, end;   // ring shifts between which it shows
  int32_t x, y;         // centre in the view
};

struct FractalZoomState {
  OutputDriver* driver;
  Picture* palette_picture;  // at least 256 pixels with an rgba block
  PixelBuffer* palette;      // entries 0-255 computed at load
  PixelBuffer* view;         // 320 x 160
  int32_t* offsets;          // W x H: ring * S + sector
  uint8_t* circles;          // R x S palette indices, ring 0 first
  int32_t width, height, sectors, ring_count;  // W, H, S, R
  float ratio;
  int32_t rings;             // the largest ring of the offset table
  float zoom;                // never reset
  int32_t c;                 // trunc(zoom)
  float previous_clock;      // negative until the first update
  int32_t phase;             // interlace phase 0-3
  GreetingSlot slots[FRACTAL_GREETINGS];
};

extern DemoPart fractal_zoom_part;
// The part's one state, for tests and benchmarks.
FractalZoomState* fractal_zoom_state();
// 1 if a greeting pixel is the key colour (red 250, green 0, blue 0, each
// byte within 9).
int greeting_transparent(uint32_t pixel);
