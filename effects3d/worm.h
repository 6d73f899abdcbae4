// The spline worm part: a tube of elliptical cross-section, flat-shaded by
// two fixed lights in a checkerboard of two colours, following a spline whose
// nine control points move along key tracks read from "keylist.dat"; over a
// horizon picture and a generated checkerboard floor. Driven by the sequencer
// (sync codes 0xBN); it has no cues.
#pragma once
#include <cstdint>

#include "demo/demo_part.h"
#include "engine/vecmath.h"

struct OutputDriver;
struct PixelBuffer;
struct Picture;
struct LightTable;
struct KeyTrack;
struct TextCursor;

constexpr int WORM_WIDTH = 320;
constexpr int WORM_HEIGHT = 160;
constexpr int WORM_CONTROL_POINTS = 9;
constexpr int WORM_RING_POINTS = 16;
constexpr int WORM_RINGS = 41;            // ring 0 and ring 40 are single points
constexpr int WORM_HORIZON_ROWS = 88;     // rows of the horizon picture copied
constexpr int WORM_HORIZON_READ_ROWS = 89;  // rows it is recoloured in
constexpr uint32_t WORM_COLOUR_0 = 0x0040A4C0;  // bytes c0 a4 40 00
constexpr uint32_t WORM_COLOUR_1 = 0x00186080;  // bytes 80 60 18 00

struct WormState {
  OutputDriver* driver;
  PixelBuffer* view;        // 320 x 160 with its own depth buffer
  uint32_t* background;     // 320 x 160: horizon over floor
  Picture* horizon;         // "bghora.vio", 320 pixels a row
  LightTable* light_table;  // (192, 0)
  KeyTrack* control[WORM_CONTROL_POINTS];  // three channels each, from the key file
  KeyTrack* spine;          // nine keys at 0, 10, ..., 80
  Vec3 cross_section[WORM_RING_POINTS];
  Mat3 body;                // mat3_rot_xyz(0, 1024, 0)
  int32_t key_count;        // N of the key file
  // The key file's text and the cursor on it while the keys are read: held
  // here so that release gives them back even when a parse error (a fatal
  // exit, caught by the tests and fuzzers) ends the reading half-way.
  char* key_text;
  TextCursor* key_cursor;
  float spine_time;
  float last_clock;         // negative until the first update
  int32_t refresh_phase;
};

extern DemoPart worm_part;

// The part's one state, for tests and benchmarks.
WormState* worm_state();
// The light-table row of a floor row (0 farthest .. 79 nearest).
int worm_floor_shade(int row);
// The light-table row of a quad from its corners (V1, V2, V3 as in the quad).
int worm_quad_level(const Vec3& v1, const Vec3& v2, const Vec3& v3);
