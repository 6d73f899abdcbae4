// The free-directional tunnel and particles. 420 exact samples per frame,
// everything else interpolated in 16.16 fixed point with table look-ups.
#include "effects2d/tunnel.h"

#include "display/output_driver.h"
#include "effects2d/light_table.h"
#include "engine/key_track.h"
#include "services/alloc.h"
#include "services/fatal.h"
#include "services/file.h"
#include "services/picture.h"

#include <cmath>
#include <cstdio>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Draws a textured tube and a particle cloud into a 320 x 160 view. part_load builds the tables,
// particles, sprite rows, buffers and camera track in one shared state; cues then set flags in it,
// part_update turns clock differences into camera time, scroll, wobble and fog depth, and
// part_frame draws from the result. render_tube must run before draw_particles, because it stores
// the camera angles the particles use and writes the pixels their glow is added to. Each frame
// redraws one pixel of every 2 x 2 cell, chosen by phase, so a full refresh takes four drawn
// frames.
constexpr uint32_t BACKGROUND = pixel_rgb(0x18, 0x10, 0x40);
constexpr uint32_t WHITE = pixel_rgb(0xFF, 0xFF, 0xFF);
constexpr int FOG_BYTE = 192;
constexpr int BLOCK_COLUMNS = TUNNEL_VIEW_WIDTH / 16;  // 20
constexpr int BLOCK_ROWS = TUNNEL_VIEW_HEIGHT / 16;    // 10
constexpr float TWO_PI = 6.28318530717958647692f;
constexpr float TRACK_END = 90.0f;

// The three values are table angles, not degrees or radians; to_angle wraps them, so a negative
// value or one past a full turn is valid.
struct CameraKey {
  float time, a0, a1, a2;
};

constexpr CameraKey CAMERA_KEYS[] = {
    {0, 0, 0, 0},           {10, 0, 0, -1024},         {20, 1024, -1024, 1024},
    {30, -1024, -1024, 2048}, {40, -1024, 1024, 8192}, {50, 1024, 0, -4096},
    {60, 0, -1024, 1024},   {70, 8192, 0, -1024},      {80, 0, -8192, -1024},
    {90, 0, 0, 0},
};

// previous_clock is never reset: the first update after the program starts
// only records the clock.
TunnelState state = [] {
  TunnelState initial{};
  initial.previous_clock = -1.0f;
  return initial;
}();

struct Matrix {
  float m[3][3];
};

// Serves both a failed load and a normal unload. Each pointer is nulled after its release, so a
// later call cannot free the same object twice. The driver is checked because it is null until the
// first load, and its buffers go back through it.
void release_all() {
  OutputDriver* driver = state.driver;
  if (driver) {
    driver->free_buffer(state.view);
    driver->free_buffer(state.band);
    driver->free_buffer(state.hline);
    driver->free_buffer(state.vline);
  }
  state.view = state.band = state.hline = state.vline = nullptr;
  picture_free(state.texture);
  picture_free(state.sprite);
  state.texture = state.sprite = nullptr;
  counted_free(state.sine);
  counted_free(state.cosine);
  state.sine = state.cosine = nullptr;
  light_table_free(state.shade);
  state.shade = nullptr;
  track_free(state.track);
  state.track = nullptr;
}

// Returns 0, the load failure result, so part_load can print, clean up and leave in one statement.
int fail(const char* message) {
  fputs(message, stdout);
  release_all();
  return 0;
}

// Four draws per particle: x, y, z, then its speed term.
void seed_particles() {
  // A fixed local seed gives the same cloud on each load. The order of the draws is part of the
  // result: the first draw, 41, puts particle 0 at x = 160 - 41 / 32767 * 320, about 159.6.
  uint32_t seed = 1;
  for (int i = 0; i < TUNNEL_PARTICLES; ++i) {
    TunnelVector& p = state.position[i];
    p.x = 160.0f - static_cast<float>(tunnel_random(&seed)) / 32767.0f * 320.0f;
    p.y = 80.0f - static_cast<float>(tunnel_random(&seed)) / 32767.0f * 160.0f;
    p.z = static_cast<float>(tunnel_random(&seed)) / 32767.0f * 2000.0f;
    state.particle_speed[i] = 4.0f - static_cast<float>(tunnel_random(&seed)) / 32767.0f * 8.0f;
    state.velocity[i] = {0.0f, 0.0f, 0.0f};
  }
}

