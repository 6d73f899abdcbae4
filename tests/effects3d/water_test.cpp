// The water part: load failures and the clamped background, the ripple
// step's arithmetic, the still surface, the first water frame's zero depth,
// the depth cases of the surface, the strikes' bounds, the wipe's end, the
// clocks and the tint of the credits panels.
#include "effects3d/water.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "display/dx7_driver.h"
#include "display/output_driver.h"
#include "effects2d/light_table.h"
#include "effects3d/credits.h"
#include "engine/entry.h"
#include "engine/mesh.h"
#include "services/alloc.h"
#include "services/picture.h"
#include "tests/effects3d/fx3d_data.h"
#include "tests/support/part_rig.h"

namespace {

// Checks the water part from outside by driving its entry points and reading its shared state and
// buffers. A fixture writes the data files, resets the state that load leaves alone and loads the
// part; tests then call start, update, event or frame, often setting the fade level, depths or
// heights by hand to reach one case. The ripple and surface kernels are also called directly and
// compared cell by cell, the ripple with a formula written out here and the fast surface with its
// plain version. Start has to come before frame, and the first water frame differs from later ones
// because the depth buffer still holds zeros.
constexpr int W = WATER_WIDTH;
constexpr int H = WATER_HEIGHT;

// load does not reset these; each test begins from a fresh program's values.
void fresh_state() {
  WaterState* s = water_state();
  // The fade row is 63 minus this level, so 63 is the start of the fade-in. The state is shared by
  // the whole process, so without this reset a test would inherit the level, angles and wipe of
  // the one before.
  s->fade_level = 63;
  s->angles[0] = s->angles[1] = s->angles[2] = 0;
  s->ending = 0;
  s->wipe_target = 0;
  s->wiped_rows = 0;
  s->start_clock = 0.0f;
  s->last_clock = 0.0f;
}

// One loaded water part per test. Members are built in declaration order, so the data directory
// exists before the constructor body writes into it and is the last to go, after the destructor
// has unloaded the part.
struct Loaded {
  ScratchDir data;
  PartRig rig;
  LoadResult load{};
  explicit Loaded(const std::function<void()>& adjust = nullptr) {
    write_water_data(MeshDetail::small);
    // Runs after the default files are written and before load reads them, so a test can replace
    // or remove a single file and keep the rest valid.
    if (adjust) adjust();
    fresh_state();
    load = load_captured(water_part, &rig.context);
  }
  ~Loaded() {
    // A failed load has nothing to unload, so only result 1 is paired with unload.
    if (load.result == 1) water_part.unload(&rig.context);
  }
  WaterState* state() const { return water_state(); }
  // Coordinates here are those of the part's own W x H buffer, not of the doubled image on the
  // screen.
  uint32_t view(int x, int y) const { return state()->view->pixels[y * W + x]; }
  int32_t depth(int x, int y) const { return state()->view->depth[y * W + x]; }
  // A water frame with the torus out of sight, so the surface alone shows.
  void still_frame() {
    // Any level below 32 takes the water path instead of the fade-in. The level is set directly,
    // so no update has to run and the angles stay as they are.
    state()->fade_level = 20;
    state()->torus_x = 100000.0f;
    water_part.frame(&rig.context);
  }
};

// Each case starts from a full set of good files and spoils one, so the printed message identifies
// the check that stopped the load. A missing picture and a picture without usable rgba data have
// different messages.
TEST(Water, LoadFailuresPrintTheirMessageAndKeepNothing) {
  expect_load_failures(water_part, [] {
    write_water_data(MeshDetail::small);
    fresh_state();
  }, {
      {"torus missing", [] { std::filesystem::remove("data/water/objects/torus.v3o"); },
       "Water error: [OBJECT] - [V3O] Unable to open file.\n"},
      {"torus not a mesh", [] { write_text("data/water/objects/torus.v3o", "V3D0000000"); },
       "Water error: [OBJECT] - [V3O] Not a V3O files.\n"},
      {"envmap missing", [] { std::filesystem::remove("data/water/images/envmap.vio"); },
       "water unable to load images/envmap.vio\n"},
      {"envmap without rgba", [] { write_picture("data/water/images/envmap.vio", index_picture(256, 256, {})); },
       "water unable to locate 32bit RGBA record in envmap.vio\n"},
      {"envmap one row short", [] { write_picture("data/water/images/envmap.vio", solid_picture(256, 255, 7)); },
       "water unable to locate 32bit RGBA record in envmap.vio\n"},
      {"background missing", [] { std::filesystem::remove("data/water/images/bgpic.vio"); },
       "Water is unable to load images/bgpic.vio\n"},
      {"background without rgba", [] { write_picture("data/water/images/bgpic.vio", index_picture(320, 168, {})); },
       "Water is unable to locate 32bit RGBA record in bgpic.vio\n"},
  });
}

// The first case fails the first create_buffer call with no heap limit; the second fails no buffer
// but caps allocations at 204799 bytes. A height field takes 320 * 160 * 4 = 204800 bytes, so the
// cap is one byte too small for it, while smaller blocks still succeed.
TEST(Water, BufferAndAllocationFailures) {
  expect_resource_failures(water_part, [] {
    write_water_data(MeshDetail::small);
    fresh_state();
  }, {
      {1, SIZE_MAX, "water Unable to create buffer!\n"},
      // The height fields are the first blocks larger than the sine table.
      {0, 204799, "Unable to allocate memory!\n"},
  });
}

TEST(Water, LoadScalesTheTorusAndSetsItsStart) {
  Loaded loaded;
  ASSERT_EQ(loaded.load.result, 1) << loaded.load.output;
  const Mesh* mesh = object_mesh(loaded.state()->torus);
  ASSERT_NE(mesh, nullptr);
  // Vertex 0 of the fixture torus is (major + minor, 0, 0) = (56, 0, 0).
  EXPECT_FLOAT_EQ(mesh->vertices[0].x, 56.0f * 0.75f);
  // Vertex 0 lies on the outer rim along the x axis, so its unit normal must be (1, 0, 0) or (-1,
  // 0, 0). The absolute value accepts either facing.
  EXPECT_NEAR(std::fabs(mesh->normals[0].x), 1.0f, 1e-4) << "normals recomputed after scaling";
  EXPECT_EQ(loaded.state()->torus_x, 232.0f);
  EXPECT_EQ(loaded.state()->torus_y, 0.0f);
  EXPECT_EQ(loaded.state()->done, 0);
}

// Feeds single disturbances to one ripple step. The second argument is both the older field that
// is subtracted and the place where the new field is written, so all results are read from
// previous.
TEST(Water, RippleStepSpreadsDampsAndZeroesTheBorder) {
  std::vector<int32_t> current(W * H, 0), previous(W * H, 0);
  // The strike reaches its eight neighbours but not its own cell, because the sum leaves the
  // centre out; that cell becomes 0 in the new field.
  current[80 * W + 100] = WATER_STRIKE;
  previous[80 * W + 200] = 5;   // s = 0: b = -5, damped by floor(-5 / 16) = -1 to -4
  previous[10 * W + 50] = -40;  // b = 40, 40 - 2 = 38
  previous[0 * W + 7] = 99;     // border cells of the new field become 0
  previous[H - 1] = 99;
  previous[50 * W] = 99;
  previous[50 * W + W - 1] = 99;
  water_ripple(current.data(), previous.data());
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      const int32_t expected = dx == 0 && dy == 0 ? 0 : 120;  // (512 >> 2) - 0, damped: 128 - 8
      EXPECT_EQ(previous[(80 + dy) * W + 100 + dx], expected) << dx << "," << dy;
    }
  // One step carries a disturbance a single cell outward, so a cell two columns away is still 0.
  EXPECT_EQ(previous[80 * W + 102], 0);
  EXPECT_EQ(previous[80 * W + 200], -4);
  EXPECT_EQ(previous[10 * W + 50], 38);
  EXPECT_EQ(previous[7], 0);
  EXPECT_EQ(previous[H - 1], 0);
  EXPECT_EQ(previous[50 * W], 0);
  EXPECT_EQ(previous[50 * W + W - 1], 0);
}

