// The environment-mapped objects part: two meshes fly along a spline path
// over a still background in a 320 x 120 view; each in turn bursts along its
// face normals. Under the view a wavy, perspective-stretched reflection of the
// previous frame. Driven by the sequencer (sync codes 0x8N); it has no cues.
#pragma once
#include <cstdint>

#include "demo/demo_part.h"
#include "engine/vecmath.h"

struct OutputDriver;
struct PixelBuffer;
struct Picture;
struct SceneObject;
struct KeyTrack;

constexpr int ENV_VIEW_WIDTH = 320;
constexpr int ENV_VIEW_HEIGHT = 120;
constexpr int ENV_STRIP_HEIGHT = 40;
constexpr int64_t ENV_BACKGROUND_PIXELS = int64_t(ENV_VIEW_WIDTH) * ENV_VIEW_HEIGHT;  // 38400
constexpr uint32_t ENV_PANEL_COLOUR = 0x00401018;  // deep blue

// One face of an object as the part animates it.
struct EnvFace {
  Vec3 p[3];   // vertex positions of the scaled mesh
  Vec3 w[3];   // working positions: grown or burst
  Vec3 t[3];   // transformed positions of this frame
  Vec3 n[3];   // unit vertex normals
  Vec3 tn[3];  // transformed normals of this frame
  Vec3 fn;     // unit face normal, the burst direction; 0 for a face without area
  int32_t hidden;
};

struct EnvObject {
  SceneObject* object;
  int32_t face_count;
  EnvFace* faces;
};

struct EnvObjectsState {
  OutputDriver* driver;
  PixelBuffer* view;   // 320 x 120 with its own depth buffer
  PixelBuffer* strip;  // 320 x 40, the reflection
  PixelBuffer* panel;  // 640 x 80, deep blue
  EnvObject large;     // "obj2.v3o" at 0.75
  EnvObject small;     // "obj0.v3o" at 0.25
  Picture* envmap;     // at least 256 x 256 rgba pixels
  Picture* background; // at least 320 x 120 rgba pixels
  KeyTrack* path;      // six channels, the first three keyed
  // The reflection: strip row r reads view row source_row[r] - 1 from
  // start_x[r] in steps of step[r].
  float start_x[ENV_STRIP_HEIGHT];
  float step[ENV_STRIP_HEIGHT];
  int32_t source_row[ENV_STRIP_HEIGHT];
  int32_t wobble_x[256];  // 0..8 columns
  int32_t wobble_y[256];  // 0..8 rows, as a pixel offset
  float burst[256];       // half a sine, 256 high
  float path_time;
  float wobble_phase;  // 0..255
  int32_t angles[3];
  float grow;          // 0..1, the size of objects that are not bursting
  float burst_amount;
  float burst_time;    // 0..96
  int32_t large_on, large_bursting;
  int32_t small_on, small_bursting;
  int32_t refresh_phase;
  float last_clock;    // negative until the first update
};

extern DemoPart env_objects_part;

// The part's one state, for tests and benchmarks.
EnvObjectsState* env_objects_state();
