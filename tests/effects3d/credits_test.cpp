// The credits part: load failures, the panels, the clocks and the spin's
// hold, the background's blocks and phases, and the credit pictures' cue
// sequence, brightening, transparency and clipping.
#include "effects3d/credits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "display/output_driver.h"
#include "effects2d/light_table.h"
#include "engine/key_track.h"
#include "services/alloc.h"
#include "tests/effects3d/fx3d_data.h"
#include "tests/support/part_rig.h"

namespace {

// start never resets these; each test begins from a fresh program's values.
void fresh_state() {
  CreditsState* s = credits_state();
  s->picture_index = -1;
  s->picture_level = 63.0f;
  s->light = 0.0f;
  s->spin_time = 0.0f;
  s->sway_angle = 0.0f;
  s->start_clock = -1.0f;
  s->last_clock = 0.0f;
  s->refresh_phase = 0;
}

struct Loaded {
  ScratchDir data;
  PartRig rig;
  LoadResult load{};
  explicit Loaded(const std::function<void()>& adjust = nullptr) {
    write_credits_data();
    if (adjust) adjust();
    fresh_state();
    load = load_captured(credits_part, &rig.context);
  }
  ~Loaded() {
    if (load.result == 1) {
      credits_part.unload(&rig.context);
      credits_release_panels();
    }
  }
  CreditsState* state() const { return credits_state(); }
};

TEST(Credits, LoadFailuresPrintTheirMessageAndKeepNothing) {
  const VioImage rgba_only = solid_picture(20, 10, 0x123456);
  struct Case {
    const char* what;
    std::function<void()> adjust;
    const char* message;
  } cases[] = {
      {"first credit missing", [] { std::filesystem::remove("data/credits/images/team.vio"); },
       "Unable to load data/credits/images/team.vio\n"},
      {"sixth credit missing", [] { std::filesystem::remove("data/credits/images/ulvan.vio"); },
       "Unable to load data/credits/images/ulvan.vio\n"},
      {"credit without index plane", [&] { write_picture("data/credits/images/music.vio", rgba_only); },
       "Unable to load data/credits/images/music.vio\n"},
      {"border missing", [] { std::filesystem::remove("data/credits/ulvan_bo.vio"); }, "Unable to load ulvan_bo.vio\n"},
      {"border one row short", [] { write_picture("data/credits/ulvan_bo.vio", solid_picture(640, 79, 1)); },
       "Unable to load ulvan_bo.vio\n"},
      {"texture missing", [] { std::filesystem::remove("data/credits/images/lila.vio"); }, "Unable to load lila.vio\n"},
      {"texture without rgba", [] { write_picture("data/credits/images/lila.vio", index_picture(256, 256, {})); },
       "Unable to locate 32-bit RGBA record in picture\n"},
      {"texture one row short", [] { write_picture("data/credits/images/lila.vio", solid_picture(256, 255, 1)); },
       "Unable to locate 32-bit RGBA record in picture\n"},
  };
  for (const Case& c : cases) {
    const int32_t blocks = mem_live_blocks();
    Loaded loaded(c.adjust);
    EXPECT_EQ(loaded.load.result, 0) << c.what;
    EXPECT_EQ(loaded.load.output, c.message) << c.what;
    EXPECT_EQ(mem_live_blocks(), blocks) << c.what << ": what load took is released";
    EXPECT_EQ(credits_top_panel(), nullptr) << c.what;
  }
}

TEST(Credits, BufferAndTableFailures) {
  expect_resource_failures(credits_part, [] {
    write_credits_data();
    fresh_state();
  }, {
      {1, SIZE_MAX, "Unable to open buffer...\n"},
      {2, SIZE_MAX, ""},
      {3, SIZE_MAX, ""},
      {0, 65535, "Unable to allocate memory!\n"},  // the sine tables are the first 64 KB blocks
  });
}

TEST(Credits, PanelsHoldTheBorderAndItsHalfTurn) {
  Loaded loaded([] { write_picture("data/credits/ulvan_bo.vio", counting_picture(640, 80)); });
  ASSERT_EQ(loaded.load.result, 1) << loaded.load.output;
  const PixelBuffer* top = credits_top_panel();
  const PixelBuffer* bottom = credits_bottom_panel();
  ASSERT_NE(top, nullptr);
  ASSERT_NE(bottom, nullptr);
  ASSERT_EQ(top->width, 640);
  ASSERT_EQ(top->height, 80);
  for (int y : {0, 1, 40, 79})
    for (int x : {0, 1, 320, 639}) {
      EXPECT_EQ(top->pixels[y * 640 + x], uint32_t(y * 640 + x));
      EXPECT_EQ(bottom->pixels[y * 640 + x], uint32_t((79 - y) * 640 + 639 - x));
    }
}

TEST(Credits, FirstUpdateTakesTheWholeTimeSinceTheTimerStarted) {
  Loaded loaded;
  ASSERT_EQ(loaded.load.result, 1) << loaded.load.output;
  loaded.rig.set_clock(1000.0f);
  credits_part.update(&loaded.rig.context);
  EXPECT_EQ(loaded.state()->start_clock, 1000.0f);
  EXPECT_EQ(loaded.state()->light, 32.0f);
  EXPECT_LT(loaded.state()->picture_level, 0.0f);
  // The level keeps falling only while it is above 0.
  const float level = loaded.state()->picture_level;
  loaded.rig.advance(10.0f);
  credits_part.update(&loaded.rig.context);
  EXPECT_EQ(loaded.state()->picture_level, level);
}

TEST(Credits, SpinLoopsOnceAndThenHoldsItsLastKey) {
  Loaded loaded;
  ASSERT_EQ(loaded.load.result, 1) << loaded.load.output;
  CreditsState* s = loaded.state();
  struct Case {
    float elapsed;
    float spin_time;
  } cases[] = {{0, 0}, {1000, 60}, {1500, 0}, {2500, 60}, {3000, 90}, {3100, 96}};
  for (const Case& c : cases) {
    s->start_clock = 500.0f;
    loaded.rig.set_clock(500.0f + c.elapsed);
    credits_part.update(&loaded.rig.context);
    EXPECT_NEAR(s->spin_time, c.spin_time, 1e-3) << c.elapsed;
  }
  // Past 90 the last key holds, and it repeats the first.
  track_evaluate(s->spin, 96.0f);
  EXPECT_EQ(s->spin->values[0], 0.0f);
  EXPECT_EQ(s->spin->values[1], 0.0f);
  EXPECT_EQ(s->spin->values[2], 1024.0f);
  // The ring makes the key at 90 the neighbour before the first segment: with
  // its time scale of -1/8 the curve leaves the key at 0 rising (to about
  // 1014.9 at time 1), where an open track would fall to about 921.6.
  track_evaluate(s->spin, 1.0f);
  EXPECT_NEAR(s->spin->values[2], 1014.912f, 0.01f);
}

// One frame at phase 0 into a view prefilled with colour: the background
// writes only even rows, so the odd rows show what the picture did.
void frame_over(Loaded& loaded, uint32_t colour) {
  CreditsState* s = loaded.state();
  credits_part.start(&loaded.rig.context);
  uint32_t* pixels = s->view->pixels;
  for (int i = 0; i < 320 * 160; ++i) pixels[i] = colour;
  credits_part.frame(&loaded.rig.context);
}

// The columns of view row y whose pixel is no longer colour.
std::vector<int> changed_columns(const Loaded& loaded, int y, uint32_t colour) {
  std::vector<int> columns;
  for (int x = 0; x < 320; ++x)
    if (loaded.state()->view->pixels[y * 320 + x] != colour) columns.push_back(x);
  return columns;
}

// Credit pictures 0..5 of widths 20, 30, ..., 70, all ink, and a state in
// which a picture is drawn without sway.
Loaded* plain_credits() {
  return new Loaded([] {
    const char* names[6] = {"team", "coding", "graphics", "music", "velmora", "ulvan"};
    for (int i = 0; i < 6; ++i)
      write_picture(std::string("data/credits/images/") + names[i] + ".vio", index_picture(20 + 10 * i, 10, {}));
  });
}

void steady(Loaded& loaded) {
  CreditsState* s = loaded.state();
  s->light = 32.0f;
  s->sway_angle = 0.0f;
}

TEST(Credits, EachCueShowsTheNextPictureAndTheSixthNothing) {
  std::unique_ptr<Loaded> loaded(plain_credits());
  ASSERT_EQ(loaded->load.result, 1) << loaded->load.output;
  const uint32_t grey = rgb_of(100, 100, 100);
  for (int cue = 1; cue <= 7; ++cue) {
    credits_part.event(&loaded->rig.context, 1);
    steady(*loaded);
    EXPECT_EQ(loaded->state()->picture_index, cue - 1);
    EXPECT_EQ(loaded->state()->picture_level, 63.0f);
    frame_over(*loaded, grey);
    const std::vector<int> columns = changed_columns(*loaded, 55, grey);
    if (cue <= 5) {
      const int width = 20 + 10 * (cue - 1);
      ASSERT_EQ(int(columns.size()), width) << "cue " << cue;
      EXPECT_EQ(columns.front(), 160 - width / 2);
      EXPECT_EQ(loaded->state()->view->pixels[55 * 320 + columns.front()],
                light_pixel(loaded->state()->light_table, 63, grey));
      // Rows 53..62 hold the picture, nothing above or below it.
      EXPECT_FALSE(changed_columns(*loaded, 53, grey).empty());
      EXPECT_TRUE(changed_columns(*loaded, 51, grey).empty());
      EXPECT_TRUE(changed_columns(*loaded, 63, grey).empty());
    } else {
      EXPECT_TRUE(columns.empty()) << "cue " << cue << " draws nothing";
    }
  }
  // Other cue numbers change nothing.
  const int32_t index = loaded->state()->picture_index;
  credits_part.event(&loaded->rig.context, 2);
  credits_part.event(&loaded->rig.context, 0);
  EXPECT_EQ(loaded->state()->picture_index, index);
}

TEST(Credits, PictureLevelAndLightDecideWhetherItIsDrawn) {
  struct Case {
    float level;
    float light;
    bool drawn;
  } cases[] = {{63, 32, true}, {33, 32, true}, {32, 32, false}, {20, 32, false}, {63, 31, false}, {63, 31.5f, true}};
  for (const Case& c : cases) {
    std::unique_ptr<Loaded> loaded(plain_credits());
    ASSERT_EQ(loaded->load.result, 1);
    credits_part.event(&loaded->rig.context, 1);
    steady(*loaded);
    loaded->state()->picture_level = c.level;
    loaded->state()->light = c.light;
    const uint32_t grey = rgb_of(100, 100, 100);
    frame_over(*loaded, grey);
    EXPECT_EQ(!changed_columns(*loaded, 55, grey).empty(), c.drawn) << c.level << " " << c.light;
  }
}

TEST(Credits, TransparentIndexLeavesTheBackgroundAndTheFourthByteStays) {
  std::unique_ptr<Loaded> loaded(new Loaded([] {
    std::vector<uint8_t> indices(40 * 10);
    for (int i = 0; i < 40 * 10; ++i) indices[i] = uint8_t((i % 40) % 3);  // 0, 1, 2, 0, ...
    write_picture("data/credits/images/team.vio", index_picture(40, 10, indices));
  }));
  ASSERT_EQ(loaded->load.result, 1);
  credits_part.event(&loaded->rig.context, 1);
  steady(*loaded);
  loaded->state()->picture_level = 40.0f;
  const uint32_t colour = 0x7F406080u;
  frame_over(*loaded, colour);
  const uint32_t bright = light_pixel(loaded->state()->light_table, 40, colour);
  ASSERT_EQ(bright >> 24, 0x7Fu);
  for (int x = 0; x < 40; ++x)
    EXPECT_EQ(loaded->state()->view->pixels[55 * 320 + 140 + x], x % 3 == 1 ? colour : bright) << x;
}

TEST(Credits, PicturesAreClippedAtTheSidesAndTheBottom) {
  struct Case {
    int width, height;
    float sway;  // angle: 128 ticks give the full +64 offset
    int first, last;
    bool bottom_row;
  } cases[] = {
      {400, 10, 0.0f, 0, 319, false},                      // wider than the view
      {200, 10, float(M_PI / 2), 124, 319, false},         // swayed 64 right: 124..387, cut at 319
      {200, 10, float(-M_PI / 2), 0, 195, false},          // swayed 64 left: -4..195
      {50, 300, 0.0f, 135, 184, true},                     // taller than 107 rows
  };
  for (const Case& c : cases) {
    std::unique_ptr<Loaded> loaded(new Loaded([&] {
      write_picture("data/credits/images/team.vio", index_picture(c.width, c.height, {}));
    }));
    ASSERT_EQ(loaded->load.result, 1);
    credits_part.event(&loaded->rig.context, 1);
    steady(*loaded);
    loaded->state()->sway_angle = c.sway;
    const uint32_t grey = rgb_of(90, 90, 90);
    frame_over(*loaded, grey);
    const std::vector<int> columns = changed_columns(*loaded, 55, grey);
    ASSERT_FALSE(columns.empty()) << c.width;
    EXPECT_EQ(columns.front(), c.first) << c.width;
    EXPECT_EQ(columns.back(), c.last) << c.width;
    EXPECT_EQ(!changed_columns(*loaded, 159, grey).empty(), c.bottom_row) << c.width;
  }
}

TEST(Credits, BackgroundWritesOneSampleOfEachCellPerPhase) {
  Loaded loaded([] { write_picture("data/credits/images/lila.vio", solid_picture(256, 256, 0x11C08040u)); });
  ASSERT_EQ(loaded.load.result, 1);
  CreditsState* s = loaded.state();
  credits_part.start(&loaded.rig.context);
  struct Case {
    int phase, dx, dy;
    float light;
  } cases[] = {{0, 0, 0, 32}, {1, 1, 0, 32}, {2, 1, 1, 0}, {3, 0, 1, 16}};
  const uint32_t marker = 0x01020304u;
  for (const Case& c : cases) {
    for (int i = 0; i < 320 * 160; ++i) s->view->pixels[i] = marker;
    s->refresh_phase = c.phase;
    s->light = c.light;
    s->picture_index = -1;
    credits_part.frame(&loaded.rig.context);
    const uint32_t expected = light_pixel(s->light_table, int(c.light), 0x11C08040u);
    for (int y = 0; y < 160; ++y)
      for (int x = 0; x < 320; ++x) {
        const bool sample = (x & 1) == c.dx && (y & 1) == c.dy;
        ASSERT_EQ(s->view->pixels[y * 320 + x], sample ? expected : marker) << c.phase << " " << x << "," << y;
      }
    EXPECT_EQ(s->refresh_phase, (c.phase + 1) % 4);
  }
  // Light row 0 is the table's base, 16 in every channel.
  EXPECT_EQ(light_pixel(s->light_table, 0, 0x11C08040u), 0x11101010u);
}

TEST(Credits, BackgroundCornerSamplesFollowTheViewDirections) {
  // Texel (u, v) holds u | v << 8, so a sample names the texel it came from.
  Loaded loaded([] {
    write_picture("data/credits/images/lila.vio", rgba_picture(256, 256, [](int x, int y) {
      return uint32_t(x | (y << 8) | (0x20 << 16));
    }));
  });
  ASSERT_EQ(loaded.load.result, 1);
  CreditsState* s = loaded.state();
  credits_part.start(&loaded.rig.context);
  s->light = 32.0f;
  s->spin_time = 0.0f;  // the key at 0: angles (0, 0, 1024)
  credits_part.frame(&loaded.rig.context);
  // At spin time 0 the angles are (0, 0, 1024): M has the rows
  // (cos c, -sin c, 0), (sin c, cos c, 0), (0, 0, 1).
  const double c = std::cos(1024 * 2 * M_PI / 16384), sn = std::sin(1024 * 2 * M_PI / 16384);
  const double p0[3] = {c * -80 - sn * -40, sn * -80 + c * -40, 128};
  const double k = 3.0 * 256.0 / (2.0 * M_PI);
  const int u = (int(k * std::atan2(p0[2], p0[1]) * 256) >> 8) & 255;
  const int v = (int(k * std::atan2(p0[2], p0[0]) * 256) >> 8) & 255;
  EXPECT_EQ(s->view->pixels[0] & 0xFFFF, uint32_t(u | (v << 8)));
}

TEST(Credits, FrameShowsViewDoubledAndBothPanels) {
  Loaded loaded([] { write_picture("data/credits/ulvan_bo.vio", counting_picture(640, 80)); });
  ASSERT_EQ(loaded.load.result, 1);
  loaded.rig.fill_screen(0x00ABCDEF);
  credits_part.start(&loaded.rig.context);
  credits_part.frame(&loaded.rig.context);
  EXPECT_EQ(loaded.rig.screen(5, 0), 5u);
  EXPECT_EQ(loaded.rig.screen(7, 79), uint32_t(79 * 640 + 7));
  EXPECT_EQ(loaded.rig.screen_rgb(3, 400), 0x00ABCDEFu) << "row 400 is left as it was";
  EXPECT_EQ(loaded.rig.screen(5, 401), uint32_t(79 * 640 + 634));
  // Phase 0 wrote the top-left pixel of each doubled cell: the view as it
  // was before this frame drew (black at load).
  EXPECT_EQ(loaded.rig.screen_rgb(0, 80), 0u);
  EXPECT_EQ(loaded.rig.screen_rgb(1, 80), 0x00ABCDEFu);
}

}  // namespace

namespace {

// A make-current cue ahead of the start cue runs frames before any start.
TEST(Credits, FrameBeforeStartDrawsTheBackground) {
  Loaded loaded([] { write_picture("data/credits/images/lila.vio", solid_picture(256, 256, 0x00336699)); });
  ASSERT_EQ(loaded.load.result, 1);
  loaded.state()->light = 32.0f;
  EXPECT_EQ(credits_part.frame(&loaded.rig.context), 1);
  EXPECT_EQ(loaded.state()->view->pixels[0], 0x00336699u);
}

}  // namespace
