// The bubble picture part: the heat step's sums, wraps and edges, the fade
// step, the bubbles, the finale's lines, and the load failures.
#include "effects2d/bubbles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "display/output_driver.h"
#include "effects2d/light_table.h"
#include "services/alloc.h"
#include "tests/support/part_rig.h"

namespace {

constexpr uint32_t BACKGROUND = pixel_rgb(0x18, 0x10, 0x40);
constexpr uint32_t WHITE = pixel_rgb(0xFF, 0xFF, 0xFF);
constexpr int W = BUBBLE_WIDTH;

uint32_t picture_colour(int x, int y) { return 0x5A000000u | pixel_rgb(x & 0xFF, y & 0xFF, (x + y) & 0xFF); }

void write_data() { write_picture("data/p1pic/bubbla.vio", rgba_picture(320, 480, picture_colour)); }

// Loads the part for one test and unloads it again. The part's state is shared by the tests, so
// previous_clock goes back to -1 before load; the next step then records the clock and moves
// nothing. The members are built before the constructor body writes the picture, and the
// destructor body unloads the part while the rig still exists.
struct Loaded {
  ScratchDir data;
  PartRig rig;
  LightTable* table = light_table_create(0, 255);
  int result = 0;
  Loaded() {
    write_data();
    bubbles_state()->previous_clock = -1.0f;
    result = bubbles_part.load(&rig.context);
  }
  ~Loaded() {
    if (result == 1) bubbles_part.unload(&rig.context);
    light_table_free(table);
  }
  BubblesState* state() const { return bubbles_state(); }
  uint32_t view(int k) const { return state()->view->pixels[k]; }
  // The pixel expected in cell k: the picture's colour at column k % W and row k / W, put through
  // a light table that the test makes for itself.
  uint32_t through(int row, int k) const { return light_pixel(table, row, picture_colour(k % W, k / W)); }
  // Both grids are cleared so that heat from one case cannot reach the next.
  void clear_grids() {
    std::fill(state()->source, state()->source + BUBBLE_CELLS, 0);
    std::fill(state()->target, state()->target + BUBBLE_CELLS, 0);
  }
};

TEST(Bubbles, HeatStepHalvesFiveCellSums) {
  // A cell gets half the sum of itself and its four neighbours, rounded down: 41 gives 20. The
  // light row is that half capped at 31, so 40 shows row 31. The cap comes before the wrap to a
  // byte: five cells of 104 sum to 520, whose half 260 shows row 31 but is stored as 260 - 256 =
  // 4. Neighbours are taken by index, so the cell left of column 0 is column 319 one row up.
  struct Case {
    const char* what;
    std::vector<std::pair<int, int>> cells;  // source index, heat
    int k;                                   // the cell looked at
    int stored, row;
  } cases[] = {
      {"sum 80 stores 40, shows row 31", {{100 * W + 100, 80}}, 100 * W + 100, 40, 31},
      {"a neighbour's 80", {{100 * W + 100, 80}}, 101 * W + 100, 40, 31},
      {"sum 520 wraps to 4, shows row 31",
       {{99 * W + 50, 104}, {100 * W + 49, 104}, {100 * W + 50, 104}, {100 * W + 51, 104}, {101 * W + 50, 104}},
       100 * W + 50, 4, 31},
      {"sum 0 shows white", {}, 200 * W + 200, 0, 0},
      {"sum 41 stores 20", {{300 * W + 7, 41}}, 300 * W + 7, 20, 20},
      {"first column takes the row before's last byte", {{99 * W + 319, 30}}, 100 * W + 0, 15, 15},
      {"last column takes the next row's first byte", {{101 * W + 0, 30}}, 100 * W + 319, 15, 15},
      {"row 479 column 0 has nothing below", {{479 * W + 0, 100}}, 479 * W + 0, 50, 31},
  };
  Loaded part;
  ASSERT_EQ(part.result, 1);
  for (const Case& c : cases) {
    part.clear_grids();
    for (auto [k, heat] : c.cells) part.state()->source[k] = uint8_t(heat);
    bubbles_heat_step();
    EXPECT_EQ(part.state()->target[c.k], c.stored) << c.what;
    EXPECT_EQ(part.view(c.k), part.through(c.row, c.k)) << c.what;
  }
  part.clear_grids();
  bubbles_heat_step();
  EXPECT_EQ(part.view(200 * W + 200), 0x5A000000u | WHITE);
}

// The sixteen-cell step and its plain twin agree on grids of every kind:
// cold, hot, wrapping sums and random heat, on a picture of random colours.
TEST(Bubbles, FastHeatStepMatchesItsPlainTwin) {
  ScratchDir data;
  PartRig rig;
  VioImage picture = solid_picture(320, 480, 0);
  uint32_t seed = 99;
  // The seed is fixed, so a failing cell fails again on the next run. Heat is taken from the top
  // byte because the low bits of such a generator repeat after short periods.
  auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  for (uint32_t& p : picture.rgba) p = next();
  write_picture("data/p1pic/bubbla.vio", picture);
  bubbles_state()->previous_clock = -1.0f;
  ASSERT_EQ(bubbles_part.load(&rig.context), 1);
  BubblesState* state = bubbles_state();
  for (int grid = 0; grid < 5; ++grid) {
    for (int k = 0; k < BUBBLE_CELLS; ++k) {
      const uint32_t r = next() >> 24;
      // Grid 0 is cold and grid 1 is 255 throughout. Grid 2 holds 104 or 105, so inner sums run
      // from 520 to 525 and their halves, 260 to 262, wrap in a byte. Grid 3 stays at 31 or below,
      // and grid 4 takes the full byte range.
      state->source[k] = uint8_t(grid == 0 ? 0 : grid == 1 ? 255 : grid == 2 ? 104 + (r & 1) : grid == 3 ? r & 31 : r);
      state->target[k] = uint8_t(next() >> 24);
    }
    // The target starts as noise and both runs begin with the same copy of it, so a cell that one
    // twin writes and the other leaves alone shows up as a difference. The source is not put back,
    // so the plain step must leave it unchanged.
    const std::vector<uint8_t> target(state->target, state->target + BUBBLE_CELLS);
    std::fill(state->view->pixels, state->view->pixels + BUBBLE_CELLS, 0u);
    bubbles_heat_step_plain();
    const std::vector<uint8_t> plain_target(state->target, state->target + BUBBLE_CELLS);
    const std::vector<uint32_t> plain_view(state->view->pixels, state->view->pixels + BUBBLE_CELLS);
    std::copy(target.begin(), target.end(), state->target);
    std::fill(state->view->pixels, state->view->pixels + BUBBLE_CELLS, 0u);
    bubbles_heat_step();
    for (int k = 0; k < BUBBLE_CELLS; ++k) {
      ASSERT_EQ(state->target[k], plain_target[k]) << "grid " << grid << " cell " << k;
      ASSERT_EQ(state->view->pixels[k], plain_view[k]) << "grid " << grid << " cell " << k;
    }
  }
  // The values include 255 and 256, where a byte would overflow, and 1000, far past the largest
  // distance between two bytes. The picture is not reloaded between the twins, so the fade must
  // read it and leave it as it was: fade_step is the whole distance from the loaded picture, not
  // an addition to the last fade.
  for (int e : {0, 1, 2, 31, 32, 100, 254, 255, 256, 1000}) {
    state->fade_step = e;
    std::fill(state->view->pixels, state->view->pixels + BUBBLE_CELLS, 0u);
    bubbles_fade_step_plain();
    const std::vector<uint32_t> plain_view(state->view->pixels, state->view->pixels + BUBBLE_CELLS);
    std::fill(state->view->pixels, state->view->pixels + BUBBLE_CELLS, 0u);
    bubbles_fade_step();
    for (int k = 0; k < BUBBLE_CELLS; ++k) ASSERT_EQ(state->view->pixels[k], plain_view[k]) << "e " << e << " cell " << k;
  }
  bubbles_part.unload(&rig.context);
}

TEST(Bubbles, BottomEdgeFeedsTheTopRow) {
  Loaded part;
  ASSERT_EQ(part.result, 1);
  uint8_t* s = part.state()->source;
  const uint8_t* t = part.state()->target;
  // The sum around a cell of row 479 also lands in row 0 of the target, so heat at the bottom
  // comes back in at the top. For column 5 it centres on cell 479 * W + 5. For column 0 the left
  // neighbour is one index back, in row 478 column 319, and its 60 gives 30.
  struct Case {
    const char* what;
    int k, heat;
    int column, stored;  // the target's top-row cell looked at
  } cases[] = {
      {"row 479 itself", 479 * W + 5, 100, 5, 50},
      {"its right neighbour", 479 * W + 6, 100, 5, 50},
      {"row 478 above it", 478 * W + 5, 100, 5, 50},
      {"row 479 column -1 is row 478's last byte", 478 * W + 319, 60, 0, 30},
  };
  for (const Case& c : cases) {
    part.clear_grids();
    s[c.k] = uint8_t(c.heat);
    bubbles_heat_step();
    EXPECT_EQ(t[c.column], c.stored) << c.what;
    // The light for this sum shows in row 479 of the view, although the heat is stored in row 0.
    EXPECT_EQ(part.view(479 * W + c.column), part.through(std::min(c.stored, 31), 479 * W + c.column)) << c.what;
  }
  // Column 319 of row 479 is not part of the edge: it keeps its view pixel.
  part.clear_grids();
  const uint32_t before = part.view(479 * W + 319);
  s[479 * W + 319] = 200;
  bubbles_heat_step();
  EXPECT_EQ(part.view(479 * W + 319), before);
}

TEST(Bubbles, FadeStepStepsEachByteTowardTheBackground) {
  // The three channels move toward 0x18, 0x10 and 0x40 by at most e and stop there instead of
  // passing. With e = 2, 0x20 moves to 0x1E, while 0x11 and 0x3F are 1 away and land. A step of
  // 300 covers the widest distance at once.
  struct Case {
    int e;
    uint32_t pixel, expected;
  } cases[] = {
      {32, pixel_rgb(0x20, 0xF0, 0x40), pixel_rgb(0x18, 0xD0, 0x40)},  // lands on 0x18; 0xF0 - 32
      {32, pixel_rgb(0x10, 0x00, 0x00), pixel_rgb(0x18, 0x10, 0x20)},  // below: lands, lands, 0 + 32
      {2, pixel_rgb(0x20, 0x11, 0x3F), pixel_rgb(0x1E, 0x10, 0x40)},
      {300, pixel_rgb(0xFF, 0xFF, 0x00), BACKGROUND},
      {0, pixel_rgb(0x20, 0xF0, 0x40), pixel_rgb(0x20, 0xF0, 0x40)},
  };
  for (const Case& c : cases) {
    ScratchDir data;
    PartRig rig;
    write_picture("data/p1pic/bubbla.vio", solid_picture(320, 480, 0x77000000u | c.pixel));
    bubbles_state()->previous_clock = -1.0f;
    ASSERT_EQ(bubbles_part.load(&rig.context), 1);
    bubbles_state()->fade_step = c.e;
    bubbles_fade_step();
    const uint32_t* view = bubbles_state()->view->pixels;
    EXPECT_EQ(view[240 * W + 160], 0x77000000u | c.expected) << "e " << c.e;
    EXPECT_EQ(view[1 * W + 1], 0x77000000u | c.expected);
    EXPECT_EQ(view[478 * W + 318], 0x77000000u | c.expected);
    // The outermost rows and columns are not faded.
    EXPECT_EQ(view[0], BACKGROUND);
    EXPECT_EQ(view[479 * W + 5], BACKGROUND);
    EXPECT_EQ(view[100 * W + 319], BACKGROUND);
    bubbles_part.unload(&rig.context);
  }
}

TEST(Bubbles, BubblesDropHeatUntilTheFirstReachesTheTop) {
  Loaded part;
  ASSERT_EQ(part.result, 1);
  BubblesState* state = part.state();
  part.rig.context.frame_clock = 4.0f;
  bubbles_part.start(&part.rig.context);
  EXPECT_EQ(state->previous_clock, 4.0f) << "the step right after the first start only records the clock";
  EXPECT_EQ(state->bubbles[0].row, 479.0f);
  part.rig.advance(1.0f);
  bubbles_part.update(&part.rig.context);
  // Bubble 0 at column trunc(16 cos 0 + 20) = 36, row 479; bubble 1 at 112, 0.
  EXPECT_EQ(state->source[479 * W + 36], 31);
  EXPECT_EQ(state->target[479 * W + 36], 31);
  EXPECT_EQ(state->source[0 * W + 112], 31);
  EXPECT_EQ(state->source[479 * W + 316], 31);
  EXPECT_FLOAT_EQ(state->bubbles[0].phase, 2.0f * 3.14159265f / 16.0f);
  EXPECT_EQ(state->bubbles[0].row, 474.0f);
  EXPECT_EQ(state->bubbles[1].row, 5.0f);
  // With the first update this makes 120. Bubble 0 rises 5 rows a step, so 96 steps take it from
  // 479 to -1, while bubble 1 sinks from 0 to 480. The remaining 24 must move neither.
  for (int step = 1; step < 120; ++step) {
    part.rig.advance(1.0f);
    bubbles_part.update(&part.rig.context);
  }
  EXPECT_EQ(state->bubbles[0].row, -1.0f) << "96 steps, then no more";
  EXPECT_EQ(state->bubbles[1].row, 480.0f);
  EXPECT_EQ(state->lines_hidden, 1);
}

TEST(Bubbles, FrameShowsThePreviousImageThenSpreadsTheHeat) {
  Loaded part;
  ASSERT_EQ(part.result, 1);
  BubblesState* state = part.state();
  bubbles_part.start(&part.rig.context);
  part.rig.fill_screen(pixel_rgb(1, 1, 1));
  const int waits = rig_wait_count();
  EXPECT_EQ(part.rig.pass(bubbles_part), 1);
  EXPECT_EQ(rig_wait_count(), waits + 1);
  // The first frame shows the view as load left it: background.
  EXPECT_EQ(part.rig.screen_rgb(160, 0), BACKGROUND);
  EXPECT_EQ(part.rig.screen_rgb(479, 479), BACKGROUND);
  EXPECT_EQ(part.rig.screen_rgb(159, 100), pixel_rgb(1, 1, 1)) << "no lines outside the finale";
  // A frame shows the view and then builds the next image in it, so this copy, taken after the
  // first pass, is what the second pass must put on the screen. Column 0 of the view lies at
  // screen column 160.
  const std::vector<uint32_t> built(state->view->pixels, state->view->pixels + BUBBLE_CELLS);
  part.rig.advance(1.0f);
  part.rig.pass(bubbles_part);
  EXPECT_EQ(part.rig.screen(160 + 17, 300), built[300 * W + 17]);
  EXPECT_EQ(part.rig.screen_rgb(160 + 17, 300), WHITE) << "no heat there yet";
}

TEST(Bubbles, FinaleFadesAndSlidesTheLines) {
  Loaded part;
  ASSERT_EQ(part.result, 1);
  BubblesState* state = part.state();
  bubbles_part.start(&part.rig.context);
  part.rig.pass(bubbles_part);
  bubbles_part.event(&part.rig.context, 2);
  EXPECT_EQ(state->finale, 0) << "only cue 1 starts the finale";
  bubbles_part.event(&part.rig.context, 1);
  part.rig.advance(1.0f);
  part.rig.pass(bubbles_part);
  EXPECT_EQ(state->lines_hidden, 0);
  // The fade starts from 32 and gains 2 a tick: 34 after the first tick, 36 after the second.
  EXPECT_EQ(state->fade_step, 34);
  part.rig.advance(1.0f);
  part.rig.pass(bubbles_part);
  EXPECT_EQ(state->fade_step, 36);
  struct Case {
    int x, y;
    uint32_t colour;
  } lines[] = {
      {0, 79, WHITE},        {158, 79, WHITE},      {160, 79, BACKGROUND}, {639, 79, BACKGROUND},
      {160, 81, BACKGROUND}, {479, 400, BACKGROUND}, {481, 400, WHITE},     {639, 400, WHITE},
      {159, 79, WHITE},      {480, 400, WHITE},  // the vertical lines, drawn last
  };
  for (const auto& c : lines) EXPECT_EQ(part.rig.screen_rgb(c.x, c.y), c.colour) << c.x << ", " << c.y;
  // After 170 finale ticks s = 1: the left line has risen by 400 rows and
  // the right one sunk by 399, each trailed by background.
  for (int tick = 0; tick < 168; ++tick) {
    part.rig.advance(1.0f);
    part.rig.pass(bubbles_part);
  }
  EXPECT_NEAR(state->finale_time, 170.0f, 1e-3);
  EXPECT_NEAR(state->y1, -400.0f, 1e-3);
  EXPECT_NEAR(state->y2, 399.0f, 1e-3);
  // The lines on screen are the pass's update's (finale time 169); the step
  // at the end of the frame moved them on for the next frame.
  const int y2 = int(399.0f * float(std::sin(169.0 * M_PI / 340.0)));
  EXPECT_EQ(y2, 398);
  EXPECT_EQ(part.rig.screen_rgb(480, y2), WHITE);
  EXPECT_EQ(part.rig.screen_rgb(480, y2 - 1), BACKGROUND);
  EXPECT_EQ(part.rig.screen_rgb(159, 479), BACKGROUND);
  EXPECT_EQ(part.rig.screen_rgb(159, 0), WHITE);
  // The picture has converged on the background.
  EXPECT_EQ(part.rig.screen_rgb(300, 200), BACKGROUND);
}

TEST(Bubbles, StartShowsTheBand) {
  Loaded part;
  ASSERT_EQ(part.result, 1);
  // Start paints columns 161 to 639 of rows 0 to 79. The fill shows where it stops: column 160 and
  // row 80 keep it.
  part.rig.fill_screen(pixel_rgb(1, 1, 1));
  bubbles_part.start(&part.rig.context);
  EXPECT_EQ(part.rig.screen_rgb(161, 0), BACKGROUND);
  EXPECT_EQ(part.rig.screen_rgb(639, 79), BACKGROUND);
  EXPECT_EQ(part.rig.screen_rgb(160, 0), pixel_rgb(1, 1, 1));
  EXPECT_EQ(part.rig.screen_rgb(200, 80), pixel_rgb(1, 1, 1));
}

TEST(Bubbles, LoadFailuresReportThePicture) {
  // A picture one row short is reported in the same words as one without an RGBA record; only the
  // missing file has its own message.
  expect_load_failures(bubbles_part, write_data, {
      {"picture missing", [] { std::filesystem::remove("data/p1pic/bubbla.vio"); },
       "Unable to load data/p1pic/bubbla.vio\n"},
      {"picture without rgba", [] { write_picture("data/p1pic/bubbla.vio", index_picture(320, 480, {})); },
       "Unable to locate 32-bit RGBA record in data/p1pic/bubbla.vio\n"},
      {"picture 320 x 479", [] { write_picture("data/p1pic/bubbla.vio", solid_picture(320, 479, 0)); },
       "Unable to locate 32-bit RGBA record in data/p1pic/bubbla.vio\n"},
  });
}

TEST(Bubbles, UnloadReleasesEverything) {
  expect_unload_releases_everything(bubbles_part, write_data);
}

TEST(Bubbles, NameString) { EXPECT_STREQ(bubbles_part.name, "Picture by Dravet!"); }

}  // namespace
