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

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

namespace {

constexpr int LAST_ROW = (BUBBLE_HEIGHT - 1) * BUBBLE_WIDTH;
constexpr int BODY_FIRST = BUBBLE_WIDTH + 1;           // row 1, column 1
constexpr int BODY_END = LAST_ROW + 1;                 // row 479, column 1 (not included)
constexpr int BODY_INSIDE = BUBBLE_CELLS - BUBBLE_WIDTH;  // cells below this have a row below

// Bottom edge: the target's top row and the view's last row.
void heat_bottom_edge(const uint8_t* s, uint8_t* t, const uint32_t* picture, uint32_t* view,
                      const LightTable* table) {
  for (int i = 0; i < BUBBLE_WIDTH - 1; ++i) {
    const uint32_t h = (s[LAST_ROW - BUBBLE_WIDTH + i] + s[LAST_ROW + i - 1] + s[LAST_ROW + i] + s[LAST_ROW + i + 1]) >> 1;
    t[i] = static_cast<uint8_t>(h);
    view[LAST_ROW + i] = heat_colour(table, picture[LAST_ROW + i], h);
  }
}

// Body cells first .. end - 1, one at a time; below the grid counts as 0.
void heat_cells(const uint8_t* s, uint8_t* t, const uint32_t* picture, uint32_t* view, const LightTable* table,
                int first, int end) {
  constexpr int W = BUBBLE_WIDTH;
  for (int k = first; k < end; ++k) {
    const uint32_t below = k < BODY_INSIDE ? s[k + W] : 0;
    const uint32_t h = (s[k - W] + s[k - 1] + s[k] + s[k + 1] + below) >> 1;
    t[k] = static_cast<uint8_t>(h);
    view[k] = heat_colour(table, picture[k], h);
  }
}

#if defined(__SSE2__)
// Rows r < 32 of the recolour table LightTable(0, 255) in their exact integer
// form, 255 + floor(r (v - 255) / 32); the plain twin reads the table.
// Four pixels through their own rows: rows holds each pixel's row in the
// 16-bit lanes of its two channel pairs.
inline __m128i heat_pixels(__m128i p, __m128i rows_lo, __m128i rows_hi) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i white = _mm_set1_epi16(255);
  __m128i lo = _mm_unpacklo_epi8(p, zero), hi = _mm_unpackhi_epi8(p, zero);
  lo = _mm_add_epi16(white, _mm_srai_epi16(_mm_mullo_epi16(rows_lo, _mm_sub_epi16(lo, white)), 5));
  hi = _mm_add_epi16(white, _mm_srai_epi16(_mm_mullo_epi16(rows_hi, _mm_sub_epi16(hi, white)), 5));
  const __m128i q = _mm_packus_epi16(lo, hi);
  return _mm_or_si128(_mm_and_si128(q, _mm_set1_epi32(0x00FFFFFF)), _mm_and_si128(p, _mm_set1_epi32(int(0xFF000000u))));
}

// Eight pixels from eight 16-bit rows.
inline void heat_eight(const uint32_t* picture, uint32_t* view, __m128i rows) {
  const __m128i pairs_lo = _mm_unpacklo_epi16(rows, rows), pairs_hi = _mm_unpackhi_epi16(rows, rows);
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(picture));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(picture + 4));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(view),
                   heat_pixels(a, _mm_unpacklo_epi32(pairs_lo, pairs_lo), _mm_unpackhi_epi32(pairs_lo, pairs_lo)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(view + 4),
                   heat_pixels(b, _mm_unpacklo_epi32(pairs_hi, pairs_hi), _mm_unpackhi_epi32(pairs_hi, pairs_hi)));
}

// Sixteen body cells a step while all five neighbours lie in the grid;
// returns where the single-cell loop takes over.
int heat_cells_sse2(const uint8_t* s, uint8_t* t, const uint32_t* picture, uint32_t* view, int first, int end) {
  constexpr int W = BUBBLE_WIDTH;
  const __m128i zero = _mm_setzero_si128();
  const __m128i low_byte = _mm_set1_epi16(0xFF);
  const __m128i hot = _mm_set1_epi16(HOT);
  int k = first;
  for (; k + 16 <= end; k += 16) {
    const __m128i up = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + k - W));
    const __m128i left = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + k - 1));
    const __m128i centre = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + k));
    const __m128i right = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + k + 1));
    const __m128i down = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + k + W));
    __m128i lo = _mm_add_epi16(_mm_add_epi16(_mm_unpacklo_epi8(up, zero), _mm_unpacklo_epi8(left, zero)),
                               _mm_add_epi16(_mm_unpacklo_epi8(centre, zero), _mm_unpacklo_epi8(right, zero)));
    __m128i hi = _mm_add_epi16(_mm_add_epi16(_mm_unpackhi_epi8(up, zero), _mm_unpackhi_epi8(left, zero)),
                               _mm_add_epi16(_mm_unpackhi_epi8(centre, zero), _mm_unpackhi_epi8(right, zero)));
    lo = _mm_srli_epi16(_mm_add_epi16(lo, _mm_unpacklo_epi8(down, zero)), 1);
    hi = _mm_srli_epi16(_mm_add_epi16(hi, _mm_unpackhi_epi8(down, zero)), 1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(t + k),
                     _mm_packus_epi16(_mm_and_si128(lo, low_byte), _mm_and_si128(hi, low_byte)));
    heat_eight(picture + k, view + k, _mm_min_epi16(lo, hot));
    heat_eight(picture + k + 8, view + k + 8, _mm_min_epi16(hi, hot));
  }
  return k;
}
#endif

}  // namespace