// The sign decides the particle count and targets; a missing sign ends the
// program. A short file leaves the rest of the sign unlit.
void read_sign() {
  MemFile* file = data_open("data/tunnel/sign.scx", "rb");
  if (!file) {
    printf("Unable to open sign.scx\n");
    release_all();
    fatal_exit(1);
  }
  // Zero-filled before the read, since only nonzero bytes count as lit.
  uint8_t sign[TUNNEL_SIGN_WIDTH * TUNNEL_SIGN_HEIGHT] = {};
  data_seek(file, TUNNEL_SIGN_HEADER, 0);
  data_read(sign, 1, TUNNEL_SIGN_WIDTH * TUNNEL_SIGN_HEIGHT, file);
  data_close(file);
  // Lit pixels past the first 1300 have no particle and are ignored.
  int count = 0;
  for (int r = 0; r < TUNNEL_SIGN_HEIGHT && count < TUNNEL_PARTICLES; ++r) {
    for (int c = 0; c < TUNNEL_SIGN_WIDTH && count < TUNNEL_PARTICLES; ++c) {
      if (sign[r * TUNNEL_SIGN_WIDTH + c] == 0) continue;
      // Centres the sign on the origin: x is 1.5c - 240 and y is 2.4r - 240, so column 160, row
      // 100 lands on (0, 0) and column 0 on x = -240.
      state.target[count] = {(240.0f * c - 38400.0f) / 160.0f, (240.0f * r - 24000.0f) / 100.0f, 0.0f};
      ++count;
    }
  }
  // Targets are filled row by row from the top, so when the fade lowers this count the lowest sign
  // pixels lose their particles first.
  state.particle_count = count;
  // Needs the positions from seed_particles. One 64th of the way per frame reaches the target in
  // 64 frames. x and y can be fixed here because free flight only changes z; the z part is
  // computed in part_frame when the gathering begins.
  for (int i = 0; i < count; ++i) {
    state.velocity[i].x = (state.target[i].x - state.position[i].x) / 64.0f;
    state.velocity[i].y = (state.target[i].y - state.position[i].y) / 64.0f;
  }
}

// The fog rows are a light table's lower half toward 192; the upper half
// repeats row 31.
LightTable* build_shade_table() {
  // The top value 255 has no effect, as the rows built from it are overwritten below. Row 0 is
  // pure 192 and row 31 nearly the original colour: a channel of 0 becomes 192 + 31 * (0 - 192) /
  // 32 = 6.
  LightTable* table = light_table_create(255, FOG_BYTE);
  if (!table) return nullptr;
  for (int row = LIGHT_TABLE_IDENTITY; row < LIGHT_TABLE_ROWS; ++row)
    for (int v = 0; v < 256; ++v) table->rows[row][v] = table->rows[LIGHT_TABLE_IDENTITY - 1][v];
  return table;
}

// The camera keys, closed into a ring: the key at 90 (a copy of the key at 0)
// leads back to the key at 0.
KeyTrack* build_track() {
  KeyTrack* track = track_create(3);
  if (!track) return nullptr;
  TrackKey* first = nullptr;
  TrackKey* last = nullptr;
  for (const CameraKey& entry : CAMERA_KEYS) {
    TrackKey* key = track_key(track, entry.time);
    if (!key) {
      track_free(track);
      return nullptr;
    }
    key->values[0] = entry.a0;
    key->values[1] = entry.a1;
    key->values[2] = entry.a2;
    if (!first) first = key;
    last = key;
  }
  // Closed only after every key is in, so the failure path above frees a track that is still a
  // plain chain.
  last->next = first;
  first->prev = last;
  return track;
}

