// The credits part: a textured sphere of view directions on a looping spin,
// the credit pictures flashing over it, and the two border panels.
#include "effects3d/credits.h"

#include <cmath>
#include <cstdio>

#include "display/output_driver.h"
#include "effects2d/light_table.h"
#include "effects3d/part_support.h"
#include "engine/key_track.h"
#include "services/alloc.h"
#include "services/picture.h"

namespace {

constexpr int VIEW_WIDTH = 320;
constexpr int VIEW_HEIGHT = 160;
constexpr int PANEL_WIDTH = 640;
constexpr int PANEL_HEIGHT = 80;
constexpr int64_t PANEL_PIXELS = int64_t(PANEL_WIDTH) * PANEL_HEIGHT;
constexpr int TABLE_ENTRIES = 16384;
constexpr int BLOCK = 16;                         // pixels a block covers
constexpr int SAMPLES = 8;                        // samples per block side
constexpr int GRID_COLUMNS = VIEW_WIDTH / BLOCK;  // 20
constexpr int GRID_ROWS = VIEW_HEIGHT / BLOCK;    // 10
constexpr int PICTURE_TOP = VIEW_HEIGHT / 3;      // 53
constexpr uint8_t TRANSPARENT_INDEX = 1;
constexpr int BOTTOM_PANEL_Y = 401;  // one row lower than the view's end, on purpose
constexpr float SPIN_LOOP = 90.0f;

const char* const PICTURE_PATHS[CREDITS_PICTURES] = {
    "data/credits/images/team.vio",     "data/credits/images/coding.vio",
    "data/credits/images/graphics.vio", "data/credits/images/music.vio",
    "data/credits/images/velmora.vio",  "data/credits/images/ulvan.vio",
};

// Key times and the three angle channels; the key at 90 repeats the key at 0
// so that the ring closes smoothly.
struct SpinKey {
  float time, a, b, c;
};
const SpinKey SPIN_KEYS[] = {
    {0, 0, 0, 1024},      {10, 0, 1024, 0},      {20, 0, 0, -1024},     {30, 4096, -1024, 0},
    {40, -1024, 0, 8192}, {50, 1024, 0, -4096},  {60, 0, -1024, 1024},  {70, 8192, 0, -1024},
    {80, 0, -8192, -1024}, {90, 0, 0, 1024},
};

// A 160 x 80 window at distance 128: top-left, top-right, bottom-left.
const float FRAME[3][3] = {{-80, -40, 128}, {80, -40, 128}, {-80, 40, 128}};

// Where the phase puts the first sample of a block: 0 top-left, 1 right,
// 2 right and down, 3 down.
const int PHASE_X[4] = {0, 1, 1, 0};
const int PHASE_Y[4] = {0, 0, 1, 1};

CreditsState state = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {}, nullptr, nullptr, nullptr,
                      nullptr, nullptr, -1, 63.0f, 0.0f, 0.0f, 0.0f, -1.0f, 0.0f, 0};

struct GridPoint {
  float u, v;
};

void release(bool panels_too) {
  OutputDriver* driver = state.driver;
  if (driver) {
    driver->free_buffer(state.view);
    if (panels_too) {
      driver->free_buffer(state.top_panel);
      driver->free_buffer(state.bottom_panel);
    }
  }
  state.view = nullptr;
  if (panels_too) state.top_panel = state.bottom_panel = nullptr;
  counted_free(state.sines);
  counted_free(state.cosines);
  state.sines = state.cosines = nullptr;
  for (Picture*& picture : state.pictures) {
    picture_free(picture);
    picture = nullptr;
  }
  picture_free(state.border);
  picture_free(state.texture_picture);
  state.border = state.texture_picture = nullptr;
  state.texture = nullptr;
  light_table_free(state.light_table);
  state.light_table = nullptr;
  track_free(state.spin);
  state.spin = nullptr;
}

int fail(const char* message) {
  if (message) fputs(message, stdout);
  release(true);
  return 0;
}

// A picture can be drawn when its index plane covers it.
bool usable_credit(const Picture* picture) {
  return picture && picture->width >= 0 && picture->height >= 0 && (picture->indices || picture_pixel_count(picture) == 0);
}

