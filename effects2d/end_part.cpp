// The end part: recomposes the middle column every frame from the background
// and the text mask, through one light-table row.
#include "effects2d/end_part.h"

#include "display/output_driver.h"
#include "effects2d/light_table.h"
#include "services/alloc.h"
#include "services/picture.h"

#include <cstdio>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int SCREEN_WIDTH = 640;
constexpr int SCREEN_HEIGHT = 480;

EndPartState state = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 63.0f, -1.0f, 0, 0};

void release_all() {
  if (state.driver) {
    state.driver->free_buffer(state.screen);
    state.driver->free_buffer(state.strip);
  }
  picture_free(state.background);
  picture_free(state.text);
  light_table_free(state.table);
  state.screen = state.strip = nullptr;
  state.background = state.text = nullptr;
  state.table = nullptr;
}

// Both pictures must cover what is read from them: the background's top-left
// 640 x 480 and the text's top-left 160 x 480; smaller ones fail the load.
bool covers(const Picture* picture, const void* block, int width, int height) {
  return picture && block && picture->width >= width && picture->height >= height;
}

int part_load(DemoContext* context) {
  state.driver = context->driver;
  OutputDriver* driver = state.driver;
  state.screen = driver->create_buffer(SCREEN_WIDTH, SCREEN_HEIGHT);
  state.strip = driver->create_buffer(END_STRIP_WIDTH, SCREEN_HEIGHT);
  if (!state.screen || !state.strip) {
    release_all();
    return 0;
  }
  driver->select_buffer(state.strip);
  driver->clear(0);
  state.background = picture_load("data/endpart/bgpic.vio");
  state.text = picture_load("data/endpart/scr_text.vio");
  if (!covers(state.background, state.background ? state.background->rgba : nullptr, SCREEN_WIDTH,
              SCREEN_HEIGHT) ||
      !covers(state.text, state.text ? state.text->indices : nullptr, END_STRIP_WIDTH, SCREEN_HEIGHT)) {
    release_all();
    return 0;
  }
  const Picture* background = state.background;
  for (int y = 0; y < SCREEN_HEIGHT; ++y)
    copy_words(state.screen->pixels + y * SCREEN_WIDTH, background->rgba + int64_t(y) * background->width,
               SCREEN_WIDTH);
  state.table = light_table_create(255, 16);
  if (!state.table) {
    printf("Unable to allocate lighttable!\n");
    release_all();
    return 0;
  }
  return 1;
}

int part_start(DemoContext*) {
  state.driver->select_buffer(state.screen);
  state.driver->show(0, 0);
  return 1;
}

// The cue number does not matter: the first cue fades, every later one ends.
int part_event(DemoContext*, int) {
  if (state.fade_out == 0)
    state.fade_out = 1;
  else
    state.finished = 1;
  return 1;
}

// Text pixels are few: sixteen mask bytes are looked at together and only
// groups holding one are gone through pixel by pixel.
void restore_text(const uint8_t* mask, const uint32_t* source, uint32_t* out) {
  int x = 0;
#if defined(__SSE2__)
  const __m128i text = _mm_set1_epi8(char(END_TEXT_INDEX));
  for (; x + 16 <= END_STRIP_WIDTH; x += 16) {
    const __m128i group = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask + x));
    int hits = _mm_movemask_epi8(_mm_cmpeq_epi8(group, text));
    while (hits) {
      const int bit = __builtin_ctz(unsigned(hits));
      out[x + bit] = source[x + bit];
      hits &= hits - 1;
    }
  }
#endif
  for (; x < END_STRIP_WIDTH; ++x)
    if (mask[x] == END_TEXT_INDEX) out[x] = source[x];
}

// Each strip row is washed through the table row (in its exact integer form,
// four pixels a step), then the text pixels take their true colours back.
void compose(int row) {
  const Picture* background = state.background;
  const Picture* text = state.text;
  uint32_t* out = state.strip->pixels;
  for (int y = 0; y < SCREEN_HEIGHT; ++y) {
    const uint32_t* source = background->rgba + int64_t(y) * background->width + END_STRIP_X;
    const uint8_t* mask = text->indices + int64_t(y) * text->width;
    light_recolour(255, 16, row, source, out, END_STRIP_WIDTH);
    restore_text(mask, source, out);
    out += END_STRIP_WIDTH;
  }
}

int part_frame(DemoContext* context) {
  compose(static_cast<int>(state.level));
  context->wait_frame();
  state.driver->select_buffer(state.strip);
  state.driver->show(END_STRIP_X, 0);
  return state.finished == 0 ? 1 : 0;
}

int part_unload(DemoContext*) {
  release_all();
  return 1;
}

// The level stays a float and is cut only when a frame uses it, so the fade
// takes 124 ticks whatever the frame rate.
int part_update(DemoContext* context) {
  const float clock = context->frame_clock;
  if (state.last_clock < 0.0f) {
    state.last_clock = clock;
    return 1;
  }
  if (state.fade_out == 1) {
    state.level = state.level - (clock - state.last_clock) * 0.25f;
    if (state.level < 32.0f) state.level = 32.0f;
  }
  state.last_clock = clock;
  return 1;
}

}  // namespace

DemoPart end_part = {"Endpart, picture by Dravet.", part_load, part_start, part_event,
                     part_frame, part_unload, part_update};

EndPartState* end_part_state() { return &state; }