// The four-pixel surface against the plain one, over rough fields with torus
// pixels before, in and beyond the plane scattered through the view.
TEST(Water, FastSurfaceMatchesThePlainOne) {
  LightTable* table = light_table_create(0, 192);
  ASSERT_NE(table, nullptr);
  // A fixed seed gives the same fields on each run, so a reported round and pixel can be
  // reproduced.
  uint32_t seed = 12345;
  auto next = [&seed] {
    // Unsigned arithmetic wraps modulo 2^32, which the generator relies on. The shift drops the
    // low eight bits, which vary least, and leaves 24-bit values; that is why colours below take a
    // second draw for their top byte.
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  std::vector<uint32_t> background(WATER_BACKGROUND_PIXELS);
  for (uint32_t& p : background) p = next() | (next() << 24);
  for (int round = 0; round < 4; ++round) {
    std::vector<int32_t> heights(W * H);
    // Gives amplitudes 0, 400, 800 and 1600 for the four rounds. Zero needs the separate branch in
    // the next line, since the remainder by 2 * amplitude would otherwise divide by zero.
    const int32_t amplitude = round == 0 ? 0 : 200 << round;
    for (int32_t& h : heights) h = amplitude ? int32_t(next() % uint32_t(2 * amplitude)) - amplitude : 0;
    std::vector<uint32_t> pixels(W * H);
    std::vector<int32_t> depth(W * H);
    for (int i = 0; i < W * H; ++i) {
      pixels[i] = next() | (next() << 24);
      // Of sixteen kinds, one gives depths 0 to 200 (in front of the plane), one 201 to 7999
      // (beyond it), one exactly 8000, and the other thirteen the reset depth. Both limits of each
      // range can therefore occur.
      const uint32_t kind = next() % 16;
      depth[i] = kind == 0 ? int32_t(next() % 201) : kind == 1 ? 201 + int32_t(next() % 7799)
                                                           : kind == 2 ? 8000 : WATER_DEPTH_RESET;
    }
    // The surface rewrites pixels and depth in place and also reads pixels it may later overwrite,
    // so each version gets its own copy of the same input.
    std::vector<uint32_t> fast_pixels = pixels, plain_pixels = pixels;
    std::vector<int32_t> fast_depth = depth, plain_depth = depth;
    water_surface(heights.data(), background.data(), table, fast_pixels.data(), fast_depth.data());
    water_surface_scalar(heights.data(), background.data(), table, plain_pixels.data(), plain_depth.data());
    // The whole buffer is compared, including row 0 and column 319, so a fast version that writes
    // outside the plain one's area fails too.
    for (int i = 0; i < W * H; ++i) {
      ASSERT_EQ(fast_pixels[i], plain_pixels[i]) << "round " << round << " pixel " << i % W << "," << i / W;
      ASSERT_EQ(fast_depth[i], plain_depth[i]) << i;
    }
  }
  light_table_free(table);
}

// The ripple step against the plain eight-neighbour formula, on rough fields
// and on the old field's own values (the step reads and rewrites it).
TEST(Water, RippleStepMatchesThePlainFormula) {
  uint32_t seed = 777;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  // The largest amplitude keeps the sum of eight neighbours within 8 * 2^20 = 2^23, so neither the
  // step nor the formula can overflow 32 bits. The smallest gives only -1 and 0, where the
  // rounding of negative shifts decides the result.
  for (int32_t amplitude : {1, 600, 1 << 20}) {
    std::vector<int32_t> current(W * H), previous(W * H);
    for (int32_t& h : current) h = int32_t(next() % uint32_t(2 * amplitude)) - amplitude;
    for (int32_t& h : previous) h = int32_t(next() % uint32_t(2 * amplitude)) - amplitude;
    // Starts as a copy because the formula subtracts the old value of each cell before replacing
    // it.
    std::vector<int32_t> expected = previous;
    for (int y = 1; y < H - 1; ++y)
      for (int x = 1; x < W - 1; ++x) {
        const int32_t* c = current.data();
        const int32_t s = c[(y - 1) * W + x - 1] + c[(y - 1) * W + x] + c[(y - 1) * W + x + 1] + c[y * W + x - 1] +
                          c[y * W + x + 1] + c[(y + 1) * W + x - 1] + c[(y + 1) * W + x] + c[(y + 1) * W + x + 1];
        // Both shifts round toward minus infinity for negative values. With s = -3 and an old
        // value of 0, b is -1 and the result is -1 - (-1) = 0, whereas division would give 0 at
        // the first step already.
        const int32_t b = (s >> 2) - previous[y * W + x];
        expected[y * W + x] = b - (b >> 4);
      }
    // The border is cleared after the inner cells, since the copy still holds old values there.
    for (int x = 0; x < W; ++x) expected[x] = expected[(H - 1) * W + x] = 0;
    for (int y = 0; y < H; ++y) expected[y * W] = expected[y * W + W - 1] = 0;
    water_ripple(current.data(), previous.data());
    for (int i = 0; i < W * H; ++i)
      ASSERT_EQ(previous[i], expected[i]) << "amplitude " << amplitude << " cell " << i % W << "," << i / W;
  }
}

// Mostly still water (the still shift and the identity row), with small
// disturbances that change the shift or the row alone, and torus blobs: the
// fast surface's still-water steps and their neighbours against the plain one.
TEST(Water, FastSurfaceMatchesThePlainOneOnStillWater) {
  LightTable* table = light_table_create(0, 192);
  ASSERT_NE(table, nullptr);
  uint32_t seed = 4242;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  std::vector<uint32_t> background(WATER_BACKGROUND_PIXELS);
  for (uint32_t& p : background) p = next() | (next() << 24);
  for (int round = 0; round < 6; ++round) {
    std::vector<int32_t> heights(W * H, 0);
    // Round 0 is flat; later rounds disturb a few cells by amounts that keep
    // or break the still shift (differences below 32) and the identity row
    // (below 8).
    const int32_t amounts[] = {0, 3, 7, 20, 40, 300};
    // Touches at most 1024 of the 51200 cells, leaving long runs of flat water between them.
    for (int i = 0; i < W * H / 50; ++i) {
      const int32_t a = amounts[round];
      // Draws from -a to a inclusive, so two cells differ by at most 2 * a: 6 in round 1, which
      // keeps both shift and row, and 14 in round 2, which can change the row but not the shift.
      // From round 3 on, with up to 40, both can change.
      if (a) heights[next() % (W * H)] = int32_t(next() % uint32_t(2 * a + 1)) - a;
    }
    std::vector<uint32_t> pixels(W * H);
    for (uint32_t& p : pixels) p = next() | (next() << 24);
    std::vector<int32_t> depth(W * H, WATER_DEPTH_RESET);
    if (round % 2) {
      // A torus blob in front of and beyond the plane.
      for (int y = 40; y < 70; ++y)
        for (int x = 100 + y % 5; x < 150; ++x) depth[y * W + x] = (x + y) % 3 ? 500 : 100;
    }
    std::vector<uint32_t> fast_pixels = pixels, plain_pixels = pixels;
    std::vector<int32_t> fast_depth = depth, plain_depth = depth;
    water_surface(heights.data(), background.data(), table, fast_pixels.data(), fast_depth.data());
    water_surface_scalar(heights.data(), background.data(), table, plain_pixels.data(), plain_depth.data());
    for (int i = 0; i < W * H; ++i) {
      ASSERT_EQ(fast_pixels[i], plain_pixels[i]) << "round " << round << " pixel " << i % W << "," << i / W;
      ASSERT_EQ(fast_depth[i], plain_depth[i]) << i;
    }
  }
  light_table_free(table);
}

// In the counting picture a pixel's value is its index, so the value on view tells where it was
// read. At x = 318 the shifted read runs past the row's end into the next row: for y = 159 it is
// index 51206, in row 160, which is why the picture has more rows than the view.
TEST(Water, StillSurfaceShowsTheBackgroundShiftedByEightAndResetsDepth) {
  Loaded loaded([] { write_picture("data/water/images/bgpic.vio", counting_picture(320, 168)); });
  ASSERT_EQ(loaded.load.result, 1) << loaded.load.output;
  water_part.start(&loaded.rig.context);
  // After start the depth buffer holds zeros, which count as in front of the plane. Without this
  // fill the frame would keep the old pixels and show no background.
  for (int i = 0; i < W * H; ++i) loaded.state()->view->depth[i] = WATER_DEPTH_RESET;
  loaded.state()->view->pixels[0] = 0xDEADBEEF;
  loaded.state()->view->pixels[5 * W + 319] = 0xDEADBEEF;
  loaded.still_frame();
  for (int y : {1, 2, 80, 159})
    for (int x : {0, 1, 150, 318}) {
      EXPECT_EQ(loaded.view(x, y), uint32_t(y * W + x + 8)) << x << "," << y;
      EXPECT_EQ(loaded.depth(x, y), WATER_DEPTH_RESET);
    }
  EXPECT_EQ(loaded.view(0, 0), 0xDEADBEEFu) << "row 0 is never written";
  EXPECT_EQ(loaded.view(319, 5), 0xDEADBEEFu) << "column 319 is never written";
}

// Places five pixels of chosen depth on still water and checks both edges of the range that is
// seen through the surface: up to 200 the pixel is kept, from 201 to 7999 it is replaced by a
// darkened shifted pixel, and from 8000 the background shows.
TEST(Water, SurfaceDepthCases) {
  Loaded loaded;
  ASSERT_EQ(loaded.load.result, 1) << loaded.load.output;
  water_part.start(&loaded.rig.context);
  WaterState* s = loaded.state();
  const uint32_t drawn = 0x5A102030u;
  const uint32_t shifted = 0x11223344u;  // bytes 44 33 22 11
  // Red 0x44 and green 0x33 are quartered to 0x11 and 0x0C, blue comes out as half the red, 0x22,
  // and the top byte is kept.
  const uint32_t darkened = 0x11 | (0x0C << 8) | (0x22 << 16) | 0x11000000u;
  struct Case {
    int32_t depth;
    bool kept, dark;
  } cases[] = {{0, true, false}, {200, true, false}, {201, false, true}, {7999, false, true}, {8000, false, false}};
  const int y = 40;
  for (int i = 0; i < W * H; ++i) s->view->depth[i] = WATER_DEPTH_RESET;
  for (size_t n = 0; n < std::size(cases); ++n) {
    // Columns 20, 50, 80, 110 and 140 are far enough apart that no case reads another one's pixel
    // eight columns to the right.
    const int x = 20 + 30 * int(n);
    s->view->pixels[y * W + x] = drawn;
    s->view->pixels[y * W + x + 8] = shifted;  // what still water shifts in
    s->view->depth[y * W + x] = cases[n].depth;
    // Depth 100 makes the surface keep the neighbour it reads from, so the source colour cannot be
    // replaced by background.
    s->view->depth[y * W + x + 8] = cases[n].depth < 8000 ? 100 : WATER_DEPTH_RESET;
  }
  const uint32_t* background = s->background->rgba;
  std::vector<uint32_t> expected_background;
  for (size_t n = 0; n < std::size(cases); ++n) expected_background.push_back(background[y * W + 20 + 30 * n + 8]);
  loaded.still_frame();
  for (size_t n = 0; n < std::size(cases); ++n) {
    const int x = 20 + 30 * int(n);
    const uint32_t expected = cases[n].kept ? drawn : cases[n].dark ? darkened : expected_background[n];
    EXPECT_EQ(loaded.view(x, y), expected) << "depth " << cases[n].depth;
    // The depth is reset in all five cases, even where the colour was kept, leaving the buffer
    // ready for the next frame.
    EXPECT_EQ(loaded.depth(x, y), WATER_DEPTH_RESET);
  }
}

TEST(Water, ShiftedTorusReadOnTheLastRowStaysInsideTheView) {
  Loaded loaded;
  ASSERT_EQ(loaded.load.result, 1);
  water_part.start(&loaded.rig.context);
  WaterState* s = loaded.state();
  for (int i = 0; i < W * H; ++i) s->view->depth[i] = WATER_DEPTH_RESET;
  // The read eight pixels on would be index 159 * 320 + 326 = 51206, beyond the last index 51199,
  // so it must be clamped to the last pixel. Red 255 there gives 0x3F as a quarter and 0x7F as the
  // half that goes to blue.
  s->view->depth[159 * W + 318] = 1000;
  s->view->pixels[W * H - 1] = 0x000000FFu;  // the last pixel: red 255
  loaded.still_frame();
  EXPECT_EQ(loaded.view(318, 159), uint32_t(0x3F | (0x7F << 16)));
}

// Follows the change from fade-in to water. The first water frame finds zero depths, keeps the
// faded pixels and only resets the depth; the background at full colour appears one frame later.
TEST(Water, FirstWaterFrameKeepsTheFadeInImage) {
  Loaded loaded;
  ASSERT_EQ(loaded.load.result, 1);
  water_part.start(&loaded.rig.context);
  WaterState* s = loaded.state();
  s->torus_x = 100000.0f;
  s->fade_level = 33;
  water_part.frame(&loaded.rig.context);  // the last fade-in frame, light row 30
  // The fade-in already reads eight pixels to the right, as still water does, so the picture does
  // not jump sideways when the water starts.
  const uint32_t faded = light_pixel(s->light_table, 30, s->background->rgba[50 * W + 100 + 8]);
  EXPECT_EQ(loaded.view(100, 50), faded);
  s->fade_level = 31;
  water_part.frame(&loaded.rig.context);  // first water frame: the depth buffer is still 0
  EXPECT_EQ(loaded.view(100, 50), faded);
  EXPECT_EQ(loaded.depth(100, 50), WATER_DEPTH_RESET);
  water_part.frame(&loaded.rig.context);
  EXPECT_EQ(loaded.view(100, 50), s->background->rgba[50 * W + 108]);
}

TEST(Water, FadeInIsTheBackgroundThroughTheFadeRow) {
  Loaded loaded;
  ASSERT_EQ(loaded.load.result, 1);
  water_part.start(&loaded.rig.context);
  WaterState* s = loaded.state();
  s->view->pixels[3] = 0xDEADBEEF;
  struct Case {
    int32_t level;
    int row;
  } cases[] = {{63, 0}, {48, 15}, {33, 30}};
  // The row is 63 - level, so levels 63, 48 and 33 give rows 0, 15 and 30.
  for (const Case& c : cases) {
    s->fade_level = c.level;
    water_part.frame(&loaded.rig.context);
    EXPECT_EQ(loaded.view(10, 1), light_pixel(s->light_table, c.row, s->background->rgba[1 * W + 18])) << c.level;
    EXPECT_EQ(loaded.view(318, 159), light_pixel(s->light_table, c.row, s->background->rgba[159 * W + 326]));
  }
  EXPECT_EQ(loaded.view(3, 0), 0xDEADBEEFu);
  // In row 0 the source colour has no influence, so the fade-in begins as one even grey, whatever
  // the background holds.
  EXPECT_EQ(light_pixel(s->light_table, 0, 0x00123456), 0x00C0C0C0u) << "row 0 is flat grey 192";
}

TEST(Water, SmallBackgroundIsReadClampedToItsLastPixel) {
  Loaded loaded([] { write_picture("data/water/images/bgpic.vio", counting_picture(320, 100)); });
  ASSERT_EQ(loaded.load.result, 1) << loaded.load.output;
  water_part.start(&loaded.rig.context);
  WaterState* s = loaded.state();
  s->fade_level = 40;
  water_part.frame(&loaded.rig.context);
  // The picture has 32000 pixels, so the bottom right view pixel, which asks for index 51206, gets
  // 31999. The pixel at (0, 50) asks for 16008, which exists and must not be clamped.
  const uint32_t last = 320 * 100 - 1;
  EXPECT_EQ(loaded.view(318, 159), light_pixel(s->light_table, 23, last));
  EXPECT_EQ(loaded.view(0, 50), light_pixel(s->light_table, 23, 50 * 320 + 8));
}

// A vertex strikes when its depth is strictly within 10 of 200 and its projected cell is not on
// the border. Strikes are stored undamped in heights, so the test can look for the exact strike
// value after one frame.
TEST(Water, VerticesStrikeOnlyInsideThePlaneBandAndTheInnerCells) {
  Loaded loaded;
  ASSERT_EQ(loaded.load.result, 1);
  water_part.start(&loaded.rig.context);
  WaterState* s = loaded.state();
  // One torus frame makes the renderer and leaves its projection set for
  // this view (focal 400, centre 160, 80).
  s->fade_level = 20;
  water_part.frame(&loaded.rig.context);
  struct Case {
    Vec3 p;  // with torus offset (0, 0, 200) and no rotation
    bool strikes;
  } cases[] = {
      {{0, 20, -10}, false},  {{-30, 20, -9.5f}, true}, {{30, -20, 9.5f}, true},  {{60, -20, 10}, false},
      // Projected half a pixel inside the cells of the outer column and row
      // (not struck) and of the first inner ones (struck).
      {{-239.25f, 0, 0}, false},  // x' = 0.5
      {{-237.75f, 0, 0}, true},   // x' = 1.5
      {{0, -119.25f, 0}, false},  // y' = 159.5
      {{0, 117.75f, 0}, true},    // y' = 1.5
  };
  Mesh* mesh = object_mesh(s->torus);
  ASSERT_GE(mesh->vertex_count, int(std::size(cases)));
  const int32_t faces = mesh->face_count;
  // Without faces no torus is drawn, yet its vertices are still transformed and tested for
  // strikes.
  mesh->face_count = 0;  // strikes only
  // With the offset of 200 these vertices lie at depth 700, outside the band, so only the chosen
  // ones can strike.
  for (int i = 0; i < mesh->vertex_count; ++i) mesh->vertices[i] = {0, 0, 500};  // far from the plane
  for (size_t n = 0; n < std::size(cases); ++n) mesh->vertices[n] = cases[n].p;
  s->torus_x = s->torus_y = 0.0f;
  s->angles[0] = s->angles[1] = s->angles[2] = 0;
  // Both fields have to be flat, or waves left by the earlier frame would mix with the strikes.
  for (int i = 0; i < W * H; ++i) s->heights[i] = s->previous[i] = 0;
  water_part.frame(&loaded.rig.context);
  mesh->face_count = faces;
  for (const Case& c : cases) {
    const float z = c.p.z + 200.0f;
    // Repeats the part's projection and truncation. For (-30, 20, -9.5) the depth is 190.5, x is
    // 160 - 12000 / 590.5 = 139.7 and y is 80 - 8000 / 590.5 = 66.5, so cell (139, 66) is struck.
    const int x = int(160.0f + 400.0f * c.p.x / (400.0f + z));
    const int y = int(80.0f - 400.0f * c.p.y / (400.0f + z));
    ASSERT_TRUE(x >= 0 && x < W && y >= 0 && y < H);
    EXPECT_EQ(s->heights[y * W + x], c.strikes ? WATER_STRIKE : 0) << c.p.x << "," << c.p.y << "," << c.p.z;
  }
}

// The target may run past the last row while wiped_rows stops at 160. A target of 160 darkens all
// rows but still returns 1; only 161 ends the part with 0.
TEST(Water, WipeDarkensRowsAndEndsWhenItsTargetPassesTheLastRow) {
  Loaded loaded;
  ASSERT_EQ(loaded.load.result, 1);
  water_part.start(&loaded.rig.context);
  WaterState* s = loaded.state();
  loaded.rig.fill_screen(0);
  s->fade_level = 20;
  s->ending = 1;
  struct Case {
    int32_t target;
    int result;
    int32_t wiped;
  } cases[] = {{3, 1, 3}, {150, 1, 150}, {160, 1, 160}, {161, 0, 160}};
  for (const Case& c : cases) {
    s->wipe_target = c.target;
    EXPECT_EQ(water_part.frame(&loaded.rig.context), c.result) << c.target;
    EXPECT_EQ(s->wiped_rows, c.wiped);
    // Checks the last pixel of the last wiped row and, below, the first pixel of the row after it,
    // so a wipe one row short or one too long is caught.
    EXPECT_EQ(s->background->rgba[(c.wiped - 1) * W + 319], WATER_WIPE_COLOUR);
    if (c.wiped < H) {
      EXPECT_NE(s->background->rgba[c.wiped * W], WATER_WIPE_COLOUR);
    }
  }
  EXPECT_EQ(s->done, 1);
  // The stride of 997 lands on a different column each time. Index 0 is in row 0, which the
  // surface does not write, so this final frame must fill the view by another way.
  for (int i = 0; i < W * H; i += 997) ASSERT_EQ(s->view->pixels[i], WATER_WIPE_COLOUR);
  // The 160 view rows are doubled to 320 and occupy screen rows 80 to 399, so these two pixels are
  // opposite corners of the shown image.
  EXPECT_EQ(loaded.rig.screen_rgb(0, 80), WATER_WIPE_COLOUR) << "shown in that same frame";
  EXPECT_EQ(loaded.rig.screen_rgb(639, 399), WATER_WIPE_COLOUR);
  // Later frames end at once too: done stays until the next load.
  EXPECT_EQ(water_part.frame(&loaded.rig.context), 0);
}

TEST(Water, UpdateClocks) {
  Loaded loaded;
  ASSERT_EQ(loaded.load.result, 1);
  WaterState* s = loaded.state();
  // Start sets the last clock, so however late the part starts the fade-in
  // begins at 63 and runs tick by tick.
  struct StartCase {
    float clock;
    int32_t fade_level;
  } starts[] = {{10, 63}, {31, 63}, {40, 63}, {4000, 63}};
  for (const StartCase& c : starts) {
    fresh_state();
    loaded.rig.set_clock(c.clock);
    water_part.start(&loaded.rig.context);
    EXPECT_EQ(s->fade_level, c.fade_level) << c.clock;
  }
  fresh_state();
  loaded.rig.set_clock(0.0f);
  water_part.start(&loaded.rig.context);
  s->torus_x = 232.0f;
  // Each tick lowers the level by exactly one, so 31 ticks bring it to 32, the last level of the
  // fade-in.
  for (int tick = 1; tick <= 31; ++tick) {
    loaded.rig.advance(1.0f);
    water_part.update(&loaded.rig.context);
    EXPECT_EQ(s->fade_level, 63 - tick);
  }
  EXPECT_EQ(s->fade_level, 32);
  EXPECT_EQ(s->torus_x, 232.0f) << "the torus waits for the level to fall below 32";
  loaded.rig.advance(1.0f);
  water_part.update(&loaded.rig.context);
  EXPECT_EQ(s->fade_level, 31);
  // The level drops to 31 in this same update, but the torus does not move yet: it starts with the
  // next one, at 0.6 per tick.
  EXPECT_EQ(s->torus_x, 232.0f);
  loaded.rig.advance(1.0f);
  water_part.update(&loaded.rig.context);
  EXPECT_FLOAT_EQ(s->torus_x, 232.0f - 0.6f);
  // The angles turn during the fade-in too, so they count all 33 ticks. The second runs backwards
  // and is wrapped into 0 to 16383: -792 becomes 15592.
  EXPECT_EQ(s->angles[0], 18 * 33);
  EXPECT_EQ(s->angles[1], (-24 * 33) & 0x3FFF);
  EXPECT_EQ(s->angles[2], 12 * 33);
  EXPECT_EQ(s->wipe_target, 0);
  water_part.event(&loaded.rig.context, 2);
  EXPECT_EQ(s->ending, 0) << "only cue 1 counts";
  water_part.event(&loaded.rig.context, 1);
  // The wipe advances three rows per tick from the cue on, so two ticks give 6; the 33 ticks
  // before the cue add nothing.
  loaded.rig.advance(2.0f);
  water_part.update(&loaded.rig.context);
  EXPECT_EQ(s->wipe_target, 6);
}

TEST(Water, StartTintsTheCreditsPanelsForGood) {
  ScratchDir data;
  write_credits_data();
  write_water_data(MeshDetail::small);
  write_picture("data/credits/ulvan_bo.vio", solid_picture(640, 80, 0x7F8090FFu));
  PartRig rig;
  // The credits part is loaded first because the water's start changes and shows the panels that
  // it created.
  ASSERT_EQ(load_captured(credits_part, &rig.context).result, 1);
  fresh_state();
  ASSERT_EQ(load_captured(water_part, &rig.context).result, 1);
  rig.fill_screen(0x00010203);
  water_part.start(&rig.context);
  // Red 0xFF -> 191, green 0x90 -> 108, blue and the fourth byte stay.
  const uint32_t once = 0x7F806CBFu;
  EXPECT_EQ(credits_top_panel()->pixels[0], once);
  EXPECT_EQ(credits_bottom_panel()->pixels[640 * 80 - 1], once);
  EXPECT_EQ(rig.screen(0, 0), once);
  // The bottom panel begins at screen row 401, so row 400 keeps the fill colour that the next
  // check looks for.
  EXPECT_EQ(rig.screen(639, 401), once);
  EXPECT_EQ(rig.screen_rgb(0, 400), 0x00010203u);
  EXPECT_EQ(dx7_driver.current, water_state()->view);
  water_part.start(&rig.context);
  // Red and green are cut to three quarters, rounded down, each time: 191 becomes 143 (0x8F) and
  // 108 becomes 81 (0x51).
  EXPECT_EQ(credits_top_panel()->pixels[0], 0x7F80518Fu) << "a second start tints again";
  water_part.unload(&rig.context);
  credits_part.unload(&rig.context);
  // The panels outlive the credits part's unload, so they are released separately, once nothing
  // uses them.
  credits_release_panels();
}

}  // namespace