// The sprite as the four rows it adds: for column c of row +1 the bytes
// s[4c], s[4c + 2], s[4c + 1]; of row +2 s[4c], s[4c + 22], s[4c + 21]; of
// rows +3 and +4 s[4c + 40], s[4c + 42], s[4c + 41]. The fourth byte adds 0.
void build_glow() {
  static constexpr int BASE[4] = {0, 0, 40, 40};
  static constexpr int GREEN[4] = {2, 22, 42, 42};
  static constexpr int BLUE[4] = {1, 21, 41, 41};
  // The highest byte read is 4 * 3 + 42 = 54, so part_load must check the sprite's size before
  // calling this.
  const uint8_t* s = reinterpret_cast<const uint8_t*>(state.sprite->rgba);
  for (int row = 0; row < 4; ++row)
    for (int c = 0; c < 4; ++c)
      state.glow[row][c] = uint32_t(s[4 * c + BASE[row]]) | (uint32_t(s[4 * c + GREEN[row]]) << 8) |
                           (uint32_t(s[4 * c + BLUE[row]]) << 16);
}

// Leaves the particles and particle_count alone, because part_load has already set them by this
// point.
void initial_values() {
  state.a0 = state.a1 = state.a2 = 0;
  state.time = 0.0f;
  state.scroll = 0.0f;
  state.speed = 512.0f;
  state.depth = 1024.0f;
  state.wobble = 0.0f;
  state.amplitude = 0.0f;
  state.lobes = 5;
  state.lobe_counter = 0.0f;
  state.phase = 0;
  state.gather = state.burst = state.fade = state.pending = 0;
  state.frames_since_gather = 0;
  // A quarter of the view size gives corners at (-80, -40), (80, -40) and (-80, 40), 128 in front
  // of the eye. Three are enough: render_tube gets its step across and its step down from them.
  const float w = TUNNEL_VIEW_WIDTH / 4, h = TUNNEL_VIEW_HEIGHT / 4;
  state.corners[0] = {-w, -h, 128.0f};
  state.corners[1] = {w, -h, 128.0f};
  state.corners[2] = {-w, h, 128.0f};
}

int part_load(DemoContext* context) {
  state.driver = context->driver;
  OutputDriver* driver = state.driver;
  state.sine = static_cast<float*>(counted_alloc(TUNNEL_TABLE_ANGLES * sizeof(float)));
  state.cosine = static_cast<float*>(counted_alloc(TUNNEL_TABLE_ANGLES * sizeof(float)));
  if (!state.sine || !state.cosine) return fail("Unable to create buffer!\n");
  for (int i = 0; i < TUNNEL_TABLE_ANGLES; ++i) {
    state.sine[i] = static_cast<float>(std::sin(i * 2.0 * M_PI / TUNNEL_TABLE_ANGLES));
    state.cosine[i] = static_cast<float>(std::cos(i * 2.0 * M_PI / TUNNEL_TABLE_ANGLES));
  }
  // The order matters: read_sign derives velocities from these positions, and seeding afterwards
  // would zero them.
  seed_particles();
  read_sign();
  state.sprite = picture_load("data/tunnel/blob.vio");
  if (!state.sprite || !state.sprite->rgba ||
      int64_t(state.sprite->width) * state.sprite->height * 4 < TUNNEL_SPRITE_BYTES)
    return fail("Unable to load blob!\n");
  build_glow();
  state.texture = picture_load("data/tunnel/wef3.vio");
  if (!state.texture) return fail("Unable to load texture!");
  // The texture is read as 256 rows of 256 texels.
  if (!state.texture->rgba || int64_t(state.texture->width) * state.texture->height < TUNNEL_TEXTURE_TEXELS)
    return fail("unable to locate 32bit RGBA structure!\n");
  state.shade = build_shade_table();
  if (!state.shade) return fail("Unable to create buffer!\n");
  state.view = driver->create_buffer(TUNNEL_VIEW_WIDTH, TUNNEL_VIEW_HEIGHT);
  state.band = driver->create_buffer(640, 80);
  state.hline = driver->create_buffer(160, 1);
  state.vline = driver->create_buffer(1, 80);
  if (!state.view || !state.band || !state.hline || !state.vline) return fail("Unable to create buffer!\n");
  driver->select_buffer(state.band);
  driver->clear(BACKGROUND);
  driver->select_buffer(state.hline);
  driver->clear(WHITE);
  driver->select_buffer(state.vline);
  driver->clear(WHITE);
  initial_values();
  state.track = build_track();
  if (!state.track) return fail("Unable to create buffer!\n");
  return 1;
}

