// The picture part "picvisa": recolours its picture through one light-table
// row per frame and shows it between two black panels.
#include "effects2d/picture_part.h"

#include "display/output_driver.h"
#include "effects2d/light_table.h"
#include "services/picture.h"

#include <cstdio>

namespace {

constexpr int PANEL_WIDTH = 130;
constexpr int PANEL_HEIGHT = 480;

// level and last_clock survive start: a second showing goes on from where the
// first one left off.
PicturePartState state = {nullptr, nullptr, nullptr, nullptr, nullptr, 63, -1.0f, 0};

void release_all() {
  OutputDriver* driver = state.driver;
  if (driver) {
    driver->free_buffer(state.work);
    driver->free_buffer(state.panel);
  }
  picture_free(state.picture);
  light_table_free(state.table);
  state.work = state.panel = nullptr;
  state.picture = nullptr;
  state.table = nullptr;
}

int part_load(DemoContext* context) {
  state.driver = context->driver;
  OutputDriver* driver = state.driver;
  state.picture = picture_load("data/picvisa/pic.vio");
  if (!state.picture || !state.picture->rgba || state.picture->width < 0 || state.picture->height < 0) {
    release_all();
    return 0;
  }
  state.work = driver->create_buffer(state.picture->width, state.picture->height);
  state.panel = driver->create_buffer(PANEL_WIDTH, PANEL_HEIGHT);
  if (!state.work || !state.panel) {
    release_all();
    return 0;
  }
  state.table = light_table_create(255, 16);
  if (!state.table) {
    printf("Unable to allocate lighttable!\n");
    release_all();
    return 0;
  }
  driver->select_buffer(state.panel);
  driver->clear(0);
  return 1;
}

int part_start(DemoContext*) {
  OutputDriver* driver = state.driver;
  driver->select_buffer(state.panel);
  driver->show(0, 0);
  driver->show(640 - PANEL_WIDTH, 0);
  return 1;
}

int part_event(DemoContext*, int cue) {
  if (cue == 1) state.fade_out = 1;
  return 1;
}

// Pixels go in pairs; with an odd count the last one keeps what work held.
// The table's rows are recoloured in their exact integer form, which gives
// the same bytes four pixels a step.
void recolour(const uint32_t* source, uint32_t* destination, int64_t count, int row) {
  light_recolour(255, 16, row, source, destination, count & ~int64_t(1));
}

int part_frame(DemoContext* context) {
  OutputDriver* driver = state.driver;
  const Picture* picture = state.picture;
  recolour(picture->rgba, state.work->pixels, int64_t(picture->width) * picture->height, state.level);
  context->wait_frame();
  driver->select_buffer(state.work);
  driver->show(320 - picture->width / 2, 0);
  return 1;
}

int part_unload(DemoContext*) {
  release_all();
  return 1;
}

int part_update(DemoContext* context) {
  const float clock = context->frame_clock;
  if (state.last_clock < 0.0f) {
    state.last_clock = clock;
    return 1;
  }
  const float dt = clock - state.last_clock;
  // Clamped before the cut toward zero, which gives the same rows and keeps a
  // wild clock difference from leaving the table.
  const int lowest = state.fade_out == 1 ? 0 : LIGHT_TABLE_IDENTITY;
  const float next = static_cast<float>(state.level) - dt * (state.fade_out == 1 ? 0.5f : 0.25f);
  if (next < static_cast<float>(lowest))
    state.level = lowest;
  else if (next > static_cast<float>(LIGHT_TABLE_ROWS - 1))
    state.level = LIGHT_TABLE_ROWS - 1;
  else
    state.level = static_cast<int32_t>(next);
  state.last_clock = clock;
  return 1;
}

}  // namespace

DemoPart picture_part = {"Picture by Dravet.", part_load, part_start, part_event,
                         part_frame, part_unload, part_update};

PicturePartState* picture_part_state() { return &state; }
