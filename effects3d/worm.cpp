// The spline worm part: the key-driven spine, the tube built ring by ring
// around it, two-light flat shading, and the generated floor under the
// horizon picture.
#include "effects3d/worm.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "display/output_driver.h"
#include "effects2d/light_table.h"
#include "effects3d/part_support.h"
#include "engine/key_track.h"
#include "services/alloc.h"
#include "services/file.h"
#include "services/picture.h"
#include "services/sine_table.h"
#include "services/tokenizer.h"

namespace {

constexpr int W = WORM_WIDTH;
constexpr int H = WORM_HEIGHT;
constexpr int CELLS = W * H;
constexpr int FLOOR_TOP = 80;
constexpr int FLOOR_ROWS = H - FLOOR_TOP;
constexpr uint32_t FLOOR_COLOUR_0 = 0x00208020;  // bytes 20 80 20 00
constexpr uint32_t FLOOR_COLOUR_1 = 0x00208040;  // bytes 40 80 20 00

const float SPINE_START[WORM_CONTROL_POINTS][3] = {
    {0, 25, -50}, {0, 15, -37.5f}, {0, 2.5f, -25}, {0, 1.25f, -12.5f}, {0, 0, 0},
    {0, 1.25f, 12.5f}, {0, 2.5f, 25}, {0, 15, 37.5f}, {0, 25, 50},
};
const Vec3 LIGHT_A = {0, 500, 0};
const Vec3 LIGHT_B = {0, -200, 200};
const Vec3 BODY_OFFSET = {40, -10, -100};

WormState state = [] {
  WormState s{};
  s.last_clock = -1.0f;
  return s;
}();

void release_key_text() {
  cursor_free(state.key_cursor);
  state.key_cursor = nullptr;
  counted_free(state.key_text);
  state.key_text = nullptr;
}

void release() {
  if (state.driver) state.driver->free_buffer(state.view);
  state.view = nullptr;
  counted_free(state.background);
  state.background = nullptr;
  picture_free(state.horizon);
  state.horizon = nullptr;
  light_table_free(state.light_table);
  state.light_table = nullptr;
  for (KeyTrack*& track : state.control) {
    track_free(track);
    track = nullptr;
  }
  track_free(state.spine);
  state.spine = nullptr;
  release_key_text();
}

int fail(const char* message) {
  if (message) fputs(message, stdout);
  release();
  return 0;
}

// The key file: N, then for each key and each of the nine tracks three
// numbers. Running out of numbers is the tokenizer's fatal parse error.
bool read_keys(const char* text) {
  for (KeyTrack*& track : state.control) {
    track = track_create(3);
    if (!track) return false;
  }
  TextCursor* cursor = state.key_cursor = cursor_new(text);
  const int32_t n = read_int(cursor);
  state.key_count = n;
  // Key i lies at time i, so each track holds N keys (key 0 reuses its first).
  if (n > TRACK_MAX_KEYS) {
    printf("data/mask/keylist.dat: %d keys a track, more than the %d a track may hold\n"
           "Unable to load: keylist.dat\n",
           static_cast<int>(n), static_cast<int>(TRACK_MAX_KEYS));
    return false;
  }
  for (int32_t i = 0; i < n; ++i)
    for (KeyTrack* track : state.control) {
      const float f1 = read_float(cursor);
      const float f2 = read_float(cursor);
      const float f3 = read_float(cursor);
      TrackKey* key = track_key(track, float(i));
      if (!key) return false;
      key->values[0] = -5.0f * f1;
      key->values[1] = -5.0f * f2;
      key->values[2] = 5.0f * f3;
    }
  return true;
}

bool build_spine() {
  state.spine = track_create(3);
  if (!state.spine) return false;
  for (int k = 0; k < WORM_CONTROL_POINTS; ++k) {
    TrackKey* key = track_key(state.spine, float(10 * k));
    if (!key) return false;
    for (int c = 0; c < 3; ++c) key->values[c] = SPINE_START[k][c];
  }
  for (int k = 0; k < WORM_RING_POINTS; ++k) {
    const double a = 2.0 * M_PI * k / WORM_RING_POINTS;
    state.cross_section[k] = {float(8.0 * std::cos(a)), float(4.0 * std::sin(a)), 0.0f};
  }
  mat3_rot_xyz(0, 1024, 0, &state.body);
  return true;
}

// The floor rows and their light rows, far to near: the perspective distance
// D of each row and the shade it gives.
struct FloorRow {
  float d;
  int shade;
};
FloorRow floor_row(int row) {
  float s = 0.4f, ds = 0.04f;
  for (int r = 0; r < row; ++r) {
    s += ds;
    ds += 0.002f;
  }
  const float d = (-10.0f - s) * 400.0f / s + 600.0f;
  int shade = fx_trunc(64.0f + float(fx_trunc(d)) / 100.0f);
  if (shade < 0) shade = 0;
  if (shade > LIGHT_TABLE_ROWS - 1) shade = LIGHT_TABLE_ROWS - 1;
  return {d, shade};
}

void build_background() {
  const LightTable* table = state.light_table;
  for (int row = 0; row < FLOOR_ROWS; ++row) {
    const FloorRow f = floor_row(row);
    const int parity = fx_trunc(f.d / 800.0f) & 1;
    const float w = 400.0f - f.d;
    float x = -1.5f;
    uint32_t* out = state.background + (FLOOR_TOP + row) * W;
    for (int i = 0; i < W; ++i) {
      const int square = (fx_trunc(w * x / 400.0f) + parity) & 1;
      out[i] = light_pixel(table, f.shade, square ? FLOOR_COLOUR_1 : FLOOR_COLOUR_0);
      x += 0.009375f;
    }
  }
  // The horizon fades to black at its foot and darkens toward its top.
  uint32_t* horizon = state.horizon->rgba;
  for (int k = 0; k < 8; ++k) {
    uint32_t* row = horizon + (81 + k) * W;
    for (int i = 0; i < W; ++i) row[i] = light_pixel(table, 28 - 4 * k, row[i]);
  }
  for (int y = 0; y < 48; ++y) {
    uint32_t* row = horizon + y * W;
    for (int i = 0; i < W; ++i) row[i] = light_pixel(table, 8 + y / 2, row[i]);
  }
  copy_words(state.background, horizon, WORM_HORIZON_ROWS * W);
}

int part_load(DemoContext* context) {
  build_sine_table();
  state.driver = context->driver;
  OutputDriver* driver = state.driver;
  state.light_table = light_table_create(192, 0);
  if (!state.light_table) return fail(nullptr);
  state.view = driver->create_buffer(W, H);
  if (!state.view) return fail("Unable to open buffer...\n");
  state.view->depth = static_cast<int32_t*>(counted_alloc(CELLS * sizeof(int32_t)));
  if (!state.view->depth) return fail("Unable to create zbuffer\n");
  // Rows 0..88 are recoloured and 0..87 copied: a shorter picture fails.
  state.horizon = picture_load("data/mask/bghora.vio");
  if (!picture_has_rgba(state.horizon, int64_t(WORM_HORIZON_READ_ROWS) * W))
    return fail("Unable to load background!!\n");

  int32_t size = 0;
  void* bytes = load_whole("data/mask/keylist.dat", &size);
  if (!bytes) return fail("Unable to load: keylist.dat\n");
  // The tokenizer reads up to a zero byte, which the file itself lacks.
  char* text = state.key_text = static_cast<char*>(data_alloc(size_t(size) + 1, "data/mask/keylist.dat"));
  if (!text) {
    counted_free(bytes);
    return fail(nullptr);
  }
  memcpy(text, bytes, size_t(size));
  counted_free(bytes);
  const bool keys = read_keys(text);
  release_key_text();
  if (!keys || !build_spine()) return fail(nullptr);

  state.background = static_cast<uint32_t*>(counted_alloc(CELLS * sizeof(uint32_t)));
  if (!state.background) return fail(nullptr);
  build_background();
  return 1;
}

int part_start(DemoContext*) {
  state.driver->select_buffer(state.view);
  return 1;
}

int part_update(DemoContext* context) {
  const float t = context->frame_clock;
  if (state.last_clock < 0.0f) {
    state.last_clock = t;
    return 1;
  }
  state.spine_time += 0.007f * (t - state.last_clock);
  state.last_clock = t;
  return 1;
}

Vec3 spine_at(float t) {
  track_evaluate(state.spine, t);
  return {state.spine->values[0], state.spine->values[1], state.spine->values[2]};
}

bool finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// A ring's points in the world: through the body rotation, then offset.
void place_ring(Vec3* ring, const Vec3& centre) {
  for (int j = 0; j < WORM_RING_POINTS; ++j) {
    const Vec3 p = {ring[j].x + centre.x, ring[j].y + centre.y, ring[j].z + centre.z};
    mat3_apply(&state.body, &p, &ring[j]);
    ring[j].x += BODY_OFFSET.x;
    ring[j].y += BODY_OFFSET.y;
    ring[j].z += BODY_OFFSET.z;
  }
}

// Joins a new ring to the previous one: 16 quads, two triangles each.
void draw_segment(int segment, const Vec3* old_ring, const Vec3* new_ring) {
  OutputDriver* driver = state.driver;
  for (int i = 1; i <= WORM_RING_POINTS; ++i) {
    const Vec3& v1 = new_ring[i - 1];
    const Vec3& v2 = old_ring[i - 1];
    const Vec3& v3 = old_ring[i % WORM_RING_POINTS];
    const Vec3& v4 = new_ring[i % WORM_RING_POINTS];
    if ((v3.y - v1.y) * (v2.x - v1.x) - (v3.x - v1.x) * (v2.y - v1.y) > 0.0f) continue;
    // A pose that turns the tube straight along the up vector leaves no
    // defined ring; such quads are not handed on.
    if (!finite(v1) || !finite(v2) || !finite(v3) || !finite(v4)) continue;
    const int level = worm_quad_level(v1, v2, v3);
    const uint32_t colour = light_pixel(state.light_table, level, (segment + i - 1) & 1 ? WORM_COLOUR_1 : WORM_COLOUR_0);
    const DriverVertex a = {v1.x, v1.y, v1.z, 0, 0, 0};
    const DriverVertex b = {v2.x, v2.y, v2.z, 0, 0, 0};
    const DriverVertex c = {v3.x, v3.y, v3.z, 0, 0, 0};
    const DriverVertex d = {v4.x, v4.y, v4.z, 0, 0, 0};
    driver->draw_triangle(a, b, c, colour);
    driver->draw_triangle(c, d, a, colour);
  }
}

void draw_worm() {
  Vec3 rings[2][WORM_RING_POINTS];
  Vec3* old_ring = rings[0];
  Vec3* new_ring = rings[1];
  Vec3 previous_centre = spine_at(0.0f);
  for (int j = 0; j < WORM_RING_POINTS; ++j) old_ring[j] = {0, 0, 0};  // the head: one point
  place_ring(old_ring, previous_centre);
  for (int k = 1; k < WORM_RINGS; ++k) {
    const Vec3 centre = spine_at(float(2 * k - 1));
    if (k < WORM_RINGS - 1) {
      const Vec3 ahead = spine_at(float(2 * k + 1));
      Vec3 d = {2.0f * (ahead.x - previous_centre.x), 2.0f * (ahead.y - previous_centre.y),
                2.0f * (ahead.z - previous_centre.z)};
      Vec3 up = {0, 10, 0};
      Mat3 look;
      mat3_look(&d, &up, &look);
      for (int j = 0; j < WORM_RING_POINTS; ++j) mat3_apply(&look, &state.cross_section[j], &new_ring[j]);
    } else {
      for (int j = 0; j < WORM_RING_POINTS; ++j) new_ring[j] = {0, 0, 0};  // the tail, at S(79)
    }
    place_ring(new_ring, centre);
    draw_segment(k - 1, old_ring, new_ring);
    previous_centre = centre;
    Vec3* swap = old_ring;
    old_ring = new_ring;
    new_ring = swap;
  }
}

int part_frame(DemoContext* context) {
  OutputDriver* driver = state.driver;
  context->wait_frame();
  driver->blit_mode(0, 80, state.refresh_phase, 1);  // the view, selected at start
  copy_words(state.view->pixels, state.background, CELLS);
  fill_words(reinterpret_cast<uint32_t*>(state.view->depth), uint32_t(DEPTH_FAR), CELLS);
  state.view->shade_table = nullptr;
  for (int k = 0; k < WORM_CONTROL_POINTS; ++k) {
    track_evaluate(state.control[k], state.spine_time);
    // Key k of the spine; the walk is short and the list never changes.
    TrackKey* key = state.spine->first;
    for (int i = 0; i < k; ++i) key = key->next;
    for (int c = 0; c < 3; ++c) key->values[c] = state.control[k]->values[c];
  }
  draw_worm();
  state.refresh_phase = (state.refresh_phase + 1) % 4;
  return 1;
}

// Everything goes: the view, the background, the horizon, the tracks and
// the table.
int part_unload(DemoContext*) {
  release();
  return 1;
}

}  // namespace