// The bands fill rows 0-79 and 400-479, leaving 80-399 for the tube. The white lines go on after
// them, or the bands would cover them: one pair borders a 160 x 80 box at the top left, the other
// a box at the bottom right.
int part_start(DemoContext*) {
  OutputDriver* driver = state.driver;
  driver->select_buffer(state.band);
  driver->show(0, 0);
  driver->show(0, 400);
  driver->select_buffer(state.hline);
  driver->show(0, 79);
  driver->show(480, 400);
  driver->select_buffer(state.vline);
  driver->show(159, 0);
  driver->show(480, 400);
  driver->select_buffer(state.view);
  return 1;
}

// Cues only change state; the work happens in later frames and updates. Cue 3 shows no effect
// until cue 2 has set gather, since draw_particles tests burst inside that branch. Unknown cues
// are accepted and ignored.
int part_event(DemoContext*, int cue) {
  switch (cue) {
    case 1: state.depth = 1024.0f; break;
    case 2: state.gather = state.pending = 1; break;
    case 3: state.burst = 1; break;
    case 4: state.fade = 1; break;
    default: break;
  }
  return 1;
}

// Row-major Rx(a) Ry(b) Rz(c) from the part's own tables.
Matrix rotation(int a, int b, int c) {
  const float* s = state.sine;
  const float* k = state.cosine;
  Matrix r;
  r.m[0][0] = k[c] * k[b];
  r.m[0][1] = -s[c] * k[b];
  r.m[0][2] = s[b];
  r.m[1][0] = s[b] * s[a] * k[c] + s[c] * k[a];
  r.m[1][1] = k[c] * k[a] - s[b] * s[a] * s[c];
  r.m[1][2] = -s[a] * k[b];
  r.m[2][0] = s[c] * s[a] - s[b] * k[a] * k[c];
  r.m[2][1] = s[b] * k[a] * s[c] + k[c] * s[a];
  r.m[2][2] = k[a] * k[b];
  return r;
}

TunnelVector rotate(const Matrix& r, const TunnelVector& v) {
  return {r.m[0][0] * v.x + r.m[0][1] * v.y + r.m[0][2] * v.z,
          r.m[1][0] * v.x + r.m[1][1] * v.y + r.m[1][2] * v.z,
          r.m[2][0] * v.x + r.m[2][1] * v.y + r.m[2][2] * v.z};
}

