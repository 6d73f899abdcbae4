// The free-directional tunnel and particles: a wobbling textured tube traced
// on a coarse ray grid and interpolated over 16 x 16 blocks, with 1300
// additive particles that stream, gather into the sign, burst and fade on the
// music's cues. Driven by the sequencer (sync codes 0x6N).
#pragma once
#include <cstdint>

#include "demo/demo_part.h"

struct Picture;
struct PixelBuffer;
struct OutputDriver;
struct LightTable;
struct KeyTrack;

constexpr int TUNNEL_VIEW_WIDTH = 320;
constexpr int TUNNEL_VIEW_HEIGHT = 160;
constexpr int TUNNEL_PARTICLES = 1300;
constexpr int TUNNEL_SIGN_WIDTH = 320;
constexpr int TUNNEL_SIGN_HEIGHT = 200;
constexpr int TUNNEL_SIGN_HEADER = 778;    // bytes skipped before the sign's pixels
constexpr int TUNNEL_TEXTURE_TEXELS = 256 * 256;
constexpr int TUNNEL_SPRITE_BYTES = 55;    // the sprite is read up to byte offset 54
constexpr int TUNNEL_TABLE_ANGLES = 16384;

struct TunnelVector {
  float x, y, z;
};

// One exact ray-tube intersection: texture column, texture row, fog shade.
struct TubeSample {
  float u, v, shade;
};

struct TunnelState {
  OutputDriver* driver;
  PixelBuffer* view;      // 320 x 160, shown doubled and interlaced
  PixelBuffer* band;      // 640 x 80, background
  PixelBuffer* hline;     // 160 x 1, white
  PixelBuffer* vline;     // 1 x 80, white
  Picture* texture;       // "data/tunnel/wef3.vio": 256 x 256 texels
  Picture* sprite;        // "data/tunnel/blob.vio": raw rgba bytes 0..54
  float* sine;            // 16384 entries
  float* cosine;          // 16384 entries
  LightTable* shade;      // fog toward 192; rows 32-63 repeat row 31
  KeyTrack* track;        // camera angles, closed into a ring
  int32_t a0, a1, a2;     // camera angles, 0-16383
  float time;             // track time, wraps at 90
  float scroll;           // texture offset along the tube, 1/256 rows
  float speed;
  float depth;            // fog distance factor
  float wobble;           // radians
  float amplitude;        // 0.6 cos(wobble)
  int32_t lobes;          // 2-5
  float lobe_counter;
  int32_t phase;          // interlace phase 0-3
  float previous_clock;   // negative until the first update; never reset
  TunnelVector corners[3];  // top-left, top-right, bottom-left rays
  uint32_t glow[4][4];      // the sprite's rows +1 .. +4 as added bytes 0-2
  TunnelVector position[TUNNEL_PARTICLES];
  float particle_speed[TUNNEL_PARTICLES];
  TunnelVector target[TUNNEL_PARTICLES];
  TunnelVector velocity[TUNNEL_PARTICLES];
  int32_t particle_count;
  int32_t gather, burst, fade, pending;
  int32_t frames_since_gather;
};

extern DemoPart tunnel_part;
// The part's one state, for tests and benchmarks.
TunnelState* tunnel_state();
// The tube seen along one rotated ray with the state's lobes, amplitude and
// depth. A ray on the tube's axis gets v = 0 and shade 1.
TubeSample tunnel_sample(float x, float y, float z);
// The particles' pseudo-random source: integers 0..32767 from a fixed seed.
int tunnel_random(uint32_t* seed);