// The grid is read as one run of bytes: the first and last columns take their
// side neighbours from the neighbouring rows' ends, and the bottom edge feeds
// the target's top row. The stored heat wraps at 256, the colour clamps at 31.
void bubbles_heat_step() {
  const uint8_t* s = state.source;
  uint8_t* t = state.target;
  const uint32_t* picture = state.picture->rgba;
  uint32_t* view = state.view->pixels;
  heat_bottom_edge(s, t, picture, view, state.table);
  int k = BODY_FIRST;
#if defined(__SSE2__)
  k = heat_cells_sse2(s, t, picture, view, k, BODY_INSIDE);
#endif
  heat_cells(s, t, picture, view, state.table, k, BODY_END);
}

void bubbles_heat_step_plain() {
  uint32_t* view = state.view->pixels;
  heat_bottom_edge(state.source, state.target, state.picture->rgba, view, state.table);
  heat_cells(state.source, state.target, state.picture->rgba, view, state.table, BODY_FIRST, BODY_END);
}

namespace {

// Each colour byte steps toward the background's by e, landing on it rather
// than passing it.
uint8_t fade_byte(int v, int b, int e) {
  if (v == b) return uint8_t(v);
  if (int64_t(v) - e > b) return uint8_t(v - e);
  if (int64_t(v) + e < b) return uint8_t(v + e);
  return uint8_t(b);
}

void fade_pixels(const uint32_t* picture, uint32_t* view, int first, int end, int e) {
  for (int k = first; k < end; ++k) {
    const uint32_t p = picture[k];
    view[k] = fade_byte(int(p & 0xFF), BACKGROUND_BYTES[0], e) |
              (uint32_t(fade_byte(int((p >> 8) & 0xFF), BACKGROUND_BYTES[1], e)) << 8) |
              (uint32_t(fade_byte(int((p >> 16) & 0xFF), BACKGROUND_BYTES[2], e)) << 16) | (p & 0xFF000000u);
  }
}

}  // namespace

// Rows 1 .. 478, columns 1 .. 318; the outermost rows and columns are left.
void bubbles_fade_step() {
  const uint32_t* picture = state.picture->rgba;
  uint32_t* view = state.view->pixels;
  const int e = state.fade_step;
  for (int row = 1; row < BUBBLE_HEIGHT - 1; ++row) {
    const int first = row * BUBBLE_WIDTH + 1, end = row * BUBBLE_WIDTH + BUBBLE_WIDTH - 1;
    int k = first;
#if defined(__SSE2__)
    // With e >= 0 a byte's step is min(max(v - e, b), v + e) in saturating
    // byte arithmetic; the fourth byte gets e = 0 and b = 0, so it stays.
    if (e >= 0) {
      const int e8 = e > 255 ? 255 : e;
      const __m128i step = _mm_set1_epi32(e8 | (e8 << 8) | (e8 << 16));
      const __m128i target = _mm_set1_epi32(int(BACKGROUND & 0x00FFFFFFu));
      for (; k + 4 <= end; k += 4) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(picture + k));
        const __m128i q = _mm_min_epu8(_mm_max_epu8(_mm_subs_epu8(p, step), target), _mm_adds_epu8(p, step));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(view + k), q);
      }
    }
#endif
    fade_pixels(picture, view, k, end, e);
  }
}

void bubbles_fade_step_plain() {
  for (int row = 1; row < BUBBLE_HEIGHT - 1; ++row)
    fade_pixels(state.picture->rgba, state.view->pixels, row * BUBBLE_WIDTH + 1,
                row * BUBBLE_WIDTH + BUBBLE_WIDTH - 1, state.fade_step);
}

DemoPart bubbles_part = {"Picture by Dravet!", part_load, part_start, part_event, part_frame, part_unload,
                         part_update};

BubblesState* bubbles_state() { return &state; }
