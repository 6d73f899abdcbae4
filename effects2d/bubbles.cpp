// The bubble picture part: heat injection and spreading over a byte grid,
// every cell's heat picking the light-table row its picture pixel shows with.
#include "effects2d/bubbles.h"

#include "display/output_driver.h"
#include "effects2d/light_table.h"
#include "services/alloc.h"
#include "services/picture.h"

#include <cmath>
#include <cstdio>
#include <utility>

namespace {

constexpr uint32_t BACKGROUND = pixel_rgb(0x18, 0x10, 0x40);
constexpr uint32_t WHITE = pixel_rgb(0xFF, 0xFF, 0xFF);
constexpr uint8_t BACKGROUND_BYTES[3] = {0x18, 0x10, 0x40};
constexpr float PHASE_RATE = 3.14159265358979323846f / 16.0f;
constexpr int HOT = 31;  // heat at and above which the picture shows its own colours

struct BubbleStart {
  int32_t base_column;
  float row, row_step;
};

constexpr BubbleStart BUBBLE_STARTS[BUBBLE_COUNT] = {
    {20, 479, -5}, {96, 0, 5}, {160, 479, -5}, {256, 0, 5}, {300, 479, -5},
};

// previous_clock is never reset: the update step right after the first start
// only records the clock.
BubblesState state = [] {
  BubblesState initial{};
  initial.previous_clock = -1.0f;
  return initial;
}();

void release_all() {
  OutputDriver* driver = state.driver;
  if (driver) {
    driver->free_buffer(state.view);
    driver->free_buffer(state.band);
    driver->free_buffer(state.white_hline);
    driver->free_buffer(state.clearing_hline);
    driver->free_buffer(state.white_vline);
    driver->free_buffer(state.clearing_vline);
  }
  state.view = state.band = nullptr;
  state.white_hline = state.clearing_hline = state.white_vline = state.clearing_vline = nullptr;
  picture_free(state.picture);
  state.picture = nullptr;
  light_table_free(state.table);
  state.table = nullptr;
  counted_free(state.source);
  counted_free(state.target);
  state.source = state.target = nullptr;
}

int fail(const char* message) {
  if (message) fputs(message, stdout);
  release_all();
  return 0;
}

PixelBuffer* make_buffer(int width, int height, uint32_t colour) {
  PixelBuffer* buffer = state.driver->create_buffer(width, height);
  if (buffer) {
    state.driver->select_buffer(buffer);
    state.driver->clear(colour);
  }
  return buffer;
}

int part_load(DemoContext* context) {
  state.driver = context->driver;
  state.finale = 0;
  state.lines_hidden = 0;
  state.band = make_buffer(640, 80, BACKGROUND);
  if (!state.band) return fail("Unable to create buffer!\n");
  state.picture = picture_load("data/p1pic/bubbla.vio");
  if (!state.picture) return fail("Unable to load data/p1pic/bubbla.vio\n");
  // Every cell reads its picture pixel as 320 per row.
  if (!state.picture->rgba || int64_t(state.picture->width) * state.picture->height < BUBBLE_CELLS)
    return fail("Unable to locate 32-bit RGBA record in data/p1pic/bubbla.vio\n");
  state.table = light_table_create(0, 255);
  if (!state.table) return fail("Unable to allocate lighttable!\n");
  state.view = make_buffer(BUBBLE_WIDTH, BUBBLE_HEIGHT, BACKGROUND);
  if (!state.view) return fail("Unable to create buffer!\n");
  state.white_hline = make_buffer(640, 1, WHITE);
  state.clearing_hline = make_buffer(640, 1, BACKGROUND);
  state.white_vline = make_buffer(1, 480, WHITE);
  state.clearing_vline = make_buffer(1, 480, BACKGROUND);
  if (!state.white_hline || !state.clearing_hline || !state.white_vline || !state.clearing_vline)
    return fail("unable to open buffer...\n");
  state.source = static_cast<uint8_t*>(counted_alloc(BUBBLE_CELLS));
  state.target = static_cast<uint8_t*>(counted_alloc(BUBBLE_CELLS));
  if (!state.source || !state.target) return fail(nullptr);
  for (int i = 0; i < BUBBLE_COUNT; ++i)
    state.bubbles[i] = {BUBBLE_STARTS[i].base_column, BUBBLE_STARTS[i].row, BUBBLE_STARTS[i].row_step, 0.0f};
  state.fade_step = 32;
  state.x1 = -481.0f;
  state.x2 = 481.0f;
  state.y1 = state.y2 = 0.0f;
  state.finale_time = 0.0f;
  return 1;
}

// Bubble rows run 479 down or 0 up by 5 per step and stop after 96 steps, so
// they stay on the grid; the check only guards the cells written.
void drop_heat(float d) {
  if (!(state.bubbles[0].row > 0.0f)) return;
  for (Bubble& bubble : state.bubbles) {
    const int column = static_cast<int>(16.0f * std::cos(bubble.phase) + static_cast<float>(bubble.base_column));
    const int row = static_cast<int>(bubble.row);
    if (0 <= column && column < BUBBLE_WIDTH && 0 <= row && row < BUBBLE_HEIGHT) {
      state.source[row * BUBBLE_WIDTH + column] = HOT;
      state.target[row * BUBBLE_WIDTH + column] = HOT;
    }
    bubble.phase += 2.0f * d * PHASE_RATE;
    bubble.row += bubble.row_step;
  }
}

void update_step(DemoContext* context) {
  const float clock = context->frame_clock;
  if (state.previous_clock < 0.0f) {
    state.previous_clock = clock;
    return;
  }
  const float d = clock - state.previous_clock;
  if (!state.finale) {
    drop_heat(d);
    state.lines_hidden = 1;
  } else {
    state.lines_hidden = 0;
    state.fade_step = static_cast<int32_t>(2.0f * d + static_cast<float>(state.fade_step));
    const float s = static_cast<float>(std::sin(state.finale_time * M_PI / 340.0));
    state.y1 = -400.0f * s;
    state.y2 = 399.0f * s;
    state.finale_time += d;
  }
  state.previous_clock = clock;
}

int part_start(DemoContext* context) {
  update_step(context);
  state.driver->select_buffer(state.band);
  state.driver->show(161, 0);
  state.driver->select_buffer(state.view);
  return 1;
}

int part_event(DemoContext*, int cue) {
  if (cue == 1) state.finale = 1;
  return 1;
}

inline uint32_t heat_colour(const LightTable* table, uint32_t pixel, uint32_t heat) {
  return light_pixel(table, heat < HOT ? int(heat) : HOT, pixel);
}

void draw_lines() {
  if (state.lines_hidden == 1) return;
  OutputDriver* driver = state.driver;
  driver->select_buffer(state.clearing_hline);
  driver->show(static_cast<int>(state.x1 + 640.0f), 79);
  driver->show(static_cast<int>(state.x1 + 640.0f), 81);
  driver->show(static_cast<int>(state.x2 - 640.0f), 400);
  driver->select_buffer(state.white_hline);
  driver->show(static_cast<int>(state.x1), 79);
  driver->show(static_cast<int>(state.x2), 400);
  driver->select_buffer(state.clearing_vline);
  driver->show(159, static_cast<int>(state.y1 + 480.0f));
  driver->show(480, static_cast<int>(state.y2 - 480.0f));
  driver->select_buffer(state.white_vline);
  driver->show(159, static_cast<int>(state.y1));
  driver->show(480, static_cast<int>(state.y2));
}

int part_frame(DemoContext* context) {
  OutputDriver* driver = state.driver;
  context->wait_frame();
  driver->select_buffer(state.view);
  driver->show((640 - BUBBLE_WIDTH) / 2, 0);
  if (!state.finale) {
    std::swap(state.source, state.target);
    bubbles_heat_step();
  } else {
    bubbles_fade_step();
  }
  draw_lines();
  update_step(context);
  return 1;
}

int part_unload(DemoContext*) {
  release_all();
  return 1;
}

int part_update(DemoContext* context) {
  update_step(context);
  return 1;
}

}  // namespace