TunnelVector add(const TunnelVector& a, const TunnelVector& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
TunnelVector sub(const TunnelVector& a, const TunnelVector& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
TunnelVector scale(const TunnelVector& a, float f) { return {a.x * f, a.y * f, a.z * f}; }

// Float to a 32-bit 16.16-style integer, cut toward zero and wrapped modulo
// 2^32, which keeps the low bits that pick the texel. Rays close to the axis
// give values too large to hold any meaning; they become 0.
uint32_t to_fixed(float value) {
  // Written as a negated comparison so that NaN also gives 0; converting NaN or an out-of-range
  // float to an integer is undefined.
  if (!(std::fabs(value) < 9.0e18f)) return 0;
  return static_cast<uint32_t>(static_cast<int64_t>(value));
}

// A track value to a table angle; the camera track stays far inside this.
int to_angle(float value) {
  if (!(std::fabs(value) < 1.0e9f)) return 0;
  // The mask needs a power-of-two table size. It also wraps negative angles: -1024 becomes the
  // table size minus 1024.
  return static_cast<int>(value) & (TUNNEL_TABLE_ANGLES - 1);
}

// Texture column, texture row and shade row in 16.16 form. They are unsigned so that stepping may
// wrap, and negative values are kept in two's complement.
struct Edge {
  uint32_t u, v, shade;
};

// 8 x 8 samples, every second pixel of a 16 x 16 block, starting at the
// destination pixel; the shade row stays inside 1..63 because every sample's
// shade does.
void fill_block(uint32_t* destination, const TubeSample& tl, const TubeSample& bl, const TubeSample& tr,
                const TubeSample& br, uint32_t scroll) {
  const uint32_t* texture = state.texture->rgba;
  const LightTable* shade = state.shade;
  Edge left = {to_fixed(tl.u * 65536.0f), to_fixed(tl.v * 65536.0f), to_fixed(tl.shade * 65536.0f)};
  Edge right = {to_fixed(tr.u * 65536.0f), to_fixed(tr.v * 65536.0f), to_fixed(tr.shade * 65536.0f)};
  // An edge covers the block's 16 pixel rows in 8 steps. The last sample stops one step short of
  // the bottom corners, where the block below begins.
  const Edge left_step = {to_fixed((bl.u - tl.u) * 65536.0f / 8.0f), to_fixed((bl.v - tl.v) * 65536.0f / 8.0f),
                          to_fixed((bl.shade - tl.shade) * 65536.0f / 8.0f)};
  const Edge right_step = {to_fixed((br.u - tr.u) * 65536.0f / 8.0f), to_fixed((br.v - tr.v) * 65536.0f / 8.0f),
                           to_fixed((br.shade - tr.shade) * 65536.0f / 8.0f)};
  for (int row = 0; row < 8; ++row) {
    // Reads the ends as signed and subtracts in 64 bits, so a falling value gets a negative step
    // and the difference cannot overflow. From u = 0 to u = 16 texels the step is 1048576 / 8 =
    // 131072, or 2 texels.
    const auto span = [](uint32_t a, uint32_t b) {
      return static_cast<uint32_t>((int64_t(int32_t(b)) - int64_t(int32_t(a))) / 8);
    };
    const uint32_t du = span(left.u, right.u), dv = span(left.v, right.v), ds = span(left.shade, right.shade);
    uint32_t u = left.u, v = left.v, s = left.shade;
    uint32_t* out = destination + row * 2 * TUNNEL_VIEW_WIDTH;
    for (int x = 0; x < 8; ++x) {
      // Shifting v by 8 instead of 16 leaves the row number already multiplied by 256, the
      // texture's row length. Scroll is added in the same unit, so 256 moves one row, and the mask
      // drops the fraction and wraps after 256 rows.
      const uint32_t texel_row = (static_cast<uint32_t>(int32_t(v) >> 8) + scroll) & 0xFF00u;
      const uint32_t texel = texture[texel_row | ((u >> 16) & 0xFFu)];
      out[2 * x] = light_pixel(shade, (s >> 16) & 0xFF, texel);
      u += du;
      v += dv;
      s += ds;
    }
    left = {left.u + left_step.u, left.v + left_step.v, left.shade + left_step.shade};
    right = {right.u + right_step.u, right.v + right_step.v, right.shade + right_step.shade};
  }
}

// Phases 0-3 visit (0,0), (1,0), (1,1) and (0,1) of each 2 x 2 cell. Samples lie at even offsets
// up to 14, so the shifted ones end at 15 and stay inside their 16 x 16 block.
uint32_t* destination_origin() {
  static constexpr int OFFSET_X[4] = {0, 1, 1, 0};
  static constexpr int OFFSET_Y[4] = {0, 0, 1, 1};
  const int phase = state.phase & 3;
  return state.view->pixels + OFFSET_Y[phase] * TUNNEL_VIEW_WIDTH + OFFSET_X[phase];
}

// Only block corners are sampled exactly: 10 rows of 2 + 2 * 20 samples make 420. Each block's
// right pair becomes the next block's left pair, which saves samples and makes neighbours meet
// without a seam.
void render_tube() {
  track_evaluate(state.track, state.time);
  state.a0 = to_angle(state.track->values[0]);
  state.a1 = to_angle(state.track->values[1]);
  state.a2 = to_angle(state.track->values[2]);
  const Matrix m = rotation(state.a0, state.a1, state.a2);
  const TunnelVector top_left = rotate(m, state.corners[0]);
  const TunnelVector top_right = rotate(m, state.corners[1]);
  const TunnelVector bottom_left = rotate(m, state.corners[2]);
  const TunnelVector h = scale(sub(top_right, top_left), 1.0f / BLOCK_COLUMNS);
  const TunnelVector v = scale(sub(bottom_left, top_left), 1.0f / BLOCK_ROWS);
  // Only the low bits of the scroll reach the texel row.
  const uint32_t scroll = state.scroll < 9.0e18f ? static_cast<uint32_t>(static_cast<int64_t>(state.scroll)) : 0;
  uint32_t* origin = destination_origin();
  for (int r = 0; r < BLOCK_ROWS; ++r) {
    TunnelVector ray = add(top_left, scale(v, static_cast<float>(r)));
    TubeSample left_top = tunnel_sample(ray.x, ray.y, ray.z);
    TunnelVector below = add(ray, v);
    TubeSample left_bottom = tunnel_sample(below.x, below.y, below.z);
    for (int c = 0; c < BLOCK_COLUMNS; ++c) {
      ray = add(ray, h);
      below = add(ray, v);
      const TubeSample right_top = tunnel_sample(ray.x, ray.y, ray.z);
      const TubeSample right_bottom = tunnel_sample(below.x, below.y, below.z);
      fill_block(origin + (16 * r) * TUNNEL_VIEW_WIDTH + 16 * c, left_top, left_bottom, right_top, right_bottom,
                 scroll);
      left_top = right_top;
      left_bottom = right_bottom;
    }
  }
}

// Byte-wise sum held at 255.
uint32_t add_saturated(uint32_t p, uint32_t glow) {
  // Summing each byte on its own keeps a carry out of the next channel: 0xF0 + 0x20 is 272, stored
  // as 255.
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const uint32_t sum = ((p >> shift) & 0xFF) + ((glow >> shift) & 0xFF);
    out |= (sum > 255 ? 255u : sum) << shift;
  }
  return out;
}

// 4 x 4 pixels at columns x..x+3, rows y+1..y+4 from the phase origin, each
// byte sum held at 255; pixels outside the view are left out.
void draw_sprite(int x, int y) {
  static constexpr int OFFSET_X[4] = {0, 1, 1, 0};
  static constexpr int OFFSET_Y[4] = {0, 0, 1, 1};
  // Uses the same phase shift as the tube. All 16 sprite pixels are written though the tube
  // redraws only a quarter of them, so the others keep their glow until their own phase comes
  // round.
  const int phase = state.phase & 3;
  const int left = x + OFFSET_X[phase], top = y + 1 + OFFSET_Y[phase];
  uint32_t* pixels = state.view->pixels;
  for (int row = 0; row < 4; ++row) {
    const int py = top + row;
    if (py < 0 || py >= TUNNEL_VIEW_HEIGHT) continue;
    uint32_t* out = pixels + py * TUNNEL_VIEW_WIDTH + left;
#if defined(__SSE2__)
    // The four-pixel load and store must lie wholly inside the row; sprites crossing a side edge
    // take the per-pixel loop below.
    if (left >= 0 && left + 4 <= TUNNEL_VIEW_WIDTH) {
      const __m128i glow = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state.glow[row]));
      const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_adds_epu8(p, glow));
      continue;
    }