KeyTrack* build_spin() {
  KeyTrack* track = track_create(3);
  if (!track) return nullptr;
  for (const SpinKey& k : SPIN_KEYS) {
    TrackKey* key = track_key(track, k.time);
    if (!key) {
      track_free(track);
      return nullptr;
    }
    key->values[0] = k.a;
    key->values[1] = k.b;
    key->values[2] = k.c;
  }
  // Closed into a ring: the key at 90 is the neighbour before the first
  // segment and the key at 0 the one after the last.
  TrackKey* first = track->first;
  TrackKey* last = first;
  for (int i = 1; i < track->key_count; ++i) last = last->next;
  last->next = first;
  first->prev = last;
  return track;
}

int part_load(DemoContext* context) {
  state.driver = context->driver;
  OutputDriver* driver = state.driver;
  state.view = driver->create_buffer(VIEW_WIDTH, VIEW_HEIGHT);
  if (!state.view) return fail("Unable to open buffer...\n");
  state.top_panel = driver->create_buffer(PANEL_WIDTH, PANEL_HEIGHT);
  state.bottom_panel = driver->create_buffer(PANEL_WIDTH, PANEL_HEIGHT);
  if (!state.top_panel || !state.bottom_panel) return fail(nullptr);

  state.sines = static_cast<float*>(counted_alloc(TABLE_ENTRIES * sizeof(float)));
  state.cosines = static_cast<float*>(counted_alloc(TABLE_ENTRIES * sizeof(float)));
  if (!state.sines || !state.cosines) return fail("Unable to allocate memory!\n");
  for (int i = 0; i < TABLE_ENTRIES; ++i) {
    const double angle = double(float(i)) * (2.0 * M_PI / TABLE_ENTRIES);
    state.sines[i] = float(std::sin(angle));
    state.cosines[i] = float(std::cos(angle));
  }

  // A credit picture needs its index plane: without one there is nothing
  // that says which pixels it covers, so the load fails as for a missing file.
  for (int i = 0; i < CREDITS_PICTURES; ++i) {
    state.pictures[i] = picture_load(PICTURE_PATHS[i]);
    if (!usable_credit(state.pictures[i])) {
      printf("Unable to load %s\n", PICTURE_PATHS[i]);
      return fail(nullptr);
    }
  }

  // The panels read 640 x 80 pixels of the border: a smaller one fails too.
  state.border = picture_load("data/credits/ulvan_bo.vio");
  if (!picture_has_rgba(state.border, PANEL_PIXELS)) return fail("Unable to load ulvan_bo.vio\n");
  state.texture_picture = picture_load("data/credits/images/lila.vio");
  if (!state.texture_picture) return fail("Unable to load lila.vio\n");
  // The texture is addressed as 256 x 256 texels; fewer pixels count as no
  // usable record.
  if (!picture_has_rgba(state.texture_picture, TEXTURE_PIXELS))
    return fail("Unable to locate 32-bit RGBA record in picture\n");

  // start sets the texture again; holding it from load on keeps a frame that
  // comes before any start (a make-current cue ahead of the start cue) from
  // reading through an empty pointer.
  state.texture = state.texture_picture->rgba;
  state.light_table = light_table_create(255, 16);
  if (!state.light_table) return fail("Unable to allocate lighttable!\n");
  state.spin = build_spin();
  if (!state.spin) return fail(nullptr);

  const uint32_t* border = state.border->rgba;
  uint32_t* top = state.top_panel->pixels;
  uint32_t* bottom = state.bottom_panel->pixels;
  for (int y = 0; y < PANEL_HEIGHT; ++y)
    for (int x = 0; x < PANEL_WIDTH; ++x) {
      top[y * PANEL_WIDTH + x] = border[y * PANEL_WIDTH + x];
      bottom[y * PANEL_WIDTH + x] = border[(PANEL_HEIGHT - 1 - y) * PANEL_WIDTH + (PANEL_WIDTH - 1 - x)];
    }
  return 1;
}

int part_start(DemoContext*) {
  state.driver->select_buffer(state.view);
  state.texture = state.texture_picture->rgba;
  state.refresh_phase = 0;
  return 1;
}

int part_event(DemoContext*, int cue) {
  if (cue == 1) {
    // The index only has to stay past the shown pictures; saturating keeps
    // endless cues from wrapping it back onto them.
    if (state.picture_index < CREDITS_PICTURES) ++state.picture_index;
    state.picture_level = 63.0f;
  }
  return 1;
}

