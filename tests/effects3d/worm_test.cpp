// The spline worm: load failures, the key file's tracks, the floor's shades
// and the recoloured horizon, the first update, a single-key pose, the cone
// ends and the drawn tube.
#include "effects3d/worm.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "display/output_driver.h"
#include "effects2d/light_table.h"
#include "engine/key_track.h"
#include "services/alloc.h"
#include "services/picture.h"
#include "tests/effects3d/fx3d_data.h"
#include "tests/support/part_rig.h"

namespace {

constexpr int W = WORM_WIDTH;
constexpr int H = WORM_HEIGHT;

void fresh_state() {
  WormState* s = worm_state();
  s->spine_time = 0.0f;
  s->last_clock = -1.0f;
  s->refresh_phase = 0;
}

struct Loaded {
  ScratchDir data;
  PartRig rig;
  LoadResult load{};
  explicit Loaded(const std::function<void()>& adjust = nullptr) {
    write_worm_data();
    if (adjust) adjust();
    fresh_state();
    load = load_captured(worm_part, &rig.context);
  }
  ~Loaded() {
    if (load.result == 1) worm_part.unload(&rig.context);
  }
  WormState* state() const { return worm_state(); }
  std::vector<uint32_t> view() const {
    return std::vector<uint32_t>(state()->view->pixels, state()->view->pixels + W * H);
  }
};

TEST(Worm, LoadFailuresPrintTheirMessageAndKeepNothing) {
  expect_load_failures(worm_part, [] {
    write_worm_data();
    fresh_state();
  }, {
      {"horizon missing", [] { std::filesystem::remove("data/mask/bghora.vio"); }, "Unable to load background!!\n"},
      {"horizon without rgba", [] { write_picture("data/mask/bghora.vio", index_picture(320, 90, {})); },
       "Unable to load background!!\n"},
      {"horizon shorter than its 89 rows", [] { write_picture("data/mask/bghora.vio", solid_picture(320, 88, 1)); },
       "Unable to load background!!\n"},
      {"key file missing", [] { std::filesystem::remove("data/mask/keylist.dat"); }, "Unable to load: keylist.dat\n"},
  });
}

TEST(Worm, BufferAndDepthFailures) {
  expect_resource_failures(worm_part, [] {
    write_worm_data();
    fresh_state();
  }, {
      {1, SIZE_MAX, "Unable to open buffer...\n"},
      {0, 16383, ""},  // the light table (the sine table's rebuild fails quietly too)
      {0, 204799, "Unable to create zbuffer\n"},
  });
}

TEST(Worm, KeyFileFillsTheNineTracks) {
  Loaded loaded([] {
    std::string text = "2\n";
    for (int i = 0; i < 2; ++i)
      for (int t = 0; t < 9; ++t)
        text += std::to_string(i + 1) + " " + std::to_string(t) + " " + std::to_string(10 * i + t) + ".5\n";
    write_text("data/mask/keylist.dat", text);
  });
  ASSERT_EQ(loaded.load.result, 1) << loaded.load.output;
  WormState* s = loaded.state();
  EXPECT_EQ(s->key_count, 2);
  for (int t = 0; t < WORM_CONTROL_POINTS; ++t) {
    KeyTrack* track = s->control[t];
    ASSERT_EQ(track->key_count, 2);
    const TrackKey* key1 = track->first->next;
    EXPECT_EQ(key1->time, 1.0f);
    EXPECT_EQ(key1->values[0], -10.0f);
    EXPECT_EQ(key1->values[1], -5.0f * float(t));
    EXPECT_EQ(key1->values[2], 5.0f * (10.0f + float(t) + 0.5f));
    EXPECT_EQ(track->first->values[0], -5.0f);
  }
}

TEST(Worm, FloorShadesRiseFromBlackToSixtyOne) {
  for (int row = 0; row < 5; ++row) EXPECT_EQ(worm_floor_shade(row), 0) << row;
  EXPECT_EQ(worm_floor_shade(5), 1);
  EXPECT_EQ(worm_floor_shade(79), 61);
  for (int row = 1; row < 80; ++row) {
    EXPECT_GE(worm_floor_shade(row), worm_floor_shade(row - 1)) << row;
    EXPECT_LE(worm_floor_shade(row), 61) << row;
  }
}

TEST(Worm, BackgroundIsTheRecolouredHorizonOverTheFloor) {
  Loaded loaded([] { write_picture("data/mask/bghora.vio", solid_picture(320, 90, 0x5A808080u)); });
  ASSERT_EQ(loaded.load.result, 1) << loaded.load.output;
  const WormState* s = loaded.state();
  const LightTable* t = s->light_table;
  const uint32_t grey = 0x5A808080u;
  struct Case {
    int row;
    uint32_t expected;
  } cases[] = {
      {0, light_pixel(t, 8, grey)},   {1, light_pixel(t, 8, grey)},  {46, light_pixel(t, 31, grey)},
      {47, light_pixel(t, 31, grey)}, {48, grey},                     {80, grey},
      {81, light_pixel(t, 28, grey)}, {87, light_pixel(t, 4, grey)},
  };
  for (const Case& c : cases) EXPECT_EQ(s->background[c.row * W + 100], c.expected) << c.row;
  // Row 88 is the floor's ninth row; its horizon row was faded to black and
  // is not copied.
  const uint32_t floor_pixel = s->background[88 * W + 100] & 0xFFFFFF;
  EXPECT_TRUE(floor_pixel == light_pixel(t, worm_floor_shade(8), 0x00208020) ||
              floor_pixel == light_pixel(t, worm_floor_shade(8), 0x00208040));
  EXPECT_EQ(s->horizon->rgba[88 * W], light_pixel(t, 0, grey)) << "faded to black in the picture itself";
  // The nearest row is light, and the two floor colours alternate across it.
  const uint32_t a = light_pixel(t, 61, 0x00208020), b = light_pixel(t, 61, 0x00208040);
  int changes = 0;
  for (int x = 0; x < W; ++x) {
    const uint32_t p = s->background[159 * W + x];
    ASSERT_TRUE(p == a || p == b) << x;
    if (x > 0 && p != s->background[159 * W + x - 1]) ++changes;
  }
  EXPECT_GT(changes, 0);
  EXPECT_EQ(light_pixel(t, 63, 0x00000000), uint32_t(186 | (186 << 8) | (186 << 16))) << "top 192";
}

TEST(Worm, FirstUpdateOnlyRecordsTheClock) {
  Loaded loaded;
  ASSERT_EQ(loaded.load.result, 1);
  loaded.rig.set_clock(300.0f);
  worm_part.update(&loaded.rig.context);
  EXPECT_EQ(loaded.state()->spine_time, 0.0f);
  EXPECT_EQ(loaded.state()->last_clock, 300.0f);
  loaded.rig.advance(10.0f);
  worm_part.update(&loaded.rig.context);
  EXPECT_FLOAT_EQ(loaded.state()->spine_time, 0.07f);
}

TEST(Worm, FrameDrawsTheTubeOverTheBackgroundAndCyclesThePhase) {
  Loaded loaded;
  ASSERT_EQ(loaded.load.result, 1);
  worm_part.start(&loaded.rig.context);
  loaded.state()->spine_time = 3.0f;
  EXPECT_EQ(worm_part.frame(&loaded.rig.context), 1);
  const std::vector<uint32_t> view = loaded.view();
  int worm = 0;
  for (int i = 0; i < W * H; ++i) worm += view[i] != loaded.state()->background[i];
  EXPECT_GT(worm, 1000) << "the tube covers part of the view";
  EXPECT_EQ(loaded.state()->refresh_phase, 1);
  // Spine key k holds control track k's values at the spine time.
  const TrackKey* key = loaded.state()->spine->first;
  for (int k = 0; k < 4; ++k) key = key->next;
  track_evaluate(loaded.state()->control[4], 3.0f);
  EXPECT_EQ(key->values[1], loaded.state()->control[4]->values[1]);
  EXPECT_EQ(key->time, 40.0f);
}

TEST(Worm, SingleKeyFileHoldsOnePose) {
  struct Case {
    int keys;
    bool moves;
  } cases[] = {{1, false}, {16, true}};
  for (const Case& c : cases) {
    Loaded loaded([&] { write_text("data/mask/keylist.dat", worm_key_text(c.keys)); });
    ASSERT_EQ(loaded.load.result, 1);
    worm_part.start(&loaded.rig.context);
    worm_part.frame(&loaded.rig.context);
    const std::vector<uint32_t> first = loaded.view();
    loaded.state()->spine_time = 1.5f;
    worm_part.frame(&loaded.rig.context);
    EXPECT_EQ(loaded.view() != first, c.moves) << c.keys << " keys";
  }
}

TEST(Worm, ConeEndsDegenerateToTriangles) {
  // The head segment's old ring is one point: V2 = V3, the quad's normal
  // vanishes and its cosines are undefined; it takes light row 0.
  const Vec3 apex = {0, 0, -50};
  EXPECT_EQ(worm_quad_level({8, 0, -40}, apex, apex), 0);
  // The tail's new ring is one point: V1 = V4, but V1, V2, V3 still span a
  // face, lit by the two lights. Here n = (0, 1, 1): A gives trunc(63 * 0.707)
  // = 44, B nothing.
  EXPECT_EQ(worm_quad_level({0, 0, 0}, {0, 1, -1}, {1, 0, 0}), 44);
  // n = (0, -1, 1) points at B (63) and away from A: its term is cut to -44
  // before it is added, giving 19.
  EXPECT_EQ(worm_quad_level({0, 0, 0}, {0, 1, 1}, {1, 0, 0}), 19);
  // Facing away from both, the level stays at 0.
  EXPECT_EQ(worm_quad_level({0, 0, 0}, {0, -1, 1}, {1, 0, 0}), 0);
}

}  // namespace