int worm_floor_shade(int row) { return floor_row(row).shade; }

// Two fixed lights on the quad's normal; a quad without a normal (the head
// cone, whose old ring is one point) has no defined cosine and takes row 0.
int worm_quad_level(const Vec3& v1, const Vec3& v2, const Vec3& v3) {
  Vec3 e3, e2, n;
  vec3_between(&e3, v1.x, v1.y, v1.z, v3.x, v3.y, v3.z);
  vec3_between(&e2, v1.x, v1.y, v1.z, v2.x, v2.y, v2.z);
  vec3_cross(&e3, &e2, &n);
  const float cos_a = vec3_cos_angle(&n, &LIGHT_A);
  const float cos_b = vec3_cos_angle(&n, &LIGHT_B);
  if (!std::isfinite(cos_a) || !std::isfinite(cos_b)) return 0;
  const int l1 = fx_trunc(63.0f * cos_a);
  int level = fx_trunc(63.0f * cos_b + float(l1));
  if (level < 0) level = 0;
  if (level > LIGHT_TABLE_ROWS - 1) level = LIGHT_TABLE_ROWS - 1;
  return level;
}

DemoPart worm_part = {"Spline worm by Tamsk!", part_load, part_start, part_ignores_cue,
                      part_frame, part_unload, part_update};

WormState* worm_state() { return &state; }