// Start clock, spin, fades and sway. The last clock is 0 in a fresh program,
// so the first update takes the whole time since the timer started as its
// step: the light is at 32 at once and the picture level far below 0.
int part_update(DemoContext* context) {
  const float t = context->frame_clock;
  if (state.start_clock < 0.0f) state.start_clock = t;
  const float e = t - state.start_clock;
  state.spin_time = 0.06f * e;
  if (state.spin_time >= SPIN_LOOP) state.spin_time -= SPIN_LOOP;  // once only: the spin holds later
  const float dt = t - state.last_clock;
  if (state.picture_level > 0.0f) state.picture_level -= 0.5f * dt;
  state.light += dt;
  if (state.light > 32.0f) state.light = 32.0f;
  state.sway_angle = e * float(M_PI / 256.0);
  state.last_clock = t;
  return 1;
}

// One 16 x 16 block from its four grid points: 8 x 8 samples in 8.8 fixed
// point, written to every other pixel of every other row from (x, y). Every
// grid point carries the same w (the light), so W stays trunc(256 * light)
// across the block and the light row is one for the whole frame; row 32, the
// identity, leaves the texel as it is.
void fill_block(uint32_t* pixels, int x, int y, const GridPoint& tl, const GridPoint& bl, const GridPoint& tr,
                const GridPoint& br, const uint32_t* texture, const uint8_t* light_row) {
  int32_t left_u = fx_trunc(tl.u * 256.0f), left_v = fx_trunc(tl.v * 256.0f);
  int32_t right_u = fx_trunc(tr.u * 256.0f), right_v = fx_trunc(tr.v * 256.0f);
  const int32_t left_step_u = fx_trunc((bl.u - tl.u) * 256.0f / 8.0f);
  const int32_t left_step_v = fx_trunc((bl.v - tl.v) * 256.0f / 8.0f);
  const int32_t right_step_u = fx_trunc((br.u - tr.u) * 256.0f / 8.0f);
  const int32_t right_step_v = fx_trunc((br.v - tr.v) * 256.0f / 8.0f);
  for (int row = 0; row < SAMPLES; ++row) {
    const int32_t du = (right_u - left_u) / SAMPLES;
    const int32_t dv = (right_v - left_v) / SAMPLES;
    int32_t u = left_u, v = left_v;
    uint32_t* out = pixels + (y + 2 * row) * VIEW_WIDTH + x;
    if (light_row) {
      for (int s = 0; s < SAMPLES; ++s) {
        const uint32_t texel = texture[((v >> 8) & 255) * 256 + ((u >> 8) & 255)];
        out[2 * s] = light_row[texel & 0xFF] | (uint32_t(light_row[(texel >> 8) & 0xFF]) << 8) |
                     (uint32_t(light_row[(texel >> 16) & 0xFF]) << 16) | (texel & 0xFF000000u);
        u += du;
        v += dv;
      }
    } else {
      for (int s = 0; s < SAMPLES; ++s) {
        out[2 * s] = texture[((v >> 8) & 255) * 256 + ((u >> 8) & 255)];
        u += du;
        v += dv;
      }
    }
    left_u += left_step_u;
    left_v += left_step_v;
    right_u += right_step_u;
    right_v += right_step_v;
  }
}

