// The intro part: opening picture and its fade to white, the swirling reveal
// of the group picture, the lady scene over its backdrop, the title strip.
#include "effects3d/intro.h"

#include <cmath>
#include <cstdio>
#include <initializer_list>

#include "display/output_driver.h"
#include "effects2d/light_table.h"
#include "effects3d/part_support.h"
#include "engine/key_track.h"
#include "engine/scene.h"
#include "engine/scene_player.h"
#include "engine/vecmath.h"
#include "services/alloc.h"
#include "services/picture.h"

namespace {

constexpr int SCREEN_W = 640;
constexpr int SCREEN_H = 400;
constexpr int VIEW_W = 320;
constexpr int VIEW_H = 200;
constexpr int REVEAL_X = 88;
constexpr int MARGIN_NEAR = 16;  // rows and columns of the group picture never drawn, top and left
constexpr int MARGIN_FAR = 32;   // and bottom and right
constexpr int WIPE_BAND = 63;    // pixels this far ahead of the wipe edge are not drawn yet
constexpr int SETTLED = 961;     // swirl entries from here on have radius 0
constexpr int LIGHT_TOP = 255;   // the intro's light table
constexpr int LIGHT_BASE = 0;

IntroState state = [] {
  IntroState s{};
  s.wipe_edge = 610;
  s.title_level = 63;
  s.opening_level = 32.0f;
  return s;
}();

void release() {
  OutputDriver* driver = state.driver;
  if (driver) {
    driver->free_buffer(state.screen);
    driver->free_buffer(state.title);
    driver->free_buffer(state.bar);
    driver->free_buffer(state.view);  // with its depth buffer
  }
  state.screen = state.title = state.bar = state.view = nullptr;
  light_table_free(state.light_table);
  state.light_table = nullptr;
  scene_free(state.scene);
  state.scene = nullptr;
  for (Picture** picture : {&state.title_picture, &state.opening, &state.backdrop, &state.group}) {
    picture_free(*picture);
    *picture = nullptr;
  }
  counted_free(state.swirl_x);
  counted_free(state.swirl_y);
  state.swirl_x = state.swirl_y = nullptr;
}

int fail(const char* message) {
  if (message) fputs(message, stdout);
  release();
  return 0;
}

int part_load(DemoContext* context) {
  state.driver = context->driver;
  OutputDriver* driver = state.driver;
  state.screen = driver->create_buffer(SCREEN_W, SCREEN_H);
  if (!state.screen) return fail("Unable to open buffer...\n");
  state.title = driver->create_buffer(SCREEN_W, 80);
  state.bar = driver->create_buffer(SCREEN_W, 40);
  state.view = driver->create_buffer(VIEW_W, VIEW_H);
  if (!state.title || !state.bar || !state.view) return fail(nullptr);
  state.view->depth = static_cast<int32_t*>(counted_alloc(size_t(VIEW_W) * VIEW_H * sizeof(int32_t)));
  if (!state.view->depth) return fail(nullptr);
  state.light_table = light_table_create(LIGHT_TOP, LIGHT_BASE);
  if (!state.light_table) return fail(nullptr);
  // With a depth buffer and a shade table the scene's textured faces take the
  // depth-tested direct filler.
  state.view->shade_table = &state.light_table->rows[0][0];

  state.scene = scene_load("data/intro/lady/test2.v3d", "data/intro/lady", "data/intro/lady");
  if (!state.scene) {
    printf("[!] - %s\n", scene_error_text());
    return fail(nullptr);
  }
  // Each picture must hold the pixels read from it; one that does not fails
  // like a missing file.
  state.title_picture = picture_load("data/intro/images/velmora.vio");
  if (!picture_has_rgba(state.title_picture, INTRO_TITLE_PIXELS))
    return fail("Unable to load data/intro/images/velmora.vio\n");
  copy_words(state.title->pixels, state.title_picture->rgba, INTRO_TITLE_PIXELS);
  state.opening = picture_load("data/intro/images/velm.vio");
  if (!state.opening || !state.opening->rgba) return fail("unable to load data/intro/images/velm.vio\n");
  state.backdrop = picture_load("data/intro/lady/back.vio");
  if (!picture_has_rgba(state.backdrop, TEXTURE_PIXELS)) return fail("Unable to load data/intro/lady/back.vio\n");
  state.group = picture_load("data/intro/images/ulvan2.vio");
  if (!state.group || !state.group->rgba) return fail("unable to load data/intro/images/ulvan2.vio\n");

  state.swirl_x = static_cast<int32_t*>(counted_alloc(INTRO_SWIRL_ENTRIES * sizeof(int32_t)));
  state.swirl_y = static_cast<int32_t*>(counted_alloc(INTRO_SWIRL_ENTRIES * sizeof(int32_t)));
  if (!state.swirl_x || !state.swirl_y) return fail(nullptr);
  for (int k = 0; k < INTRO_SWIRL_ENTRIES; ++k) {
    const double angle = k * M_PI / 64.0;
    const double r = intro_swirl_radius(k);
    state.swirl_x[k] = int32_t(std::cos(angle) * r);
    state.swirl_y[k] = int32_t(std::sin(angle) * r);
  }
  // The rest of the state keeps what a fresh program starts with.
  state.first_frame = 1;
  state.fading_opening = 0;
  state.revealing = 0;
  state.scene_running = 0;
  state.opening_level = 32.0f;
  return 1;
}

int part_start(DemoContext*) {
  OutputDriver* driver = state.driver;
  player_set_view(state.view, state.scene->camera);
  state.scene->time = 1.0f;
  driver->select_buffer(state.bar);
  driver->clear(0);
  driver->show(0, 0);
  driver->show(0, 440);
  driver->select_buffer(state.screen);
  return 1;
}

int part_event(DemoContext* context, int cue) {
  switch (cue) {
    case 1:
      state.fading_opening = 1;
      break;
    case 2:
      state.revealing = 1;
      state.fading_opening = 0;
      state.reveal_start = context->frame_clock;
      break;
    case 3:
      state.scene_running = 1;
      break;
    case 4:
      state.show_title = 1;
      state.scene_running = 0;
      state.revealing = 0;
      break;
    case 5:
      state.fading_title = 1;
      break;
    default:
      break;
  }
  return 1;
}

int part_update(DemoContext* context) {
  const float t = context->frame_clock;
  const float dt = t - state.last_clock;
  if (state.revealing) {
    const float e = t - state.reveal_start;
    const int32_t progress = fx_trunc(e);
    state.reveal_progress = progress > INTRO_REVEAL_LAST ? INTRO_REVEAL_LAST : (progress < 0 ? 0 : progress);
    state.wipe_edge = fx_trunc(610.0f - e);
  }
  if (state.fading_opening) state.opening_level += 0.5f * dt;
  if (state.scene_running) state.scene->time += 0.14f * dt;
  if (state.fading_title) {
    const int32_t level = fx_trunc(float(state.title_level) - 0.5f * dt);
    state.title_level = level < 0 ? 0 : level;
  }
  state.last_clock = t;
  return 1;
}

int clamp_row(int row) { return row < 0 ? 0 : (row > LIGHT_TABLE_ROWS - 1 ? LIGHT_TABLE_ROWS - 1 : row); }

// The opening picture from the screen's top-left corner, clipped to it,
// through one light row (32 is the picture as it is).
void draw_opening(int row) {
  const Picture* picture = state.opening;
  const int w = picture->width < SCREEN_W ? picture->width : SCREEN_W;
  const int h = picture->height < SCREEN_H ? picture->height : SCREEN_H;
  uint32_t* pixels = state.screen->pixels;
  for (int y = 0; y < h; ++y) {
    const uint32_t* source = picture->rgba + int64_t(y) * picture->width;
    uint32_t* out = pixels + y * SCREEN_W;
    if (row == LIGHT_TABLE_IDENTITY) {
      copy_words(out, source, w);
    } else {
      light_recolour(LIGHT_TOP, LIGHT_BASE, row, source, out, w);
    }
  }
}

// The group picture, each pixel read from around its place along the swirl
// and brightened near the wipe edge. Pixels that would land outside the
// screen buffer (a picture too large for its place) are not drawn.
void draw_reveal() {
  const Picture* picture = state.group;
  const int w = picture->width;
  const int h = picture->height;
  const int x0 = REVEAL_X;
  const int y0 = SCREEN_H / 2 - h / 2 - MARGIN_FAR;
  const int progress = state.reveal_progress;
  const int edge = state.wipe_edge;
  const uint32_t* source = picture->rgba;
  uint32_t* pixels = state.screen->pixels;
  int i_first = MARGIN_NEAR, i_last = h - 1 - MARGIN_FAR;
  if (y0 + i_first < 0) i_first = -y0;
  if (y0 + i_last > SCREEN_H - 1) i_last = SCREEN_H - 1 - y0;
  int j_last = w - 1 - MARGIN_FAR;
  if (x0 + j_last > SCREEN_W - 1) j_last = SCREEN_W - 1 - x0;
  for (int i = i_first; i <= i_last; ++i) {
    // Along a row d = edge - i - j falls and k rises with j: pixels ahead of
    // the band are not drawn, those in it are brightened, those behind it
    // (d <= 32, the identity row) are copied, and from k = 961 on (radius 0)
    // they come from their own place.
    int j = edge - i - WIPE_BAND + 1;
    if (j < MARGIN_NEAR) j = MARGIN_NEAR;
    uint32_t* out = pixels + (y0 + i) * SCREEN_W + x0;
    const uint32_t* row = source + int64_t(i) * w;
    const int band_end = edge - i - LIGHT_TABLE_IDENTITY;  // first j with d <= 32
    const int settled = SETTLED - progress - i + 32;       // first j with k >= 961
    for (; j <= j_last && j < band_end; ++j) {
      int k = progress + i + j - 32;
      if (k > INTRO_REVEAL_LAST) k = INTRO_REVEAL_LAST;
      const uint32_t p = source[int64_t(i + state.swirl_y[k]) * w + (j + state.swirl_x[k])];
      out[j] = light_pixel(state.light_table, edge - i - j, p);
    }
    for (; j <= j_last && j < settled; ++j) {
      const int k = progress + i + j - 32;  // below 961 here
      out[j] = source[int64_t(i + state.swirl_y[k]) * w + (j + state.swirl_x[k])];
    }
    if (j <= j_last) copy_words(out + j, row + j, j_last - j + 1);
  }
}

// The tiled backdrop under the scene, scrolled by where the camera looks.
void draw_backdrop() {
  const SceneCamera* camera = state.scene->camera;
  if (camera && camera->target) {
    const KeyTrack* eye = camera->track;
    const KeyTrack* target = camera->target->track;
    const float ex = eye ? eye->values[0] : 0.0f, ey = eye ? eye->values[1] : 0.0f, ez = eye ? eye->values[2] : 0.0f;
    const float tx = target ? target->values[0] : 0.0f, ty = target ? target->values[1] : 0.0f,
                tz = target ? target->values[2] : 0.0f;
    Vec3 v = {tx - ex, ty - ey, tz - ez};
    // A camera on its target (or before the first prepare) gives no direction.
    if (vec3_length(&v) > 0.0f) {
      vec3_normalize(&v);
      state.backdrop_row = fx_trunc(float(state.backdrop_row) - 16.0f * v.y);
      // The horizontal offset accumulates the same way.
      state.backdrop_column = fx_trunc(float(state.backdrop_column) - 16.0f * v.x);
    }
  }
  // How the column follows that offset is ours to choose. The doubled view
  // is refreshed one pixel of each 2 x 2 cell a frame, so a backdrop that
  // moves between the four phases of a cycle turns each star into four dots.
  // The texture therefore turns only when a cycle begins, by a 64th of the
  // offset: at most 16 a frame adds up to at most one texel a cycle, a slow
  // drift with the camera's turn under which stars stay points.
  if (state.refresh_phase == 0) state.backdrop_shift = state.backdrop_column >> 6;
  // Wrapped on the two's-complement value, so any offset gives 0..255.
  const uint32_t column = uint32_t(state.backdrop_shift);
  const uint32_t top = uint32_t(state.backdrop_row);
  const uint32_t* texture = state.backdrop->rgba;
  uint32_t* pixels = state.view->pixels;
  // Each view row is its texture row turned by the column offset and
  // repeated: out[x] = row[(x + column) & 255], copied a run at a time.
  for (int y = 0; y < VIEW_H; ++y) {
    const uint32_t* row = texture + ((top + uint32_t(y)) & 255) * 256;
    uint32_t* out = pixels + y * VIEW_W;
    int from = int(column & 255);
    for (int x = 0; x < VIEW_W;) {
      const int run = 256 - from < VIEW_W - x ? 256 - from : VIEW_W - x;
      copy_words(out + x, row + from, run);
      x += run;
      from = 0;
    }
  }
}

int part_frame(DemoContext* context) {
  OutputDriver* driver = state.driver;
  if (state.first_frame) draw_opening(LIGHT_TABLE_IDENTITY);
  if (state.revealing) {
    draw_reveal();
    if (state.reveal_progress == INTRO_REVEAL_LAST) state.revealing = 0;
  }
  if (state.fading_opening) {
    if (state.opening_level > 63.0f) {
      state.opening_level = 65.0f;
      driver->select_buffer(state.screen);
      driver->clear(INTRO_WHITE);
    } else {
      draw_opening(clamp_row(fx_trunc(state.opening_level)));
    }
  }
  if (state.scene_running) {
    draw_backdrop();
    player_set_view(state.view, state.scene->camera);
    player_prepare(state.scene);
    player_draw_scene(state.scene);
  }
  context->wait_frame();
  if (state.scene_running) {
    driver->select_buffer(state.view);
    driver->blit_mode(0, 40, state.refresh_phase, 1);
    fill_words(reinterpret_cast<uint32_t*>(state.view->depth), uint32_t(DEPTH_FAR), VIEW_W * VIEW_H);
    state.refresh_phase = (state.refresh_phase + 1) % 4;
  } else if (state.show_title) {
    driver->select_buffer(state.screen);
    driver->clear(0);
    driver->show(0, 40);
    driver->show(1, 40);
    driver->select_buffer(state.title);
    driver->show(0, 200);
    state.show_title = 0;
  }
  if (state.fading_title) {
    driver->select_buffer(state.title);
    driver->show(0, 200);
    const int row = clamp_row(state.title_level);
    const uint32_t* source = state.title_picture->rgba;
    uint32_t* out = state.title->pixels;
    light_recolour(LIGHT_TOP, LIGHT_BASE, row, source, out, INTRO_TITLE_PIXELS);
    return 1;
  }
  if (state.revealing || state.first_frame || state.fading_opening) {
    driver->select_buffer(state.screen);
    driver->show(0, 40);
    if (state.opening_level > 63.0f) state.fading_opening = 0;
    state.first_frame = 0;
  }
  return 1;
}

// Everything goes, not only the pictures, depth buffer and swirl tables.
int part_unload(DemoContext*) {
  release();
  return 1;
}

}  // namespace

int intro_swirl_radius(int k) { return 16 - (k + 63) / 64; }

DemoPart intro_part = {"Demointro by Tamsk", part_load, part_start, part_event, part_frame, part_unload, part_update};

IntroState* intro_state() { return &state; }