#endif
    for (int c = 0; c < 4; ++c)
      if (left + c >= 0 && left + c < TUNNEL_VIEW_WIDTH) out[c] = add_saturated(out[c], state.glow[row][c]);
  }
}

void draw_particles() {
  // The third angle is negated, unlike the tube's, and masked again because a negative index would
  // fall outside the tables.
  const Matrix m = rotation(state.a0, state.a1, (-state.a2) & (TUNNEL_TABLE_ANGLES - 1));
  const int count = state.particle_count < TUNNEL_PARTICLES ? state.particle_count : TUNNEL_PARTICLES;
  for (int i = 0; i < count; ++i) {
    TunnelVector& position = state.position[i];
    const TunnelVector p = rotate(m, position);
    const float depth = 300.0f - p.z;
    // Projected before this frame's move.
    float sx = -1.0f, sy = -1.0f;
    if (depth != 0.0f) {
      sx = p.x * 300.0f / depth + 160.0f;
      sy = p.y * 300.0f / depth + 80.0f;
    }
    if (state.gather) {
      // Stops after 64 moves, when the velocities have carried each particle to its target;
      // further moves would overshoot.
      if (state.frames_since_gather < 64) position = add(position, state.velocity[i]);
      if (state.burst) {
        position.x += state.velocity[i].x;
        position.y += state.velocity[i].y;
        position.z += state.velocity[i].z * state.particle_speed[i] / 2.0f;
        if (position.z < -2000.0f) position.z = 2000.0f;
      }
    } else {
      // The speed term lies in -4..4, so free particles move 26 to 34 units a frame and re-enter
      // at 2000 after passing -2000.
      position.z -= state.particle_speed[i] + 30.0f;
      if (position.z < -2000.0f) position.z = 2000.0f;
    }
    if (1.0f < sx && sx < 319.0f && 1.0f < sy && sy < 159.0f)
      draw_sprite(static_cast<int>(sx), static_cast<int>(sy));
  }
  if (state.gather) state.frames_since_gather += 1;
}

