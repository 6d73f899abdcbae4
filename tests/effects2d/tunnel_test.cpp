// The tunnel and particles: the fog table, the clocks and their wraps, the
// tube samples (also on the axis), the particle cloud, the sign and its
// count, particle bounds and sprite, the cues, and the load failures.
#include "effects2d/tunnel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "display/output_driver.h"
#include "effects2d/light_table.h"
#include "services/alloc.h"
#include "tests/support/part_rig.h"

namespace {

// Checks the tunnel part from its random source and tables up to finished screen rows, mostly by
// setting fields of the one shared state and then calling update, event, frame or a whole pass.
// The Loaded fixture writes a texture, a sprite and a sign file, loads the part and unloads it at
// the end. Expected values are worked out from the input data: the random sequence fixes the
// cloud, the sign's lit pixels fix the targets, and sprite bytes name their own offsets. Particle
// drawing is isolated by comparing two frames that differ only in the particle count.
constexpr uint32_t BACKGROUND = pixel_rgb(0x18, 0x10, 0x40);
constexpr uint32_t WHITE = pixel_rgb(0xFF, 0xFF, 0xFF);

// The first two channels hold the texel's column and row, so a colour tells which texel it came
// from.
uint32_t texture_colour(int x, int y) { return pixel_rgb(x, y, (x * y) & 0xFF); }

// A sign with the given lit pixels (row * 320 + column), after its header.
std::vector<uint8_t> sign_file(const std::vector<int>& lit, int pixel_bytes = 64000) {
  std::vector<uint8_t> bytes(TUNNEL_SIGN_HEADER + pixel_bytes, 0);
  for (int i = 0; i < TUNNEL_SIGN_HEADER; ++i) bytes[i] = 0x55;  // not read
  // Positions past a shortened file are dropped. The bytes run from 1 to 200, so a lit pixel is
  // never 0 and its value varies, which shows that any non-zero byte counts as lit.
  for (int k : lit)
    if (k < pixel_bytes) bytes[TUNNEL_SIGN_HEADER + k] = uint8_t(1 + k % 200);
  return bytes;
}

// Sprite bytes 1, 2, 3, ... so every read can be told apart.
VioImage sprite_picture(int width, int height) {
  VioImage image = solid_picture(width, height, 0);
  uint8_t* bytes = reinterpret_cast<uint8_t*>(image.rgba.data());
  // The value wraps after 255, but the 4 x 4 sprite has only 64 bytes, so there each byte is
  // unique.
  for (size_t i = 0; i < image.rgba.size() * 4; ++i) bytes[i] = uint8_t(i + 1);
  return image;
}

void write_data(const std::vector<int>& lit = {1000, 2000}) {
  write_picture("data/tunnel/wef3.vio", rgba_picture(256, 256, texture_colour));
  write_picture("data/tunnel/blob.vio", sprite_picture(4, 4));
  write_bytes("data/tunnel/sign.scx", sign_file(lit));
}

// The files must be in place before load, and the members are declared in the order they depend on
// each other. The destructor body runs before the rig and the directory go away.
struct Loaded {
  ScratchDir data;
  PartRig rig;
  int result = 0;
  explicit Loaded(const std::vector<int>& lit = {1000, 2000}) {
    write_data(lit);
    // A negative clock makes the next update record the time without moving anything.
    tunnel_state()->previous_clock = -1.0f;
    result = tunnel_part.load(&rig.context);
  }
  ~Loaded() {
    if (result == 1) tunnel_part.unload(&rig.context);
  }
  TunnelState* state() const { return tunnel_state(); }
  uint32_t view(int x, int y) const { return state()->view->pixels[y * TUNNEL_VIEW_WIDTH + x]; }
};

TEST(Tunnel, RandomSourceIsTheClassicRuntimeSequence) {
  uint32_t seed = 1;
  for (int expected : {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464})
    EXPECT_EQ(tunnel_random(&seed), expected);
  for (int i = 0; i < 100000; ++i) {
    const int r = tunnel_random(&seed);
    ASSERT_TRUE(r >= 0 && r <= 32767);
  }
}

// Each particle takes its numbers in the order x, y, z, speed, so the fifth number, 19169, begins
// the second particle. With 41 as the first number, x is 160 - 0.4 = 159.6. Another order, or an
// extra draw in between, would shift the whole cloud.
TEST(Tunnel, CloudIsDrawnFourNumbersAParticle) {
  Loaded part;
  ASSERT_EQ(part.result, 1);
  const TunnelVector& first = part.state()->position[0];
  EXPECT_FLOAT_EQ(first.x, 160.0f - 41.0f / 32767.0f * 320.0f);
  EXPECT_FLOAT_EQ(first.y, 80.0f - 18467.0f / 32767.0f * 160.0f);
  EXPECT_FLOAT_EQ(first.z, 6334.0f / 32767.0f * 2000.0f);
  EXPECT_FLOAT_EQ(part.state()->particle_speed[0], 4.0f - 26500.0f / 32767.0f * 8.0f);
  EXPECT_FLOAT_EQ(part.state()->position[1].x, 160.0f - 19169.0f / 32767.0f * 320.0f);
  for (int i = 0; i < TUNNEL_PARTICLES; ++i) {
    const TunnelVector& p = part.state()->position[i];
    ASSERT_TRUE(p.x >= -160 && p.x <= 160 && p.y >= -80 && p.y <= 80 && p.z >= 0 && p.z <= 2000);
    ASSERT_TRUE(std::fabs(part.state()->particle_speed[i]) <= 4.0f);
  }
}

// Row r moves a channel v from 192 towards its own value by r / 32 of the distance, and the result
// is cut to a whole number. Row 0 is therefore pure grey, 192 stays 192 in every row, and row 31
// comes closest to the real colour. The rows from 32 on repeat row 31.
TEST(Tunnel, FogTableFadesTowardGrey) {
  Loaded part;
  ASSERT_EQ(part.result, 1);
  const LightTable* shade = part.state()->shade;
  for (int v = 0; v < 256; ++v) {
    EXPECT_EQ(shade->rows[0][v], 192);
    for (int row = 32; row < 64; ++row) ASSERT_EQ(shade->rows[row][v], shade->rows[31][v]);
  }
  for (int row = 0; row < 64; ++row) EXPECT_EQ(shade->rows[row][192], 192);
  EXPECT_EQ(shade->rows[31][0], 6);      // 192 - 31 * 6
  EXPECT_EQ(shade->rows[31][255], 253);  // 192 + 31 * 1.96875 = 253.03
  EXPECT_EQ(shade->rows[1][0], 186);
  EXPECT_EQ(shade->rows[1][100], 189);   // 192 - 2.875 = 189.125
}

// Lit pixels are taken in file order, one particle for each, up to 1300. A target is the pixel's
// column times 1.5 and its row times 2.4, both less 240: pixel 2000 is column 80 of row 6 and
// gives x = -120 and y = -225.6. The velocity is 1/64 of the way there, so 64 steps arrive.
TEST(Tunnel, SignDecidesCountAndTargets) {
  std::vector<int> all(64000);
  for (int k = 0; k < 64000; ++k) all[k] = k;
  struct Case {
    const char* what;
    std::vector<int> lit;
    int count;
    int last_column, last_row;
  } cases[] = {
      {"no lit pixel", {}, 0, 0, 0},
      {"two lit pixels", {1000, 2000}, 2, 2000 % 320, 2000 / 320},
      {"corners", {0, 319, 63680, 63999}, 4, 319, 199},
      {"every pixel lit: the first 1300 count", all, 1300, 1299 % 320, 1299 / 320},
  };
  for (const Case& c : cases) {
    Loaded part(c.lit);
    ASSERT_EQ(part.result, 1) << c.what;
    TunnelState* state = part.state();
    ASSERT_EQ(state->particle_count, c.count) << c.what;
    // Without particles there is no last target, and the index below would be -1.
    if (c.count == 0) continue;
    const TunnelVector& target = state->target[c.count - 1];
    EXPECT_FLOAT_EQ(target.x, 1.5f * c.last_column - 240.0f) << c.what;
    // 2.4 has no exact float form, so y is compared with a tolerance.
    EXPECT_NEAR(target.y, 2.4f * c.last_row - 240.0f, 1e-4) << c.what;
    EXPECT_EQ(target.z, 0.0f);
    const int i = c.count - 1;
    EXPECT_FLOAT_EQ(state->velocity[i].x, (target.x - state->position[i].x) / 64.0f);
    EXPECT_FLOAT_EQ(state->velocity[i].y, (target.y - state->position[i].y) / 64.0f);
  }
}

TEST(Tunnel, AShortSignLeavesTheRestUnlit) {
  ScratchDir data;
  PartRig rig;
  write_data();
  // Replaces the sign from write_data with one of 100 pixel bytes. Position 500 lies beyond its
  // end, which leaves two lit pixels.
  write_bytes("data/tunnel/sign.scx", sign_file({5, 50, 500}, 100));
  ASSERT_EQ(tunnel_part.load(&rig.context), 1);
  EXPECT_EQ(tunnel_state()->particle_count, 2);
  tunnel_part.unload(&rig.context);
}

TEST(Tunnel, AMissingSignEndsTheProgramWithCode1) {
  ScratchDir data;
  PartRig rig;
  write_data();
  std::filesystem::remove("data/tunnel/sign.scx");
  // Turns the program's exit into an exception, so the test can read the exit code and carry on.
  FatalThrows trap;
  // A value that differs from the expected code, so a load that returns normally fails the check
  // below.
  int code = -100;
  testing::internal::CaptureStdout();
  try {
    tunnel_part.load(&rig.context);
  } catch (const FatalExit& exit) {
    code = exit.code;
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Unable to open sign.scx\n");
  EXPECT_EQ(code, 1);
}

TEST(Tunnel, LoadFailuresPrintTheirMessages) {
  // Each case begins with a complete set of files and then removes or replaces one, so the message
  // belongs to that file alone.
  expect_load_failures(tunnel_part, [] { write_data(); }, {
      {"sprite missing", [] { std::filesystem::remove("data/tunnel/blob.vio"); }, "Unable to load blob!\n"},
      {"sprite without rgba", [] { write_picture("data/tunnel/blob.vio", index_picture(4, 4, {})); },
       "Unable to load blob!\n"},
      {"sprite of 13 pixels (52 bytes)", [] { write_picture("data/tunnel/blob.vio", sprite_picture(13, 1)); },
       "Unable to load blob!\n"},
      {"texture missing", [] { std::filesystem::remove("data/tunnel/wef3.vio"); }, "Unable to load texture!"},
      {"texture without rgba", [] { write_picture("data/tunnel/wef3.vio", index_picture(256, 256, {})); },
       "unable to locate 32bit RGBA structure!\n"},
      {"texture 256 x 255", [] { write_picture("data/tunnel/wef3.vio", solid_picture(256, 255, 0)); },
       "unable to locate 32bit RGBA structure!\n"},
  });
  // A sprite of 14 pixels holds byte 54 and loads.
  ScratchDir data;
  PartRig rig;
  write_data();
  // The highest sprite byte a particle reads is 54: column 3 starts at byte 12 and the largest
  // offset within a column is 42. Thirteen pixels end at byte 51, fourteen at byte 55.
  write_picture("data/tunnel/blob.vio", sprite_picture(14, 1));
  EXPECT_EQ(tunnel_part.load(&rig.context), 1);
  tunnel_part.unload(&rig.context);
}

// For one clock unit the time grows by 0.045 and the depth falls by 10, from 1024 to 1014. Scroll
// adds the old speed of 512 before the speed rises to 512.1, so the second update brings it to
// 1024.1 although two units have passed. The wobble step is a 1024th of a full turn.
TEST(Tunnel, UpdateAdvancesTheClocks) {
  Loaded part;
  ASSERT_EQ(part.result, 1);
  TunnelState* state = part.state();
  part.rig.context.frame_clock = 7.0f;
  state->previous_clock = -1.0f;
  tunnel_part.update(&part.rig.context);
  EXPECT_EQ(state->time, 0.0f) << "the first update only records the clock";
  EXPECT_EQ(state->scroll, 0.0f);
  EXPECT_EQ(state->previous_clock, 7.0f);
  part.rig.advance(1.0f);
  tunnel_part.update(&part.rig.context);
  EXPECT_FLOAT_EQ(state->time, 0.045f);
  EXPECT_FLOAT_EQ(state->scroll, 512.0f);
  EXPECT_FLOAT_EQ(state->speed, 512.1f);
  EXPECT_FLOAT_EQ(state->depth, 1014.0f);
  EXPECT_FLOAT_EQ(state->amplitude, 0.6f * std::cos(0.006135923151542565f));
  part.rig.advance(2.0f);
  tunnel_part.update(&part.rig.context);
  EXPECT_FLOAT_EQ(state->scroll, 1024.1f) << "scroll takes the speed once per update";
  EXPECT_FLOAT_EQ(state->depth, 994.0f);
}

// The wrap subtracts 90 and keeps the excess: 94.955 + 0.045 = 95 becomes 5, not 0.
TEST(Tunnel, TrackTimeWrapsAt90) {
  struct Case {
    float time, d, expected;
  } cases[] = {{94.955f, 1.0f, 5.0f}, {89.9f, 1.0f, 89.945f}, {89.955f, 1.0f, 0.0f}, {0.0f, 100.0f, 4.5f}};
  Loaded part;
  ASSERT_EQ(part.result, 1);
  TunnelState* state = part.state();
  for (const Case& c : cases) {
    state->time = c.time;
    state->previous_clock = 10.0f;
    part.rig.context.frame_clock = 10.0f + c.d;
    tunnel_part.update(&part.rig.context);
    EXPECT_NEAR(state->time, c.expected, 1e-4) << c.time << " + " << c.d;
  }
}

TEST(Tunnel, FogDepthSinksTo512AndRisesWhenFading) {
  Loaded part;
  ASSERT_EQ(part.result, 1);
  TunnelState* state = part.state();
  // With 0 as the previous clock, tick 1 already counts as a step of one unit instead of only
  // starting the clock.
  state->previous_clock = 0.0f;
  for (int tick = 1; tick <= 60; ++tick) {
    part.rig.context.frame_clock = float(tick);
    tunnel_part.update(&part.rig.context);
  }
  // Sixty steps of 10 would reach 424; the depth stops at 512 after the 52nd.
  EXPECT_FLOAT_EQ(state->depth, 512.0f);
  tunnel_part.event(&part.rig.context, 1);
  EXPECT_FLOAT_EQ(state->depth, 1024.0f);
  // Cue 1 puts the depth back to 1024, and cue 4 then takes 16 particles and adds 64 to the depth
  // each unit. The count of 40 is not a multiple of 16, so the third step would give -8 and shows
  // that it stops at 0.
  state->particle_count = 40;
  tunnel_part.event(&part.rig.context, 4);
  const int counts[] = {24, 8, 0, 0};
  for (int expected : counts) {
    part.rig.advance(1.0f);
    tunnel_part.update(&part.rig.context);
    EXPECT_EQ(state->particle_count, expected);
  }
  EXPECT_FLOAT_EQ(state->depth, 1024.0f + 4 * 64.0f);
}

// The amplitude follows the cosine of the wobble, so it passes zero at a quarter turn, 1.5707964.
// Near that point a counter above 2 moves on to the next lobe count and returns to 0; otherwise it
// grows by the clock step. Lobe counts run from 2 to 5. Changing them at zero amplitude keeps the
// tube from jumping, since the lobes have no effect there.
TEST(Tunnel, LobesChangeOnlyNearAZeroOfTheAmplitude) {
  struct Case {
    float wobble_after;  // radians after the update's step
    float counter;
    int lobes;
    float counter_after;
    int lobes_after;
  } cases[] = {
      {1.5707964f, 0.0f, 5, 1.0f, 5},   // at the zero: counts
      {1.5707964f, 2.5f, 5, 0.0f, 2},   // counted enough: 5 + 1 = 6 wraps to 2
      {1.5707964f, 3.0f, 3, 0.0f, 4},
      {1.5707964f, 2.0f, 3, 3.0f, 3},   // 2 is not more than 2
      {1.6f, 2.5f, 3, 2.5f, 3},         // away from the zero nothing happens
  };
  Loaded part;
  ASSERT_EQ(part.result, 1);
  TunnelState* state = part.state();
  for (const Case& c : cases) {
    // Update adds one wobble step for the clock difference of 1, so starting one step earlier
    // lands on the wanted angle.
    state->wobble = c.wobble_after - 0.006135923151542565f;
    state->lobe_counter = c.counter;
    state->lobes = c.lobes;
    state->previous_clock = 10.0f;
    part.rig.context.frame_clock = 11.0f;
    tunnel_part.update(&part.rig.context);
    EXPECT_EQ(state->lobes, c.lobes_after) << c.wobble_after << " " << c.counter;
    EXPECT_FLOAT_EQ(state->lobe_counter, c.counter_after) << c.wobble_after << " " << c.counter;
  }
}

TEST(Tunnel, SamplesFollowTheWobblingTube) {
  Loaded part;
  ASSERT_EQ(part.result, 1);
  TunnelState* state = part.state();
  // tunnel_sample reads amplitude, depth and lobes from the shared state, so they are set directly
  // here and no update runs in between.
  state->amplitude = 0.0f;
  state->depth = 512.0f;
  // Amplitude 0: a circle, q = 1 / rho.
  TubeSample s = tunnel_sample(3.0f, 4.0f, 100.0f);
  // The distance from the axis is 5, so q is 0.2 and v is 1280. The shade would be 64 - 102.4 =
  // -38.4 and is raised to 1.
  EXPECT_NEAR(s.v, 100.0f * 0.2f * 64.0f, 1e-3);
  EXPECT_NEAR(s.shade, 64.0f - 0.2f * 512.0f < 1.0f ? 1.0f : 64.0f - 0.2f * 512.0f, 1e-4);
  EXPECT_NEAR(s.u, std::atan2(4.0f, 3.0f) * 640.0f / 3.14159265f, 1e-3);
  s = tunnel_sample(60.0f, 80.0f, 100.0f);  // rho 100: q 0.01, shade 64 - 5.12
  EXPECT_NEAR(s.shade, 58.88f, 1e-3);
  // On the axis the sample is finite: v 0, shade 1.
  s = tunnel_sample(0.0f, 0.0f, 128.0f);
  // The distance is 0 here, so 1 / rho has no finite value and the axis needs its own result.
  EXPECT_EQ(s.v, 0.0f);
  EXPECT_EQ(s.shade, 1.0f);
  EXPECT_TRUE(std::isfinite(s.u));
  // Near the axis the fog clamps the shade to 1.
  s = tunnel_sample(0.001f, 0.0f, 128.0f);
  EXPECT_EQ(s.shade, 1.0f);
  // Amplitude 0.6 with 5 lobes: the radius term swings between 0.4 and 1.6.
  state->amplitude = 0.6f;
  state->lobes = 5;
  const TubeSample right = tunnel_sample(100.0f, 0.0f, 100.0f);  // theta 0: cos-table[0] = 1
  EXPECT_NEAR(right.v, 100.0f * 1.6f / 100.0f * 64.0f, 1e-2);
}

// With angles 0 the view's centre ray runs exactly along the axis: that
// sample and its neighbours are fog grey.
TEST(Tunnel, TheFarEndOfTheTubeIsGrey) {
  ScratchDir data;
  PartRig rig;
  // An empty sign leaves no particles that could cover the view.
  write_data({});
  // Through a black texture the colour depends on the shade row alone: row 1 turns 0 into 186, the
  // grey expected below, while row 31 would give 6.
  write_picture("data/tunnel/wef3.vio", solid_picture(256, 256, 0));
  tunnel_state()->previous_clock = -1.0f;
  ASSERT_EQ(tunnel_part.load(&rig.context), 1);
  TunnelState* state = tunnel_state();
  // Time 0 is where the three view angles are 0, which puts the axis at the centre of the view,
  // pixel 160, 80. Frame is called without an update, so the time stays there.
  state->time = 0.0f;
  ASSERT_EQ(tunnel_part.frame(&rig.context), 1);
  EXPECT_EQ(state->a0, 0);
  EXPECT_EQ(state->a1, 0);
  EXPECT_EQ(state->a2, 0);
  const uint32_t* view = state->view->pixels;
  for (auto [x, y] : {std::pair{160, 80}, {150, 70}, {170, 90}, {144, 64}})
    EXPECT_EQ(view[y * 320 + x] & 0xFFFFFFu, pixel_rgb(186, 186, 186)) << x << ", " << y;
  // Phase 0 writes even columns of even rows only.
  EXPECT_EQ(view[81 * 320 + 161], 0u);
  EXPECT_EQ(state->phase, 1);
  tunnel_part.unload(&rig.context);
}

// One particle at the given view position (angles 0, z 0, so the projection
// is the position itself), drawn over the frame without it.
struct SpriteRun {
  std::vector<uint32_t> without, with;
};

// Draws the same frame twice from the same state and view, first with no particle and then with
// one, so any difference between the two images is the sprite. The view's centre is 160, 80, hence
// the offsets in the position.
SpriteRun run_particle(float sx, float sy, int phase) {
  TunnelState* state = tunnel_state();
  auto saved = std::make_unique<TunnelState>(*state);
  // The saved state holds only the pointer to the view, so its pixels need a copy of their own.
  const std::vector<uint32_t> view(state->view->pixels, state->view->pixels + 320 * 160);
  SpriteRun run;
  PartRig rig;
  for (int with = 0; with < 2; ++with) {
    *state = *saved;
    std::copy(view.begin(), view.end(), state->view->pixels);
    state->time = 0.0f;
    state->phase = phase;
    state->particle_count = with;
    // Set anew for each run, because drawing a frame also moves the particles.
    state->position[0] = {sx - 160.0f, sy - 80.0f, 0.0f};
    tunnel_part.frame(&rig.context);
    (with ? run.with : run.without).assign(state->view->pixels, state->view->pixels + 320 * 160);
  }
  *state = *saved;
  return run;
}

// A particle is drawn only strictly inside 1 to 319 across and 1 to 159 down. The test uses the
// unrounded position: 1.5 passes although it is cut to column 1, the same column that is refused
// at exactly 1.0.
TEST(Tunnel, ParticlesOnTheViewEdgeAreNotDrawn) {
  Loaded part;
  ASSERT_EQ(part.result, 1);
  struct Case {
    float sx, sy;
    bool drawn;
  } cases[] = {
      {1.0f, 50.0f, false},   {1.5f, 50.0f, true},  {319.0f, 50.0f, false}, {318.5f, 50.0f, true},
      {100.0f, 1.0f, false},  {100.0f, 1.25f, true}, {100.0f, 159.0f, false}, {100.0f, 158.5f, true},
  };
  for (const auto& c : cases) {
    const SpriteRun run = run_particle(c.sx, c.sy, 0);
    EXPECT_EQ(run.with != run.without, c.drawn) << c.sx << ", " << c.sy;
  }
}

TEST(Tunnel, SpriteIsAddedSaturatingAtThePhaseOrigin) {
  Loaded part;
  ASSERT_EQ(part.result, 1);
  // Rows +1 .. +4 take these sprite bytes for column c (bytes 0, 1, 2).
  const int bytes[4][3] = {{0, 2, 1}, {0, 22, 21}, {40, 42, 41}, {40, 42, 41}};
  for (int phase = 0; phase < 4; ++phase) {
    // The sprite shifts with the pixel that the phase refreshes in each 2 x 2 cell: phases 1 and 2
    // move it one column right, phases 2 and 3 one row down.
    const int ox = (phase == 1 || phase == 2) ? 1 : 0, oy = (phase >= 2) ? 1 : 0;
    const SpriteRun run = run_particle(100.7f, 50.2f, phase);
    for (int y = 0; y < 160; ++y)
      for (int x = 0; x < 320; ++x) {
        // The position is cut to whole pixels, 100.7 to 100 and 50.2 to 50, and the sprite begins
        // one row below that.
        const int row = y - (50 + 1 + oy), column = x - (100 + ox);
        const size_t k = size_t(y) * 320 + x;
        if (row < 0 || row > 3 || column < 0 || column > 3) {
          ASSERT_EQ(run.with[k], run.without[k]) << x << ", " << y << " phase " << phase;
          continue;
        }
        // The view's top byte stays as it was; only the three colour channels are added to.
        uint32_t expected = run.without[k] & 0xFF000000u;
        for (int channel = 0; channel < 3; ++channel) {
          // For row 1, column 2, channel 1 this is 8 + 22 + 1 = 31. On a channel of 240 the sum of
          // 271 is held at 255 and must not carry into the next channel.
          const int sprite = 4 * column + bytes[row][channel] + 1;  // sprite byte i holds i + 1
          const int sum = int((run.without[k] >> (8 * channel)) & 0xFF) + sprite;
          expected |= uint32_t(sum > 255 ? 255 : sum) << (8 * channel);
        }
        ASSERT_EQ(run.with[k], expected) << x << ", " << y << " phase " << phase;
      }
  }
}

// The particle itself lies just inside the limits and is drawn, but its sprite reaches past the
// right and bottom edges. Each pixel therefore has to be tested by itself before it is written.
TEST(Tunnel, SpritePixelsOutsideTheViewAreCut) {
  Loaded part;
  ASSERT_EQ(part.result, 1);
  struct Case {
    int phase;
    std::vector<std::pair<int, int>> changed;
  } cases[] = {
      {0, {{318, 159}, {319, 159}}},  // columns 318 .. 321, rows 159 .. 162
      {2, {}},                        // columns 319 .., rows 160 ..: nothing inside
  };
  for (const auto& c : cases) {
    const SpriteRun run = run_particle(318.9f, 158.9f, c.phase);
    std::vector<std::pair<int, int>> changed;
    // Walks the view row by row, so the changes come out in the order in which the cases list
    // them.
    for (int k = 0; k < 320 * 160; ++k)
      if (run.with[k] != run.without[k]) changed.push_back({k % 320, k / 320});
    EXPECT_EQ(changed, c.changed) << "phase " << c.phase;
  }
}

TEST(Tunnel, GatherBurstAndStreaming) {
  Loaded part({0, 160, 319, 32000, 63999});
  ASSERT_EQ(part.result, 1);
  TunnelState* state = part.state();
  // Streaming lowers z by the particle's own speed plus 30. For the first particle that is about
  // 386.6 - 27.5 = 359.1.
  const float z0 = state->position[0].z;
  ASSERT_EQ(part.rig.pass(tunnel_part), 1);
  EXPECT_FLOAT_EQ(state->position[0].z, z0 - (state->particle_speed[0] + 30.0f)) << "streaming";
  // Cue 2 only marks the gather as pending. The next pass works out the z velocities from where
  // the particles are then and moves nothing; the x and y velocities date from load.
  tunnel_part.event(&part.rig.context, 2);
  const int waits = rig_wait_count();
  const float z1 = state->position[0].z;
  ASSERT_EQ(part.rig.pass(tunnel_part), 1);
  EXPECT_EQ(rig_wait_count(), waits) << "the pending pass neither waits nor draws";
  EXPECT_FLOAT_EQ(state->velocity[0].z, -z1 / 64.0f);
  EXPECT_FLOAT_EQ(state->position[0].z, z1);
  // After 64 steps of 1/64 each, the particles are at their targets, apart from the rounding that
  // the tolerance of 0.05 allows for.
  for (int pass = 0; pass < 64; ++pass) part.rig.pass(tunnel_part);
  EXPECT_EQ(state->frames_since_gather, 64);
  for (int i = 0; i < 5; ++i) {
    EXPECT_NEAR(state->position[i].x, state->target[i].x, 0.05) << i;
    EXPECT_NEAR(state->position[i].y, state->target[i].y, 0.05) << i;
    EXPECT_NEAR(state->position[i].z, 0.0f, 0.05) << i;
  }
  const TunnelVector gathered = state->position[2];
  part.rig.pass(tunnel_part);
  EXPECT_EQ(state->position[2].x, gathered.x) << "gathered particles stay";
  // The burst goes on along the same velocities, past the targets. In z the step is also scaled by
  // half the particle's speed, so particles with a negative speed go the other way and the sign
  // spreads in depth.
  tunnel_part.event(&part.rig.context, 3);
  part.rig.pass(tunnel_part);
  EXPECT_FLOAT_EQ(state->position[2].x, gathered.x + state->velocity[2].x);
  EXPECT_FLOAT_EQ(state->position[2].z,
                  gathered.z + state->velocity[2].z * state->particle_speed[2] / 2.0f);
}

// A burst needs an earlier gather, and without one the cue has no effect. A second gather sets up
// a new pending pass, which takes the z velocity from the current z and not from where the first
// gather began.
TEST(Tunnel, EarlyAndRepeatedCues) {
  {
    Loaded part;
    ASSERT_EQ(part.result, 1);
    TunnelState* state = part.state();
    tunnel_part.event(&part.rig.context, 3);  // burst before any gather
    const float z0 = state->position[0].z;
    part.rig.pass(tunnel_part);
    EXPECT_FLOAT_EQ(state->position[0].z, z0 - (state->particle_speed[0] + 30.0f)) << "the cloud keeps streaming";
  }
  {
    Loaded part;
    ASSERT_EQ(part.result, 1);
    TunnelState* state = part.state();
    tunnel_part.event(&part.rig.context, 2);
    part.rig.pass(tunnel_part);
    for (int pass = 0; pass < 10; ++pass) part.rig.pass(tunnel_part);
    tunnel_part.event(&part.rig.context, 2);  // again: the z steps start over from here
    const float z = state->position[0].z;
    const int waits = rig_wait_count();
    part.rig.pass(tunnel_part);
    EXPECT_EQ(rig_wait_count(), waits);
    EXPECT_FLOAT_EQ(state->velocity[0].z, -z / 64.0f);
    for (int cue : {0, 5, 6, -1}) tunnel_part.event(&part.rig.context, cue);  // ignored
    EXPECT_EQ(state->pending, 0);
    EXPECT_EQ(state->fade, 0);
  }
}

TEST(Tunnel, StartPaintsTheBandsAndBrackets) {
  Loaded part;
  ASSERT_EQ(part.result, 1);
  // A marker colour shows that start paints rows 0 to 79 and 400 to 479 and leaves the tunnel's
  // own rows between them alone.
  part.rig.fill_screen(pixel_rgb(1, 1, 1));
  tunnel_part.start(&part.rig.context);
  struct Case {
    int x, y;
    uint32_t colour;
  } cases[] = {
      {0, 79, WHITE},       {159, 79, WHITE},     {160, 79, BACKGROUND}, {159, 0, WHITE},
      {158, 0, BACKGROUND}, {639, 0, BACKGROUND}, {480, 400, WHITE},     {639, 400, WHITE},
      {479, 400, BACKGROUND}, {480, 479, WHITE},  {481, 479, BACKGROUND}, {0, 479, BACKGROUND},
      {0, 80, pixel_rgb(1, 1, 1)},                {639, 399, pixel_rgb(1, 1, 1)},
  };
  for (const auto& c : cases) EXPECT_EQ(part.rig.screen_rgb(c.x, c.y), c.colour) << c.x << ", " << c.y;
}

// A frame puts the view on the screen before it draws the next image into it, so each image
// appears one frame late. The view is doubled and begins at screen row 80: view pixel 0 covers
// columns 0 and 1 of rows 80 and 81. Phases 0 and 1 fill the upper two pixels of that cell, so the
// lower left one still holds the marker after two passes.
TEST(Tunnel, FrameShowsThePreviousImageInterlaced) {
  Loaded part;
  ASSERT_EQ(part.result, 1);
  part.rig.fill_screen(pixel_rgb(1, 1, 1));
  TunnelState* state = part.state();
  state->phase = 0;
  part.rig.pass(tunnel_part);
  // Taken before the second pass, which shows this image and then draws into the view again.
  const uint32_t first = state->view->pixels[0];
  part.rig.pass(tunnel_part);
  // The second frame showed the first image at phase 1: top-right of each cell.
  EXPECT_EQ(part.rig.screen(1, 80), first);
  EXPECT_EQ(part.rig.screen_rgb(0, 81), pixel_rgb(1, 1, 1));
}

TEST(Tunnel, UnloadReleasesEverything) {
  expect_unload_releases_everything(tunnel_part, [] { write_data(); });
}

TEST(Tunnel, NameString) { EXPECT_STREQ(tunnel_part.name, "FreeDirectional Tunnel & Particles by Tamsk!"); }

}  // namespace