// The grid is read as one run of bytes: the first and last columns take their
// side neighbours from the neighbouring rows' ends, and the bottom edge feeds
// the target's top row. The stored heat wraps at 256, the colour clamps at 31.
void bubbles_heat_step() {
  const uint8_t* s = state.source;
  uint8_t* t = state.target;
  const uint32_t* picture = state.picture->rgba;
  uint32_t* view = state.view->pixels;
  const LightTable* table = state.table;
  constexpr int W = BUBBLE_WIDTH;
  constexpr int LAST_ROW = (BUBBLE_HEIGHT - 1) * W;
  for (int i = 0; i < W - 1; ++i) {
    const uint32_t h = (s[LAST_ROW - W + i] + s[LAST_ROW + i - 1] + s[LAST_ROW + i] + s[LAST_ROW + i + 1]) >> 1;
    t[i] = static_cast<uint8_t>(h);
    view[LAST_ROW + i] = heat_colour(table, picture[LAST_ROW + i], h);
  }
  // Cells from 321 up to (not including) row 479, column 1; below the last
  // row the grid counts as 0.
  constexpr int FIRST = W + 1, END = LAST_ROW + 1, INSIDE = BUBBLE_CELLS - W;
  for (int k = FIRST; k < INSIDE; ++k) {
    const uint32_t h = (s[k - W] + s[k - 1] + s[k] + s[k + 1] + s[k + W]) >> 1;
    t[k] = static_cast<uint8_t>(h);
    view[k] = heat_colour(table, picture[k], h);
  }
  for (int k = INSIDE; k < END; ++k) {
    const uint32_t h = (s[k - W] + s[k - 1] + s[k] + s[k + 1]) >> 1;
    t[k] = static_cast<uint8_t>(h);
    view[k] = heat_colour(table, picture[k], h);
  }
}

// Each colour byte steps toward the background's by e, landing on it rather
// than passing it; the border rows and columns are left as they are.
void bubbles_fade_step() {
  const int e = state.fade_step;
  uint8_t step[3][256];
  for (int channel = 0; channel < 3; ++channel) {
    const int b = BACKGROUND_BYTES[channel];
    for (int v = 0; v < 256; ++v) {
      int result = b;
      if (v == b)
        result = v;
      else if (int64_t(v) - e > b)
        result = static_cast<int>(v - e);
      else if (int64_t(v) + e < b)
        result = static_cast<int>(v + e);
      step[channel][v] = static_cast<uint8_t>(result);
    }
  }
  const uint32_t* picture = state.picture->rgba;
  uint32_t* view = state.view->pixels;
  for (int row = 1; row < BUBBLE_HEIGHT - 1; ++row) {
    for (int column = 1; column < BUBBLE_WIDTH - 1; ++column) {
      const int k = row * BUBBLE_WIDTH + column;
      const uint32_t p = picture[k];
      view[k] = step[0][p & 0xFF] | (uint32_t(step[1][(p >> 8) & 0xFF]) << 8) |
                (uint32_t(step[2][(p >> 16) & 0xFF]) << 16) | (p & 0xFF000000u);
    }
  }
}

DemoPart bubbles_part = {"Picture by Dravet!", part_load, part_start, part_event, part_frame, part_unload,
                         part_update};

BubblesState* bubbles_state() { return &state; }