int part_frame(DemoContext* context) {
  // Runs once after cue 2. The z velocity has to be taken from where free flight left each
  // particle, so that 64 moves end at z = 0. This call returns early, drawing nothing and leaving
  // the phase as it is.
  if (state.pending) {
    for (int i = 0; i < TUNNEL_PARTICLES; ++i) state.velocity[i].z = (0.0f - state.position[i].z) / 64.0f;
    state.pending = 0;
    return 1;
  }
  OutputDriver* driver = state.driver;
  context->wait_frame();
  driver->select_buffer(state.view);
  // Gets the phase before it advances, while the view still holds the pixels of the previous drawn
  // frame.
  driver->blit_mode(0, 80, state.phase, 1);
  render_tube();
  draw_particles();
  state.phase = (state.phase + 1) % 4;
  return 1;
}

int part_unload(DemoContext*) {
  release_all();
  return 1;
}

int part_update(DemoContext* context) {
  const float clock = context->frame_clock;
  if (state.previous_clock < 0.0f) {
    state.previous_clock = clock;
    return 1;
  }
  const float d = clock - state.previous_clock;
  // At 0.045 per clock unit the 90-unit camera loop takes 2000 clock units.
  state.time += d * 0.045f;
  if (state.time >= TRACK_END) state.time -= TRACK_END;
  // The factor is 2 pi / 1024, so one wobble lasts 1024 clock units.
  state.wobble += d * 0.006135923151542565f;
  state.amplitude = 0.6f * std::cos(state.wobble);
  // The lobe count changes only while the amplitude is almost zero and the tube nearly round; at
  // any other moment the wall would jump to a new shape. The counter grows only in updates that
  // land in this window and must pass 2 first.
  if (-0.0003f < state.amplitude && state.amplitude < 0.0003f) {
    if (state.lobe_counter > 2.0f) {
      state.lobes = static_cast<int32_t>(static_cast<float>(state.lobes) + d);
      state.lobe_counter = 0.0f;
    } else {
      state.lobe_counter += d;
    }
  }
  // Added once per update, not scaled by d. The starting speed of 512 is two texture rows.
  state.scroll += state.speed;
  state.speed += d * 0.1f;
  // Restarts the cycle at 2: five lobes with d = 1 become 6 and then 2.
  if (state.lobes > 5) state.lobes = 2;
  if (!state.fade) {
    // Depth scales the fog, so lowering it from 1024 clears the tunnel. The test looks 10 ahead,
    // so with d = 1 it falls to 514 and then settles on exactly 512.
    if (state.depth - 10.0f > 512.0f)
      state.depth -= d * 10.0f;
    else
      state.depth = 512.0f;
  } else {
    // The fade reverses this: growing depth drives more of the tube to fog row 1, while 16
    // particles per clock unit disappear.
    state.depth += d * 64.0f;
    if (state.particle_count - 16 > 0) {
      const float left = static_cast<float>(state.particle_count) - d * 16.0f;
      state.particle_count = left > 0.0f ? static_cast<int32_t>(left) : 0;
    } else {
      state.particle_count = 0;
    }
  }
  state.previous_clock = clock;
  return 1;
}

}  // namespace

