// The environment-mapped objects part: load failures, the reflection, wobble
// and burst tables, the reflection strip read from the previous view, the
// clocks (first update, wobble wrap, burst timing and its quirks) and the
// panels.
#include "effects3d/env_objects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "display/output_driver.h"
#include "engine/mesh.h"
#include "services/alloc.h"
#include "services/picture.h"
#include "tests/effects3d/fx3d_data.h"
#include "tests/support/part_rig.h"

namespace {

constexpr int VW = ENV_VIEW_WIDTH;

// The part plays once: each test begins from a fresh program's values.
void fresh_state() {
  // Only values that move while the part plays are put back; the tables, view and strip in the
  // same state are left to the load. A new value of that kind needs a line here, or one test would
  // affect the next.
  EnvObjectsState* s = env_objects_state();
  s->path_time = 0.0f;
  s->wobble_phase = 0.0f;
  s->angles[0] = s->angles[1] = s->angles[2] = 0;
  s->grow = 0.0f;
  s->burst_amount = 0.0f;
  s->burst_time = 0.0f;
  s->large_on = 1;
  s->large_bursting = 0;
  s->small_on = 0;
  s->small_bursting = 0;
  s->refresh_phase = 0;
  s->last_clock = -1.0f;
}

struct Loaded {
  ScratchDir data;
  PartRig rig;
  LoadResult load{};
  explicit Loaded(const std::function<void()>& adjust = nullptr) {
    write_env_objects_data(MeshDetail::small);
    // Runs between writing the files and loading them, so a test can break or replace a picture
    // before the part reads it. An empty function tests false and is skipped.
    if (adjust) adjust();
    fresh_state();
    load = load_captured(env_objects_part, &rig.context);
  }
  ~Loaded() {
    if (load.result == 1) env_objects_part.unload(&rig.context);
  }
  EnvObjectsState* state() const { return env_objects_state(); }
  // Per unit of dt the tests expect 0.095 more path time, 0.25 more wobble phase, 0.005 more grow
  // and, during a burst, 0.5 more burst time. The rig's clock has to move before the update that
  // measures it.
  void tick(float dt = 1.0f) {
    rig.advance(dt);
    env_objects_part.update(&rig.context);
  }
};

TEST(EnvObjects, LoadFailuresPrintTheirMessageAndKeepNothing) {
  expect_load_failures(env_objects_part, [] {
    write_env_objects_data(MeshDetail::small);
    fresh_state();
  }, {
      {"large object missing", [] { std::filesystem::remove("data/kivra/objects/obj2.v3o"); },
       "error: [OBJECT] - [V3O] Unable to open file.\n"},
      {"small object missing", [] { std::filesystem::remove("data/kivra/objects/obj0.v3o"); },
       "error: [OBJECT] - [V3O] Unable to open file.\n"},
      {"envmap missing", [] { std::filesystem::remove("data/kivra/images/envmap.vio"); },
       "unable to load images/envmap.vio\n"},
      {"envmap without rgba", [] { write_picture("data/kivra/images/envmap.vio", index_picture(256, 256, {})); },
       "unable to locate 32bit RGBA record in envmap.vio\n"},
      {"envmap one row short", [] { write_picture("data/kivra/images/envmap.vio", solid_picture(256, 255, 1)); },
       "unable to locate 32bit RGBA record in envmap.vio\n"},
      {"background missing", [] { std::filesystem::remove("data/kivra/images/bgpic.vio"); },
       "unable to load images/bgpic.vio\n"},
      {"background without rgba", [] { write_picture("data/kivra/images/bgpic.vio", index_picture(320, 120, {})); },
       "unable to locate 32bit RGBA record in bgpic.vio\n"},
      {"background one row short", [] { write_picture("data/kivra/images/bgpic.vio", solid_picture(320, 119, 1)); },
       "unable to locate 32bit RGBA record in bgpic.vio\n"},
  });
}

TEST(EnvObjects, BufferFailures) {
  // view, strip, panel
  expect_resource_failures(env_objects_part, [] {
    write_env_objects_data(MeshDetail::small);
    fresh_state();
  }, {{1, SIZE_MAX, "Unable to create buffer!\n"}, {2, SIZE_MAX, "Unable to create buffer!\n"},
      {3, SIZE_MAX, "Unable to create buffer!\n"}});
}

TEST(EnvObjects, ReflectionRowsWobbleAndBurstTables) {
  Loaded loaded;
  ASSERT_EQ(loaded.load.result, 1) << loaded.load.output;
  const EnvObjectsState* s = loaded.state();
  EXPECT_EQ(s->start_x[0], 0.0f);
  EXPECT_EQ(s->step[0], 1.0f);
  EXPECT_EQ(s->source_row[0], 102);
  // On a view 320 pixels wide this row ends near 129.07 + 320 * 0.1933 = 190.9, so the narrowed
  // row stays centred on column 160.
  EXPECT_NEAR(s->start_x[39], 129.07f, 0.01f);
  EXPECT_NEAR(s->step[39], 0.1933f, 0.0005f);
  EXPECT_EQ(s->source_row[39], 6);
  for (int r = 1; r < ENV_STRIP_HEIGHT; ++r) {
    EXPECT_GT(s->start_x[r], s->start_x[r - 1]) << "rows narrow toward the far end";
    EXPECT_LE(s->source_row[r], s->source_row[r - 1]);
  }
  // The samples fit 4 + 4 cos for x and 4 + 4 sin for y with a period of 64 entries, cut to whole
  // numbers: at 255 the values 7.98 and 3.61 give 7 and 3. The y offset is stored already
  // multiplied by the view width, so it can be added straight to a pixel index.
  struct Wobble {
    int k, x, y;
  } wobbles[] = {{0, 8, 4 * VW}, {16, 4, 8 * VW}, {32, 0, 4 * VW}, {48, 3, 0}, {64, 8, 3 * VW}, {255, 7, 3 * VW}};
  for (const Wobble& w : wobbles) {
    EXPECT_EQ(s->wobble_x[w.k], w.x) << w.k;
    EXPECT_EQ(s->wobble_y[w.k], w.y) << w.k;
  }
  EXPECT_EQ(s->burst[0], 0.0f);
  // The values fit 256 * sin(pi * k / 256): entry 96 is 256 * sin(67.5 degrees) = 236.5, and the
  // half sine peaks in entry 128.
  EXPECT_NEAR(s->burst[96], 236.5f, 0.05f);
  EXPECT_FLOAT_EQ(s->burst[128], 256.0f);
}

TEST(EnvObjects, FirstUpdateOnlyStartsTheClock) {
  Loaded loaded;
  ASSERT_EQ(loaded.load.result, 1);
  loaded.rig.set_clock(500.0f);
  env_objects_part.update(&loaded.rig.context);
  const EnvObjectsState* s = loaded.state();
  EXPECT_EQ(s->last_clock, 500.0f);
  EXPECT_EQ(s->path_time, 0.0f);
  EXPECT_EQ(s->grow, 0.0f);
  EXPECT_EQ(s->angles[1], 0);
  loaded.tick(2.0f);
  EXPECT_FLOAT_EQ(s->path_time, 0.19f);
  EXPECT_FLOAT_EQ(s->wobble_phase, 0.5f);
  EXPECT_EQ(s->angles[0], 12);
  // Angles wrap in 14 bits, so turning back 24 from 0 is stored as 16384 - 24 = 16360.
  EXPECT_EQ(s->angles[1], (-24) & 0x3FFF);
  EXPECT_EQ(s->angles[2], 12);
  EXPECT_FLOAT_EQ(s->grow, 0.01f);
}

// 255.9 is still row 255 of the wobble and stays; the phase wraps to exactly
// 0 once its whole part passes 255.
TEST(EnvObjects, WobblePhaseWrapsOnlyAbove255) {
  Loaded loaded;
  ASSERT_EQ(loaded.load.result, 1);
  EnvObjectsState* s = loaded.state();
  loaded.rig.set_clock(0.0f);
  // Uses up the update that only starts the clock; without it the first case's tick would leave
  // the phase where it was set.
  env_objects_part.update(&loaded.rig.context);
  struct Case {
    float before, after;
  } cases[] = {{255.65f, 255.9f}, {254.75f, 255.0f}, {255.5f, 255.75f}, {255.9f, 0.0f}, {255.75f, 0.0f}};
  // Each tick adds 0.25 to the phase set just before it: 254.75 becomes 255.0 and stays, while
  // 255.75 becomes 256.0 and drops to 0. The 255.9 case reaches 256.15 and also lands on 0, not on
  // the 0.15 left over.
  for (const Case& c : cases) {
    s->wobble_phase = c.before;
    loaded.tick(1.0f);
    EXPECT_FLOAT_EQ(s->wobble_phase, c.after) << c.before;
  }
}

TEST(EnvObjects, BurstLastsNinetySixTimeUnitsOf192Ticks) {
  Loaded loaded;
  ASSERT_EQ(loaded.load.result, 1);
  EnvObjectsState* s = loaded.state();
  loaded.rig.set_clock(0.0f);
  env_objects_part.update(&loaded.rig.context);
  // One tick moves this to 80.595, inside the window that starts the large burst. The grow value
  // below is not 0, so that its reset can be seen.
  s->path_time = 80.5f;
  s->grow = 0.7f;
  loaded.tick();
  ASSERT_EQ(s->large_bursting, 1) << "80 < path time < 85 starts the large burst";
  EXPECT_EQ(s->small_on, 1);
  EXPECT_EQ(s->grow, 0.0f);
  float peak = 0.0f;
  // The tick that starts the burst adds no burst time; each one here adds 0.5, so 192 of them
  // reach 96.0. Path time leaves the 80 to 85 window during this loop, and the burst has to go on
  // regardless.
  for (int tick = 1; tick <= 192; ++tick) {
    loaded.tick();
    ASSERT_EQ(s->large_on, 1) << tick;
    ASSERT_EQ(s->large_bursting, 1) << tick;
    peak = std::max(peak, s->burst_amount);
  }
  EXPECT_FLOAT_EQ(s->burst_time, 96.0f);
  // The peak shows that the amount is looked up before burst time moves on: the last tick reads
  // entry 95 from 95.5, giving 256 * sin(pi * 95 / 256) = 235.293, though the time then stands at
  // 96.
  EXPECT_NEAR(peak, 235.293f, 0.001f) << "the amount follows the half sine up to burst[95]";
  loaded.tick();
  EXPECT_EQ(s->large_on, 0);
  EXPECT_EQ(s->large_bursting, 0);
  EXPECT_EQ(s->burst_amount, 0.0f);
  EXPECT_EQ(s->burst_time, 0.0f);
  EXPECT_EQ(s->small_on, 1);
  EXPECT_NEAR(s->path_time, 80.5f + 194 * 0.095f, 0.01f);
}

TEST(EnvObjects, BurstEndSwitchesOffTheLargeObjectWhileItIsOn) {
  Loaded loaded;
  ASSERT_EQ(loaded.load.result, 1);
  EnvObjectsState* s = loaded.state();
  loaded.rig.set_clock(0.0f);
  env_objects_part.update(&loaded.rig.context);
  // The small object bursts (its window 140..150) while the large is still on.
  s->path_time = 140.5f;
  s->small_on = 1;
  loaded.tick();
  EXPECT_EQ(s->small_bursting, 1);
  EXPECT_EQ(s->grow, 0.0f);
  s->path_time = 200.0f;  // out of every window
  // Jumps to the time at which the next tick ends a burst, instead of running 192 ticks. Both
  // objects share this one timer.
  s->burst_time = 96.0f;
  loaded.tick();
  EXPECT_EQ(s->large_on, 0) << "the large object goes";
  EXPECT_EQ(s->small_bursting, 1) << "the small one keeps bursting";
  // Set again because ending a burst puts the timer back to 0. With the large object already off,
  // this second end switches off the small one.
  s->burst_time = 96.0f;
  loaded.tick();
  EXPECT_EQ(s->small_on, 0);
  EXPECT_EQ(s->small_bursting, 0);
}

TEST(EnvObjects, ReflectionReadsThePreviousViewWobblingAndStretched) {
  Loaded loaded([] { write_picture("data/kivra/images/bgpic.vio", solid_picture(320, 120, 0x00FFFFFF)); });
  ASSERT_EQ(loaded.load.result, 1);
  EnvObjectsState* s = loaded.state();
  s->large_on = 0;  // nothing over the background
  uint32_t* view = s->view->pixels;
  // Each view pixel holds its own index, so a strip pixel tells exactly where it was copied from.
  // Bit 30 lies above every index and shows that the upper bits are copied too.
  for (int i = 0; i < VW * ENV_VIEW_HEIGHT; ++i) view[i] = uint32_t(i) | 0x40000000u;
  s->wobble_phase = 10.25f;
  env_objects_part.frame(&loaded.rig.context);
  const uint32_t* strip = s->strip->pixels;
  for (int r : {0, 1, 20, 39}) {
    float x = s->start_x[r];
    for (int j = 0; j < VW; ++j) {
      // The cast truncates toward zero and the mask wraps negatives: in row 0, column 11 gives
      // -0.75 and entry 0, while column 20 gives -9.75, then -9 and entry 247.
      const int k = int(float(r - j) + 10.25f) & 255;
      const int index = (s->source_row[r] - 1) * VW + s->wobble_y[k] + s->wobble_x[k] + int(x);
      ASSERT_EQ(strip[r * VW + j], uint32_t(index) | 0x40000000u) << r << "," << j;
      x += s->step[r];
    }
  }
  // The view now holds the background again and its depth is cleared.
  EXPECT_EQ(view[0], 0x00FFFFFFu);
  EXPECT_EQ(s->view->depth[VW * ENV_VIEW_HEIGHT - 1], 0x7FFFFFFF);
}

// Every strip row against the plain reading, at phases that wobble every
// way and at one too large for the four-row form (it reads entry 255).
TEST(EnvObjects, EveryReflectionRowMatchesThePlainReading) {
  Loaded loaded([] { write_picture("data/kivra/images/bgpic.vio", solid_picture(320, 120, 0x00FFFFFF)); });
  ASSERT_EQ(loaded.load.result, 1);
  EnvObjectsState* s = loaded.state();
  s->large_on = 0;
  auto truncated = [](float f) {  // toward zero, saturating
    // Casting a float outside the int range is undefined in C++, so the limits are handled first.
    // At phase 3.0e9 the result is INT32_MAX, whose low byte is 255.
    if (f >= 2147483648.0f) return INT32_MAX;
    if (f <= -2147483648.0f) return INT32_MIN;
    return int32_t(f);
  };
  for (float phase : {0.0f, 10.25f, 99.5f, 200.75f, 255.9f, 3.0e9f}) {
    SCOPED_TRACE(phase);
    uint32_t* view = s->view->pixels;
    // Multiplying by an odd number modulo 2 to the 32nd gives each index a different value, so a
    // read from a wrong pixel can't match by chance.
    for (int i = 0; i < VW * ENV_VIEW_HEIGHT; ++i) view[i] = uint32_t(i) * 2654435761u;
    // The frame copies the old view into the strip and then draws the background over that view,
    // so the expected pixels have to be saved first.
    std::vector<uint32_t> before(view, view + VW * ENV_VIEW_HEIGHT);
    s->wobble_phase = phase;
    env_objects_part.frame(&loaded.rig.context);
    const uint32_t* strip = s->strip->pixels;
    for (int r = 0; r < ENV_STRIP_HEIGHT; ++r) {
      float x = s->start_x[r];
      for (int j = 0; j < VW; ++j) {
        const int k = truncated(float(r - j) + phase) & 255;
        const int index = (s->source_row[r] - 1) * VW + s->wobble_y[k] + s->wobble_x[k] + truncated(x);
        ASSERT_EQ(strip[r * VW + j], before[index]) << r << "," << j;
        x += s->step[r];
      }
    }
  }
}

TEST(EnvObjects, StartShowsThePanelsAndFramesTheDoubledViewAndStrip) {
  Loaded loaded([] { write_picture("data/kivra/images/bgpic.vio", solid_picture(320, 120, 0x00336699)); });
  ASSERT_EQ(loaded.load.result, 1);
  loaded.rig.fill_screen(0x00010101);
  env_objects_part.start(&loaded.rig.context);
  EXPECT_EQ(loaded.rig.screen_rgb(160, 0), 0x00010101u);
  EXPECT_EQ(loaded.rig.screen_rgb(161, 0), ENV_PANEL_COLOUR);
  EXPECT_EQ(loaded.rig.screen_rgb(639, 79), ENV_PANEL_COLOUR);
  EXPECT_EQ(loaded.rig.screen_rgb(478, 400), ENV_PANEL_COLOUR);
  EXPECT_EQ(loaded.rig.screen_rgb(479, 400), 0x00010101u);
  EXPECT_EQ(loaded.rig.screen_rgb(0, 479), ENV_PANEL_COLOUR);
  EnvObjectsState* s = loaded.state();
  s->large_on = 0;
  // Together with the calls below this makes two rounds of the four refresh phases. The first
  // frame's strip is read from the view as it was before the background was drawn, so one round is
  // not enough to show the background in the strip.
  for (int phase = 0; phase < 4; ++phase) env_objects_part.frame(&loaded.rig.context);
  env_objects_part.frame(&loaded.rig.context);  // phase 0 again: shows the background everywhere
  for (int phase = 1; phase < 4; ++phase) env_objects_part.frame(&loaded.rig.context);
  EXPECT_EQ(loaded.rig.screen_rgb(0, 80), 0x00336699u);
  EXPECT_EQ(loaded.rig.screen_rgb(639, 319), 0x00336699u);
  EXPECT_EQ(loaded.rig.screen_rgb(320, 320), 0x00336699u) << "the strip reflects the background";
  EXPECT_EQ(loaded.rig.screen_rgb(639, 399), 0x00336699u);
}

TEST(EnvObjects, GrownObjectIsDrawnAndBurstFacesMoveAlongTheirNormals) {
  Loaded loaded([] { write_picture("data/kivra/images/bgpic.vio", solid_picture(320, 120, 0)); });
  ASSERT_EQ(loaded.load.result, 1);
  EnvObjectsState* s = loaded.state();
  s->grow = 1.0f;
  s->path_time = 40.0f;  // key (0, 0, 900): the object sits at (0, 0, 50)
  env_objects_part.frame(&loaded.rig.context);
  int lit = 0;
  for (int i = 0; i < VW * ENV_VIEW_HEIGHT; ++i) lit += (s->view->pixels[i] & 0xFFFFFF) != 0;
  EXPECT_GT(lit, 500) << "the large object covers part of the view";
  // Bursting, each vertex moves from half its place along the face normal.
  s->large_bursting = 1;
  // The normal has length 1, so the amount is the distance moved along it: a vertex at x = 100
  // with a normal of x = 1 goes to 50 + 10 = 60.
  s->burst_amount = 10.0f;
  env_objects_part.frame(&loaded.rig.context);
  const EnvFace& face = s->large.faces[0];
  for (int k = 0; k < 3; ++k) {
    EXPECT_FLOAT_EQ(face.w[k].x, 0.5f * face.p[k].x + 10.0f * face.fn.x);
    EXPECT_FLOAT_EQ(face.w[k].z, 0.5f * face.p[k].z + 10.0f * face.fn.z);
  }
  EXPECT_NEAR(std::sqrt(face.fn.x * face.fn.x + face.fn.y * face.fn.y + face.fn.z * face.fn.z), 1.0f, 1e-5);
}

}  // namespace