void draw_background() {
  track_evaluate(state.spin, state.spin_time);
  const int a = fx_angle(state.spin->values[0]);
  const int b = fx_angle(state.spin->values[1]);
  const int c = fx_angle(state.spin->values[2]);
  const float* S = state.sines;
  const float* C = state.cosines;
  // mat3_rot_xyz(-a, b, -c) from the part's own tables.
  const float m[9] = {
      C[c] * C[b],
      -S[c] * C[b],
      S[b],
      S[c] * C[a] + S[a] * S[b] * C[c],
      C[c] * C[a] - S[a] * S[b] * S[c],
      -C[b] * S[a],
      S[c] * S[a] - C[a] * S[b] * C[c],
      C[c] * S[a] + C[a] * S[b] * S[c],
      C[b] * C[a],
  };
  float p[3][3];
  for (int k = 0; k < 3; ++k)
    for (int r = 0; r < 3; ++r)
      p[k][r] = m[3 * r] * FRAME[k][0] + m[3 * r + 1] * FRAME[k][1] + m[3 * r + 2] * FRAME[k][2];
  float column_step[3], row_step[3];
  for (int r = 0; r < 3; ++r) {
    column_step[r] = (p[1][r] - p[0][r]) / float(GRID_COLUMNS);
    row_step[r] = (p[2][r] - p[0][r]) / float(GRID_ROWS);
  }

  constexpr double K = 3.0 * 256.0 / (2.0 * M_PI);
  GridPoint grid[GRID_ROWS + 1][GRID_COLUMNS + 1];
  float row_start[3] = {p[0][0], p[0][1], p[0][2]};
  for (int j = 0; j <= GRID_ROWS; ++j) {
    float d[3] = {row_start[0], row_start[1], row_start[2]};
    for (int i = 0; i <= GRID_COLUMNS; ++i) {
      grid[j][i].u = float(K * std::atan2(double(d[2]), double(d[1])));
      grid[j][i].v = float(K * std::atan2(double(d[2]), double(d[0])));
      for (int r = 0; r < 3; ++r) d[r] += column_step[r];
    }
    for (int r = 0; r < 3; ++r) row_start[r] += row_step[r];
  }

  // The third sample value, w, is the light at every grid point.
  int light_row = (fx_trunc(state.light * 256.0f) >> 8) & 255;
  if (light_row >= LIGHT_TABLE_ROWS) light_row = LIGHT_TABLE_ROWS - 1;  // the table has 64 rows
  const uint8_t* row = light_row == LIGHT_TABLE_IDENTITY ? nullptr : state.light_table->rows[light_row];
  const int ox = PHASE_X[state.refresh_phase & 3];
  const int oy = PHASE_Y[state.refresh_phase & 3];
  for (int j = 0; j < GRID_ROWS; ++j)
    for (int i = 0; i < GRID_COLUMNS; ++i)
      fill_block(state.view->pixels, i * BLOCK + ox, j * BLOCK + oy, grid[j][i], grid[j + 1][i], grid[j][i + 1],
                 grid[j + 1][i + 1], state.texture, row);
}

// The credit picture brightens what lies under it, at every pixel (not only
// the phase's). It is clipped at the sides and, taller than the 107 rows below
// its top, at the bottom as well.
void draw_picture() {
  if (!(state.light > 31.0f) || state.picture_index < 0 || state.picture_index >= CREDITS_SHOWN_PICTURES) return;
  if (!(state.picture_level > 32.0f)) return;
  const Picture* picture = state.pictures[state.picture_index];
  const int offset = fx_trunc(64.0f * float(std::sin(double(state.sway_angle))));
  const int pw = picture->width;
  const int x0 = VIEW_WIDTH / 2 - pw / 2 + offset;
  int row = fx_trunc(state.picture_level);
  if (row >= LIGHT_TABLE_ROWS) row = LIGHT_TABLE_ROWS - 1;
  const int first = x0 < 0 ? -x0 : 0;
  const int end = x0 + pw > VIEW_WIDTH ? VIEW_WIDTH - x0 : pw;
  int rows = picture->height;
  if (rows > VIEW_HEIGHT - PICTURE_TOP) rows = VIEW_HEIGHT - PICTURE_TOP;
  uint32_t* pixels = state.view->pixels;
  for (int y = 0; y < rows; ++y) {
    const uint8_t* indices = picture->indices + int64_t(y) * pw;
    const int base = (PICTURE_TOP + y) * VIEW_WIDTH + x0;
    for (int x = first; x < end; ++x)
      if (indices[x] != TRANSPARENT_INDEX) pixels[base + x] = light_pixel(state.light_table, row, pixels[base + x]);
  }
}

int part_frame(DemoContext* context) {
  OutputDriver* driver = state.driver;
  context->wait_frame();
  driver->select_buffer(state.view);
  driver->blit_mode(0, 80, state.refresh_phase, 1);
  draw_background();
  draw_picture();
  driver->select_buffer(state.top_panel);
  driver->show(0, 0);
  driver->select_buffer(state.bottom_panel);
  driver->show(0, BOTTOM_PANEL_Y);
  state.refresh_phase = (state.refresh_phase + 1) % 4;
  return 1;
}

// The panels stay for the water part. The credit pictures and the spin go
// with the rest: nothing else reads them.
int part_unload(DemoContext*) {
  release(false);
  return 1;
}

}  // namespace

DemoPart credits_part = {"Credits by Tamsk", part_load, part_start, part_event, part_frame, part_unload, part_update};

PixelBuffer* credits_top_panel() { return state.top_panel; }
PixelBuffer* credits_bottom_panel() { return state.bottom_panel; }
CreditsState* credits_state() { return &state; }

void credits_release_panels() {
  if (state.driver) {
    state.driver->free_buffer(state.top_panel);
    state.driver->free_buffer(state.bottom_panel);
  }
  state.top_panel = state.bottom_panel = nullptr;
}