// Intersects a ray from the axis with a tube of radius 1 + amplitude * cosine, so q is the
// distance along the ray. With amplitude 0 and depth 1024, ray (64, 0, 128) gives q = 1 / 64, v =
// 128 and shade 64 - 16 = 48.
TubeSample tunnel_sample(float x, float y, float z) {
  const float theta = std::atan2(y, x);
  const float rho = std::sqrt(x * x + y * y);
  // The factor is 1280 / 2 pi. A full turn is five 256-texel widths, so the texture columns agree
  // where the angle jumps from pi to -pi.
  const float u = theta * 203.71832715762605f;
  // A ray along the axis never meets the wall; it gets the foggiest row in use and avoids the
  // division by zero.
  if (!(rho > 0.0f)) return {u, 0.0f, 1.0f};
  // Adding 2 pi makes the angle positive before the cut. 2607.59 is 16384 / 2 pi, so the cosine
  // runs through lobes whole waves in one turn.
  const int k = static_cast<int>((theta + TWO_PI) * static_cast<float>(state.lobes) * 2607.5945876176133f) &
                (TUNNEL_TABLE_ANGLES - 1);
  const float q = (1.0f + state.amplitude * state.cosine[k]) / rho;
  const float v = z * q * 64.0f;
  float shade = 64.0f - q * state.depth;
  // The negated test also turns NaN into 1.
  if (!(shade >= 1.0f)) shade = 1.0f;
  // The view's rays are at most 156 long, so q D >= 1.3 and the shade stays
  // below 63; the bound only keeps the fog row inside the table.
  if (shade > 63.0f) shade = 63.0f;
  return {u, v, shade};
}

// The classic C runtime's generator (seed 1 gives 41, 18467, 6334, ...): the
// particle cloud the unseeded library rand of the show's first platform
// made, and the same whatever else in the program draws random numbers.
int tunnel_random(uint32_t* seed) {
  *seed = *seed * 214013u + 2531011u;
  // Returns 15 bits from the upper half of the state, 0 to 32767. Seed 1 becomes 2745024, and
  // 2745024 / 65536 cut to an integer is 41.
  return static_cast<int>((*seed >> 16) & 0x7FFF);
}

DemoPart tunnel_part = {"FreeDirectional Tunnel & Particles by Tamsk!", part_load, part_start, part_event,
                        part_frame, part_unload, part_update};

// Points at the live state, not a copy, so writes through it affect the running part.
TunnelState* tunnel_state() { return &state; }
