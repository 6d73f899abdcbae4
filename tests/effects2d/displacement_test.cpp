// The displacement part: polar and wave tables, the modes' offsets and their
// wraps, the cues, the reveal and the wipe, the lines, and load failures.
#include "effects2d/displacement.h"

#include <gtest/gtest.h>

#include <cmath>

#include "display/output_driver.h"
#include "services/alloc.h"
#include "tests/support/part_rig.h"

namespace {

constexpr uint32_t BACKGROUND = pixel_rgb(0x18, 0x10, 0x40);
constexpr uint32_t WHITE = pixel_rgb(0xFF, 0xFF, 0xFF);

// Red and green of the first texture hold a texel's column and row; the second has the two
// swapped, and blue tells the textures apart. A pixel's colour therefore names the texel it was
// read from.
uint32_t texture_one(int x, int y) { return pixel_rgb(x, y, 1); }
uint32_t texture_two(int x, int y) { return pixel_rgb(y, x, 2); }

void write_data() {
  write_picture("data/mucker/muck_t1.vio", rgba_picture(256, 256, texture_one));
  write_picture("data/mucker/muck_t2.vio", rgba_picture(256, 256, texture_two));
}

struct Loaded {
  ScratchDir data;
  PartRig rig;
  int result = 0;
  Loaded() {
    write_data();
    displacement_state()->previous_clock = -1.0f;
    result = displacement_part.load(&rig.context);
  }
  ~Loaded() {
    if (result == 1) displacement_part.unload(&rig.context);
  }
  DisplacementState* state() const { return displacement_state(); }
  // Grid offsets x', y' from the centre, -80 .. 79.
  int radius(int x, int y) const { return state()->radius[(y + 80) * 160 + x + 80]; }
  int angle(int x, int y) const { return state()->angle[(y + 80) * 160 + x + 80]; }
  uint32_t view(int x, int y) const { return state()->view->pixels[y * DISPLACEMENT_VIEW + x]; }
  // One update of d ticks from a known clock.
  void update(float d) {
    // Both clocks are set, so the update sees d ticks whatever earlier calls left behind.
    state()->previous_clock = 100.0f;
    rig.context.frame_clock = 100.0f + d;
    displacement_part.update(&rig.context);
  }
};

TEST(Displacement, PolarTablesPointDownAtZeroAndUpAt128) {
  Loaded part;
  ASSERT_EQ(part.result, 1);
  // A full turn is 256 steps, with 0 below the centre and 64 to the right. Fractions are cut: the
  // corner's distance is 113.1 and the last cell's 111.7. The left half reads as 255 less the
  // mirrored angle, so the left point has 255 - 64 = 191 and not 192, and the corner 255 - 96 =
  // 159. At offsets 3, 4 the angle is 36.9 degrees, or 26.2 steps.
  struct Case {
    const char* where;
    int x, y, radius, angle;
  } cases[] = {
      {"centre", 0, 0, 0, 64},   {"below", 0, 10, 10, 0},  {"above", 0, -10, 10, 128},
      {"right", 10, 0, 10, 64},  {"left", -10, 0, 10, 191}, {"corner", -80, -80, 113, 159},
      {"3-4-5", 3, 4, 5, 26},    {"last", 79, 79, 111, 32},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(part.radius(c.x, c.y), c.radius) << c.where;
    EXPECT_EQ(part.angle(c.x, c.y), c.angle) << c.where;
  }
  for (int y = -80; y < 80; ++y)
    for (int x = -80; x < 80; ++x) {
      const int a = part.angle(x, y);
      if (x < 0)
        ASSERT_TRUE(a >= 127 && a <= 255) << x << ", " << y;
      else
        ASSERT_TRUE(a >= 0 && a <= 128) << x << ", " << y;
    }
}

TEST(Displacement, WaveTables) {
  Loaded part;
  ASSERT_EQ(part.result, 1);
  struct Case {
    int table, index, value;
  } cases[] = {
      {1, 0, 0},   {1, 16, 12},  {1, 64, 32},   {2, 0, 16},   {2, 64, 272},  {2, 200, -239},
      {3, 32, 32}, {4, 64, 144}, {4, 200, -111}, {5, 16, 64}, {6, 0, 256},   {6, 128, -256},
      {7, 0, 64},  {7, 88, -42}, {8, 88, -4},    {8, 200, 4},
  };
  for (const Case& c : cases) EXPECT_EQ(displacement_wave(c.table)[c.index], c.value) << "W" << c.table << "[" << c.index << "]";
  // The column terms stay small enough that every texel lies in its row.
  for (int i = 0; i < DISPLACEMENT_WAVE; ++i) {
    // Mode 0 adds W1 to the radius without wrapping the column. The radius is at most 113, so with
    // W1 at 32 the column reaches 145, well inside a row of 256; a W5 value of 64 would give 177.
    ASSERT_TRUE(displacement_wave(1)[i] >= 0 && displacement_wave(1)[i] <= 32);
    ASSERT_TRUE(displacement_wave(3)[i] >= 0 && displacement_wave(3)[i] <= 32);
    ASSERT_TRUE(displacement_wave(5)[i] >= 0 && displacement_wave(5)[i] <= 64);
  }
}

TEST(Displacement, OffsetsWrapPerMode) {
  // Past an end, an offset is set to the opposite end and the overshoot is dropped: 256.2 becomes
  // 0, not 0.2. In mode 0 a gains 0.25 and b 0.5 a tick; in mode 2 a gains 0.5 and b loses 0.5; in
  // mode 1 a loses 0.75.
  struct Case {
    int mode;
    float a, b, d, a_after, b_after;
  } cases[] = {
      {0, 255.95f, 10.0f, 1.0f, 0.0f, 10.5f},    // 256.2 becomes 0
      {0, -0.35f, 10.0f, 1.0f, 255.0f, 10.5f},   // -0.1 becomes 255
      {0, 255.75f, 255.5f, 1.0f, 256.0f, 256.0f},  // 256 itself stays
      {0, 10.0f, 256.0f, 1.0f, 10.25f, 0.0f},
      {2, 255.6f, 0.2f, 1.0f, 0.0f, 255.0f},     // above 255 and below 0
      {2, 10.0f, 20.0f, 2.0f, 11.0f, 19.0f},
      {1, 0.5f, 10.0f, 1.0f, 255.0f, 11.0f},     // W8[0] / 2 + 1
  };
  Loaded part;
  ASSERT_EQ(part.result, 1);
  for (const Case& c : cases) {
    DisplacementMode& m = part.state()->modes[c.mode];
    part.state()->mode = c.mode;
    m.a = c.a;
    m.b = c.b;
    // With c at 0 the mode 1 case looks up entry 0 of W8, which fixes its step of b.
    m.c = 0.0f;
    part.update(c.d);
    EXPECT_FLOAT_EQ(m.a, c.a_after) << "mode " << c.mode << " a " << c.a;
    EXPECT_FLOAT_EQ(m.b, c.b_after) << "mode " << c.mode << " b " << c.b;
  }
}

TEST(Displacement, ModeOneWaveIndexStaysInTheTable) {
  Loaded part;
  ASSERT_EQ(part.result, 1);
  DisplacementMode& m = part.state()->modes[1];
  part.state()->mode = 1;
  struct Case {
    float c, d, b_step;
  } cases[] = {
      {200.0f, 3.0f, -2.0f + 3.0f},  // trunc(600) runs on to 88: W8[88] = -4
      {100.0f, 2.0f, 0.0f + 2.0f},   // 200: W8[200] = 4, halved to 2... plus d
      {255.0f, 5.0f, 0.0f},          // 1275 -> 251
  };
  for (const Case& c : cases) {
    m.a = 100.0f;
    m.b = 100.0f;
    m.c = c.c;
    // The product of ticks and c can run past the table, so it is taken modulo 512: 3 x 200 = 600
    // gives 88, and 5 x 255 = 1275 gives 251. The wave value is halved as an integer before the
    // ticks are added, so b moves by -4 / 2 + 3 = 1 in the first case.
    const int index = int(c.d * c.c) % 512;
    part.update(c.d);
    EXPECT_FLOAT_EQ(m.b, 100.0f + float(displacement_wave(8)[index] / 2) + c.d) << c.c << " x " << c.d;
    EXPECT_FLOAT_EQ(m.a, 100.0f - 0.75f * c.d);
  }
  // This looks at what the last case left, whose c of 255 goes over the end, so that case has to
  // stay last.
  EXPECT_FLOAT_EQ(m.c, 0.0f) << "c wraps above 255 like a and b";
}

TEST(Displacement, CuesStepTheModesAndStartTheFadeOnce) {
  Loaded part;
  ASSERT_EQ(part.result, 1);
  DisplacementState* state = part.state();
  const int modes[] = {1, 2, 2, 2};
  for (int expected : modes) {
    displacement_part.event(&part.rig.context, 1);
    EXPECT_EQ(state->mode, expected) << "a further cue 1 stays in mode 2";
  }
  // The counter starts at 3 so that the jump to 440 is visible. The second fade cue must then
  // leave the 441 that one update made of it.
  state->update_counter = 3;
  displacement_part.event(&part.rig.context, 2);
  EXPECT_EQ(state->fade, 1);
  EXPECT_EQ(state->update_counter, 440);
  part.update(1.0f);
  displacement_part.event(&part.rig.context, 2);
  EXPECT_EQ(state->update_counter, 441) << "only the first fade cue sets the counter";
  displacement_part.event(&part.rig.context, 3);
  EXPECT_EQ(state->mode, 2);
  // Every mode draws without leaving its tables.
  for (int frame = 0; frame < 8; ++frame) displacement_part.frame(&part.rig.context);
}

TEST(Displacement, RevealClimbsTwoRowsPerTickFromNothing) {
  Loaded part;
  ASSERT_EQ(part.result, 1);
  DisplacementState* state = part.state();
  // Before the first reveal step mode 0 draws no rows.
  for (int phase = 0; phase < 4; ++phase) displacement_part.frame(&part.rig.context);
  // Four frames cover the four phases, and the odd strides 7 and 5 land on even and odd rows and
  // columns, so each position in a 2 x 2 cell is looked at.
  for (int y = 0; y < 320; y += 7)
    for (int x = 0; x < 320; x += 5) ASSERT_EQ(part.view(x, y), BACKGROUND) << x << ", " << y;
  std::vector<int> rows;
  // The row starts at -80, so tick n leaves it at -78 + 2n. At 74 the end is 6 away and the row
  // steps on to 76; there it is 4 away, and the next tick sets 80.
  for (int tick = 0; tick < 82; ++tick) {
    part.update(1.0f);
    rows.push_back(state->reveal_row);
  }
  EXPECT_EQ(rows[0], -78);
  EXPECT_EQ(rows[10], -58);
  EXPECT_EQ(rows[76], 74);
  EXPECT_EQ(rows[77], 76);
  EXPECT_EQ(rows[78], 80) << "once within 5 of the end it jumps there";
  EXPECT_EQ(rows[81], 80);
  // Reveal row -70: sample rows -80 .. -71, view rows 0 .. 19 (phase 0).
  state->reveal_row = -70;
  state->phase = 0;
  displacement_part.frame(&part.rig.context);
  // Phase 0 writes the even rows, so row 18 is the last of the twenty to get new pixels.
  EXPECT_NE(part.view(0, 18), BACKGROUND);
  EXPECT_EQ(part.view(0, 20), BACKGROUND);
}

TEST(Displacement, ModeZeroSamplesThroughItsTables) {
  Loaded part;
  ASSERT_EQ(part.result, 1);
  DisplacementState* state = part.state();
  state->reveal_row = 80;
  state->phase = 0;
  // The offsets are cut to whole numbers before they index the waves: 3.7 becomes 3 and 5.2
  // becomes 5. An offset of at most 256 plus an angle of at most 255 keeps the W1 index at 511 or
  // below.
  state->modes[0].a = 3.7f;
  state->modes[0].b = 5.2f;
  displacement_part.frame(&part.rig.context);
  const int32_t* w1 = displacement_wave(1);
  const int32_t* w2 = displacement_wave(2);
  for (auto [x, y] : {std::pair{0, 0}, {-80, -80}, {79, 79}, {-30, 45}, {12, -7}}) {
    const int r = part.radius(x, y), t = part.angle(x, y);
    // At the centre r is 0 and t is 64, so u is W1[67] and v is (64 + W2[5]) & 255. The row needs
    // the mask because W2 holds values such as -239 and 272.
    const int u = r + w1[3 + (t & 255)], v = (t + w2[5 + (r >> 1)]) & 255;
    EXPECT_EQ(part.view(2 * (x + 80), 2 * (y + 80)), texture_one(u, v)) << x << ", " << y;
  }
  EXPECT_EQ(part.view(1, 0), BACKGROUND) << "phase 0 writes one pixel of each 2 x 2 cell";
}

TEST(Displacement, WipeSinksAndBlanksFromTheBottom) {
  Loaded part;
  ASSERT_EQ(part.result, 1);
  DisplacementState* state = part.state();
  state->mode = 2;
  displacement_part.event(&part.rig.context, 2);
  part.update(1.0f);
  // The clear row is twice the wipe row's distance from -80: 78 gives 2 x 158 = 316, and -80 gives
  // 0.
  EXPECT_EQ(state->wipe_row, 78);
  EXPECT_EQ(state->clear_row, 316);
  for (int phase = 0; phase < 4; ++phase) displacement_part.frame(&part.rig.context);
  EXPECT_EQ(state->last_clear_row, 316);
  // The example: wipe row -78 ends at -80 and clear row 0.
  state->wipe_row = -78;
  state->clear_row = 200;
  state->last_clear_row = 200;
  part.update(1.0f);
  EXPECT_EQ(state->wipe_row, -80);
  EXPECT_EQ(state->clear_row, 0);
  displacement_part.frame(&part.rig.context);
  // last_clear_row is where the previous frame's blanking began. This frame has to blank from the
  // new clear row up to it, rows 0 to 199, and leave row 200 with its picture.
  for (int y = 0; y < 200; y += 3) ASSERT_EQ(part.view(y, y) & 0xFFFFFFu, BACKGROUND) << y;
  EXPECT_NE(part.view(0, 200), BACKGROUND);
  EXPECT_EQ(state->last_clear_row, 0);
  // A clock jump that would carry the rows past their ends stays on the view.
  state->wipe_row = -60;
  state->clear_row = 30;
  part.update(40.0f);
  displacement_part.frame(&part.rig.context);
}

TEST(Displacement, LinesRestAndSlideApartWhenFading) {
  Loaded part;
  ASSERT_EQ(part.result, 1);
  DisplacementState* state = part.state();
  part.rig.fill_screen(pixel_rgb(1, 1, 1));
  displacement_part.frame(&part.rig.context);
  struct Case {
    int x, y;
    uint32_t colour;
  } at_rest[] = {
      {0, 79, WHITE},      {480, 79, WHITE},     {481, 79, BACKGROUND}, {481, 81, BACKGROUND},
      {0, 81, pixel_rgb(1, 1, 1)}, {158, 400, BACKGROUND}, {159, 400, WHITE}, {639, 400, WHITE},
  };
  for (const auto& c : at_rest) EXPECT_EQ(part.rig.screen_rgb(c.x, c.y), c.colour) << c.x << ", " << c.y;
  // After 128 updates, and until the fade, the lines are left alone.
  state->update_counter = 128;
  part.rig.fill_screen(pixel_rgb(1, 1, 1));
  displacement_part.frame(&part.rig.context);
  EXPECT_EQ(part.rig.screen_rgb(0, 79), pixel_rgb(1, 1, 1));
  displacement_part.event(&part.rig.context, 2);
  std::vector<float> x2;
  // x2 follows 320 sin(pi t / 320) + 161: 161 at the first update, 387.3 at t = 80 and 481 at t =
  // 160, a quarter of the sine's period. From then on it is held at 480, since the sine would
  // bring the lines back.
  for (int tick = 0; tick < 200; ++tick) {
    part.update(1.0f);
    x2.push_back(state->x2);
  }
  EXPECT_FLOAT_EQ(x2[0], 161.0f);
  EXPECT_NEAR(x2[80], 320.0f * std::sin(80.0 * M_PI / 320.0) + 161.0f, 1e-3);
  EXPECT_FLOAT_EQ(x2[160], 481.0f);
  for (int tick = 161; tick < 200; ++tick) ASSERT_FLOAT_EQ(x2[tick], 480.0f) << "the lines stay off";
  EXPECT_FLOAT_EQ(state->x1, -480.0f);
  displacement_part.frame(&part.rig.context);
  EXPECT_EQ(part.rig.screen_rgb(159, 79), WHITE);
  EXPECT_EQ(part.rig.screen_rgb(160, 79), BACKGROUND);
  EXPECT_EQ(part.rig.screen_rgb(479, 400), BACKGROUND);
  EXPECT_EQ(part.rig.screen_rgb(480, 400), WHITE);
}

TEST(Displacement, StartRunsOneUpdateAndFrameShowsThePreviousImage) {
  Loaded part;
  ASSERT_EQ(part.result, 1);
  DisplacementState* state = part.state();
  part.rig.context.frame_clock = 3.0f;
  displacement_part.start(&part.rig.context);
  EXPECT_EQ(state->previous_clock, 3.0f);
  EXPECT_EQ(state->update_counter, 0) << "the first step only records the clock";
  // With the reveal complete the first frame draws pixel (0, 0), and the second puts that colour
  // on the screen at the view's corner, (160, 80).
  state->reveal_row = 80;
  displacement_part.frame(&part.rig.context);
  const uint32_t first = part.view(0, 0);
  EXPECT_EQ(state->pass_counter, 1);
  displacement_part.frame(&part.rig.context);
  EXPECT_EQ(part.rig.screen(160, 80), first);
  EXPECT_EQ(part.rig.screen(160 + 319, 80 + 319), part.view(319, 319));
  // The counter wraps from 255 to 0 like a byte.
  state->pass_counter = 255;
  displacement_part.frame(&part.rig.context);
  EXPECT_EQ(state->pass_counter, 0);
}

TEST(Displacement, LoadFailuresPrintTheirMessages) {
  // A picture that cannot be opened is named in the message; a missing RGBA record and a picture
  // one row short share one text without a name.
  expect_load_failures(displacement_part, write_data, {
      {"first picture missing", [] { std::filesystem::remove("data/mucker/muck_t1.vio"); },
       "Mucker unable to open muck_t1.vio\n"},
      {"second picture missing", [] { std::filesystem::remove("data/mucker/muck_t2.vio"); },
       "Mucker unable to open muck_t2.vio\n"},
      {"first without rgba", [] { write_picture("data/mucker/muck_t1.vio", index_picture(256, 256, {})); },
       "unable to locate 32 bits RGBA record\n"},
      {"second 256 x 255", [] { write_picture("data/mucker/muck_t2.vio", solid_picture(256, 255, 0)); },
       "unable to locate 32 bits RGBA record\n"},
  });
}

TEST(Displacement, UnloadReleasesEverything) {
  expect_unload_releases_everything(displacement_part, write_data);
}

TEST(Displacement, NameString) { EXPECT_STREQ(displacement_part.name, "Displacement wannabe by Tamsk"); }

}  // namespace
