// The engine's entry points (path choices, projection, materials) and the two
// direct textured fillers. Its own program: the shared renderer must not
// exist when the first test runs.
#include "engine/entry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/fill_direct.h"
#include "engine/polygon_driver.h"
#include "raster_fixtures.h"

namespace {

// The same vertex type carries camera-space positions for the renderer and screen positions for
// the direct fillers. The default shade is equal at all corners, which the flat path requires.
DriverVertex dv(float x, float y, float z, float u = 0, float v = 0, float shade = 32) {
  return {x, y, z, u, v, shade};
}

// Each texel of the 256 x 256 texture holds its own index, v * 256 + u, in the low 16 bits, so a
// drawn pixel tells which texel it came from. The set high bits keep texel 0 from looking like an
// untouched pixel, which is 0.
std::vector<uint32_t> counting_texels() {
  std::vector<uint32_t> t(65536);
  for (int i = 0; i < 65536; ++i) t[i] = static_cast<uint32_t>(i) | 0x7F000000u;
  return t;
}

TEST(EntryPoints, ProjectPointDoesNothingBeforeTheRendererExists) {
  ASSERT_EQ(engine_renderer(), nullptr);
  // The 7s differ from every input coordinate, so a plain copy of the input would show up as well
  // as a projected result.
  float out[3] = {7, 7, 7};
  const float in[3] = {1, 2, 3};
  engine_project_point(out, in);
  EXPECT_EQ(out[0], 7.0f);
  EXPECT_EQ(out[2], 7.0f);
}

// The shared renderer exists and its filler override records.
struct Entry : ::testing::Test {
  void SetUp() override {
    // A flat call on a buffer with a depth buffer creates the shared renderer. It outlives the
    // fixture, so this happens at most once per run; the override can only be set after it.
    if (engine_renderer() == nullptr) {
      Buffer warm(8, 8, true);
      DriverVertex a = dv(0, 0, 0), b = dv(1, 0, 0), c = dv(0, 1, 0);
      engine_flat_triangle(&warm.b, &a, &b, &c, 0);
    }
    ASSERT_NE(engine_renderer(), nullptr);
    engine_renderer()->filler_override = record_filler;
    recorded().clear();
  }
  // The renderer is shared by the whole program, so a leftover override would make the later pixel
  // tests record triangles instead of drawing them.
  void TearDown() override { engine_renderer()->filler_override = nullptr; }
};

TEST_F(Entry, TexturedTrianglesGoThroughTheRendererAtFocal400) {
  Buffer buffer(320, 160, true);
  std::vector<uint32_t> texels = counting_texels();
  // Selecting another driver first gives the name check near the end its meaning: "mmx256z" can
  // then only come from the textured call.
  ASSERT_EQ(polygon_select("ansi"), 1);
  DriverVertex a = dv(20, 10, 100, 64, 128), b = dv(60, 10, 100, 192, 128), c = dv(20, 50, 100, 64, 255);
  engine_textured_triangle(&buffer.b, &a, &b, &c, texels.data());
  ASSERT_EQ(recorded().size(), 1u);
  const RecordedTriangle& t = recorded()[0];
  // The vertex arrays hold x and y on screen, then the camera z, then u and v divided by 256: 64
  // becomes 0.25 and 128 becomes 0.5. The perspective divisor is z plus the focal length, here 100
  // + 400.
  EXPECT_EQ(t.material->flags, 0x84u);
  const RenderTarget* texture = t.material->textures[1];
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(texture->width, 256);
  EXPECT_EQ(texture->height, 256);
  EXPECT_EQ(texture->pixels, texels.data());
  EXPECT_EQ(texture->depth, nullptr);
  EXPECT_EQ(t.target->width, 320);
  EXPECT_EQ(t.target->height, 160);
  EXPECT_EQ(t.target->pixels, buffer.b.pixels);
  EXPECT_EQ(t.target->depth, buffer.b.depth);
  // x not mirrored, focal 400: 160 + 20 * 400 / 500, 80 - 10 * 400 / 500.
  EXPECT_FLOAT_EQ(t.v[0][0], 176.0f);
  EXPECT_FLOAT_EQ(t.v[0][1], 72.0f);
  EXPECT_EQ(t.v[0][2], 100.0f);
  EXPECT_EQ(t.v[0][3], 0.25f);
  EXPECT_EQ(t.v[0][4], 0.5f);
  EXPECT_EQ(polygon_current()->name, std::string("mmx256z"));  // reselected on every textured call
  // The water part projects its points with the projection this call set.
  float out[3];
  const float in[3] = {20, 10, 100};
  engine_project_point(out, in);
  EXPECT_FLOAT_EQ(out[0], 176.0f);
  EXPECT_FLOAT_EQ(out[1], 72.0f);
}

TEST_F(Entry, FlatTrianglesAreMirroredAtFocal300WithTheColourFromTheMaterial) {
  Buffer buffer(320, 160, true);
  ASSERT_EQ(polygon_select("ansiz"), 1);
  DriverVertex a = dv(20, 10, 100), b = dv(60, 10, 100), c = dv(20, 50, 100);
  // The extra top byte must not leak into the colour: only the low three bytes reach the vertices.
  engine_flat_triangle(&buffer.b, &a, &b, &c, pixel_rgb(0x20, 0x40, 0xFF) | 0xAB000000u);
  ASSERT_EQ(recorded().size(), 1u);
  const RecordedTriangle& t = recorded()[0];
  EXPECT_EQ(t.material->flags, 0x40004u);
  // -20 at focal 300: 160 - 20 * 300 / 400 = 145; 80 - 10 * 300 / 400 = 72.5.
  EXPECT_FLOAT_EQ(t.v[0][0], 145.0f);
  EXPECT_FLOAT_EQ(t.v[0][1], 72.5f);
  // Slots 3 to 5 carry the colour here, where a textured triangle has u and v. Bytes are divided
  // by 256, not 255, so a full channel stays just below 1.
  EXPECT_EQ(t.v[0][3], 0x20 / 256.0f);
  EXPECT_EQ(t.v[0][4], 0x40 / 256.0f);
  EXPECT_EQ(t.v[0][5], 255 / 256.0f);
  // With the renderer in place the flat call leaves the selection alone.
  EXPECT_EQ(polygon_current()->name, std::string("ansiz"));
}

// The first case draws, and each other case breaks one condition. The unequal shades come in two
// patterns because a check of only the first pair would let 10, 10, 11 through, and a check of
// only the last pair would let 11, 10, 10 through.
TEST_F(Entry, FlatTrianglesDrawOnlyWithDepthNoShadeTableAndEqualShades) {
  uint8_t shade_table[64 * 256] = {};
  struct Case {
    const char* what;
    bool depth;
    bool shade_table;
    uint32_t renderer_word;
    float shades[3];
    bool drawn;
  } cases[] = {
      {"depth buffer, equal shades", true, false, 0, {10, 10, 10}, true},
      {"shades 10, 10, 11", true, false, 0, {10, 10, 11}, false},
      {"shades 11, 10, 10", true, false, 0, {11, 10, 10}, false},
      {"no depth buffer", false, false, 0, {10, 10, 10}, false},
      {"a shade table", true, true, 0, {10, 10, 10}, false},
      {"the second renderer word set", true, false, 1, {10, 10, 10}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both the recorder and the buffer start empty for each case, so an earlier triangle cannot
    // count towards a later one.
    recorded().clear();
    Buffer buffer(64, 64, c.depth, c.shade_table ? shade_table : nullptr);
    buffer.b.renderer_word = c.renderer_word;
    DriverVertex a = dv(-5, -5, 0, 0, 0, c.shades[0]), b = dv(5, -5, 0, 0, 0, c.shades[1]),
                 d = dv(0, 5, 0, 0, 0, c.shades[2]);
    engine_flat_triangle(&buffer.b, &a, &b, &d, 0xFFFFFF);
    EXPECT_EQ(recorded().size(), c.drawn ? 1u : 0u);
  }
}

// All four combinations of the two pointers are tried. Through the renderer no pixels change,
// because the override only records; the direct fillers bypass the override and write to the
// buffer, which is how the two paths are told apart.
TEST_F(Entry, TexturedPathFollowsDepthBufferAndShadeTable) {
  uint8_t shade_table[64 * 256] = {};
  std::vector<uint32_t> texels = counting_texels();
  struct Case {
    const char* what;
    bool depth;
    bool shade_table;
    bool through_renderer;
    bool pixels_drawn;
  } cases[] = {
      {"depth buffer: the renderer", true, false, true, false},
      {"neither: the direct filler", false, false, false, true},
      {"depth and shade table: the direct depth-tested filler", true, true, false, true},
      {"shade table only: nothing", false, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    recorded().clear();
    Buffer buffer(64, 64, c.depth, c.shade_table ? shade_table : nullptr);
    // Screen coordinates for the direct fillers, camera space for the renderer.
    DriverVertex a = dv(4, 4, 10, 0, 0), b = dv(20, 6, 10, 16, 2), d = dv(8, 20, 10, 4, 16);
    engine_textured_triangle(&buffer.b, &a, &b, &d, texels.data());
    EXPECT_EQ(recorded().size(), c.through_renderer ? 1u : 0u);
    EXPECT_EQ(buffer.count_not(0) > 0, c.pixels_drawn);
  }
}

// The entry points keep what the projection and the selection came to and
// reuse it: whatever was set in between (the other entry point, another
// target size, a projection or a selection made by someone else, an emptied
// registry), each call hands on what a fresh renderer_set_projection and
// polygon_select would have given.
TEST_F(Entry, KeptProjectionAndSelectionMatchFreshOnes) {
  std::vector<uint32_t> texels = counting_texels();
  Buffer wide(320, 160, true), tall(200, 300, true), small(64, 48, true);
  RenderTarget reference_target = {};
  // The reference is a separate renderer with its own projection, so nothing done to the shared
  // one affects it. It also needs the recording override, since the comparison is between recorded
  // triangles.
  Renderer* reference = renderer_create(&reference_target, 1, 1, 1, 0);
  ASSERT_NE(reference, nullptr);
  reference->filler_override = record_filler;
  Material textured(0x84), flat(0x40004);
  struct Step {
    Buffer* buffer;
    bool textured;
    const char* meddle;  // what happens before the call
  } steps[] = {
      {&wide, true, ""},       {&wide, true, ""},         {&wide, false, ""},          {&wide, true, ""},
      {&tall, true, ""},       {&small, false, ""},       {&wide, true, "projection"}, {&wide, true, "ansi"},
      {&wide, false, "ansi"},  {&tall, true, "reset"},    {&tall, true, ""},           {&small, true, "projection"},
      {&small, false, "projection"}, {&small, false, ""},
  };
  int index = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(testing::Message() << "step " << index++ << " " << step.meddle);
    const std::string meddle = step.meddle;
    // This projection, 100 x 50 at focal 123, matches none of the steps, so an entry point that
    // trusted its kept values without looking at the renderer would produce visibly different
    // vertices.
    if (meddle == "projection") renderer_set_projection(engine_renderer(), 100, 50, 123, 0);
    if (meddle == "ansi") {
      ASSERT_EQ(polygon_select("ansi"), 1);
    }
    if (meddle == "reset") polygon_registry_reset();
    // Taken after the interference and before the call, because a flat call must preserve exactly
    // this selection. A reset registry may leave no current driver, hence the null check.
    const bool was_ansi = polygon_current() != nullptr && polygon_current()->name == std::string("ansi");
    DriverVertex a = dv(-30, -20, 50, 10, 20), b = dv(40, -10, 60, 200, 30), c = dv(5, 35, 40, 90, 250);
    recorded().clear();
    if (step.textured) {
      engine_textured_triangle(&step.buffer->b, &a, &b, &c, texels.data());
    } else {
      engine_flat_triangle(&step.buffer->b, &a, &b, &c, pixel_rgb(10, 20, 30));
    }
    // This has to be a copy: the recorder is cleared and filled again by the reference draw below.
    const std::vector<RecordedTriangle> got = recorded();
    ASSERT_FALSE(got.empty());
    // The same triangle through a renderer given the projection afresh.
    const float focal = step.textured ? 400.0f : 300.0f;
    reference_target = {step.buffer->b.width, step.buffer->b.height, 0, 0, step.buffer->b.depth,
                        step.buffer->b.pixels};
    // The projection is set on every step, even when nothing changed, so the reference never
    // depends on an earlier one.
    renderer_set_projection(reference, float(step.buffer->b.width), float(step.buffer->b.height), focal, 0);
    // The diffuse values are 10, 20 and 30 over 256, the same colour as the pixel_rgb(10, 20, 30)
    // passed to the flat call.
    for (int i = 0; i < 3; ++i) flat->diffuse[i] = float(i * 10 + 10) / 256.0f;
    const DriverVertex* p[3] = {&a, &b, &c};
    // Zeroing the whole array matters, because the comparison below covers every float of a
    // vertex, including those not assigned here.
    float v[3][RENDER_MAX_VERTEX_FLOATS] = {};
    for (int k = 0; k < 3; ++k) {
      // The reference takes renderer input directly, so the conversions of the entry points are
      // repeated by hand: x negated for flat triangles, u and v divided by 256 for textured ones.
      // Flat colour slots stay 0 and are filled from the material.
      v[k][0] = step.textured ? p[k]->x : -p[k]->x;
      v[k][1] = p[k]->y;
      v[k][2] = p[k]->z;
      v[k][3] = step.textured ? p[k]->u / 256.0f : 0;
      v[k][4] = step.textured ? p[k]->v / 256.0f : 0;
    }
    recorded().clear();
    renderer_draw_triangle(reference, step.textured ? textured.m : flat.m, v[0], v[1], v[2]);
    ASSERT_EQ(recorded().size(), got.size());
    // Comparing bytes rather than values allows no rounding difference at all. On the 64 x 48
    // buffer the second textured vertex projects to x = 32 + 40 * 400 / 460, about 66.8, past the
    // right edge, so the edge planes matter here too.
    for (size_t t = 0; t < got.size(); ++t) EXPECT_EQ(std::memcmp(got[t].v, recorded()[t].v, sizeof got[t].v), 0);
    // The renderer's own fields are compared as well, since a stale one might not show in this
    // particular triangle.
    const Renderer* r = engine_renderer();
    EXPECT_EQ(r->focal, reference->focal);
    EXPECT_EQ(r->x_scale, reference->x_scale);
    EXPECT_EQ(r->y_scale, reference->y_scale);
    EXPECT_EQ(r->centre_x, reference->centre_x);
    EXPECT_EQ(r->centre_y, reference->centre_y);
    EXPECT_EQ(r->view_width, reference->view_width);
    EXPECT_EQ(r->view_height, reference->view_height);
    EXPECT_EQ(std::memcmp(r->planes, reference->planes, sizeof r->planes), 0);
    // Textured calls always end with "mmx256z" selected; flat ones leave
    // the selection as it was.
    ASSERT_NE(polygon_current(), nullptr);
    if (step.textured || !was_ansi) {
      EXPECT_EQ(polygon_current()->name, std::string("mmx256z"));
    } else {
      EXPECT_EQ(polygon_current()->name, std::string("ansi"));
    }
  }
  EXPECT_EQ(polygon_registered_count(), 3) << "the reset registry got the built-in drivers again";
  // Only the reference is destroyed; the shared renderer stays for the tests that follow.
  renderer_destroy(reference);
}

// The results agree with dividing by 256, scaling by 255 and truncating: 255 gives 254.004 and 128
// gives 127.5. The renderer must already exist when this test starts, so an Entry test has to run
// before it in the same process.
TEST(EntryPixels, FlatColourBytes255And128Become254And127) {
  Buffer buffer(64, 64, true);
  ASSERT_NE(engine_renderer(), nullptr);
  DriverVertex a = dv(-20, -20, 0), b = dv(20, -20, 0), c = dv(0, 20, 0);
  engine_flat_triangle(&buffer.b, &a, &b, &c, pixel_rgb(255, 128, 0));
  EXPECT_EQ(buffer.at(32, 32) & 0xFFFFFF, pixel_rgb(254, 127, 0));
  EXPECT_EQ(buffer.depth[32 * 64 + 32], 0);
}

TEST(EntryPixels, FlatIsMirroredAgainstTextured) {
  // The same right-hand triangle lands on the right when textured and on the
  // left when flat.
  std::vector<uint32_t> texels(65536, pixel_rgb(9, 9, 9));
  // At z = 0 the divisor equals the focal length, so both paths have a scale of 1 despite their
  // different focals. Around the centre at 32, x from 10 to 30 lands on 42 to 62 when textured and
  // on 2 to 22 when flat.
  DriverVertex a = dv(10, -5, 0), b = dv(30, -5, 0), c = dv(10, 5, 0);
  Buffer textured(64, 64, true), flat(64, 64, true);
  engine_textured_triangle(&textured.b, &a, &b, &c, texels.data());
  engine_flat_triangle(&flat.b, &a, &b, &c, pixel_rgb(9, 9, 9));
  int textured_right = 0, textured_left = 0, flat_right = 0, flat_left = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      (x >= 32 ? textured_right : textured_left) += textured.at(x, y) != 0;
      (x >= 32 ? flat_right : flat_left) += flat.at(x, y) != 0;
    }
  EXPECT_GT(textured_right, 0);
  EXPECT_EQ(textured_left, 0);
  EXPECT_GT(flat_left, 0);
  EXPECT_EQ(flat_right, 0);
}

// For z = 10 the renderer stores 10 and the direct filler 655360. A smaller value counts as
// nearer, so red wins at the centre in either order: 655360 fails against a stored 10, while 10
// passes against a stored 655360.
TEST(EntryPixels, RendererDepthsAlwaysBeatTheDirectDepthFiller) {
  // The renderer stores truncate(z + 0.5), the direct filler z in 16.16.
  uint8_t shade_table[64 * 256] = {};
  std::vector<uint32_t> red(65536, pixel_rgb(255, 0, 0)), blue(65536, pixel_rgb(0, 0, 255));
  DriverVertex a = dv(-30, -30, 10, 0, 0), b = dv(30, -30, 10, 0, 0), c = dv(0, 30, 10, 0, 0);
  // This triangle covers the whole buffer, as the farthest pixel centre has x + y = 127, below
  // 128. The renderer's triangle only starts near 2.7, so pixel (2, 2) shows the direct filler
  // alone.
  DriverVertex sa = dv(0, 0, 10, 0, 0), sb = dv(128, 0, 10, 0, 0), sc = dv(0, 128, 10, 0, 0);
  for (bool renderer_first : {true, false}) {
    SCOPED_TRACE(renderer_first ? "renderer first" : "direct first");
    Buffer buffer(64, 64, true);
    auto through_renderer = [&] { engine_textured_triangle(&buffer.b, &a, &b, &c, red.data()); };
    auto direct = [&] {
      // Attaching a shade table is what steers the call to the direct depth-tested filler. It is
      // detached afterwards, or the next textured call would miss the renderer.
      buffer.b.shade_table = shade_table;
      engine_textured_triangle(&buffer.b, &sa, &sb, &sc, blue.data());
      buffer.b.shade_table = nullptr;
    };
    if (renderer_first) {
      through_renderer();
      direct();
    } else {
      direct();
      through_renderer();
    }
    EXPECT_EQ(buffer.at(32, 32) & 0xFFFFFF, pixel_rgb(255, 0, 0));
    EXPECT_EQ(buffer.depth[32 * 64 + 32], 10);
    EXPECT_EQ(buffer.at(2, 2) & 0xFFFFFF, pixel_rgb(0, 0, 255));
    EXPECT_EQ(buffer.depth[2 * 64 + 2], static_cast<int32_t>(10.0f * 65536));
  }
}

// Each call leaves out one pointer: the texels, the buffer or a vertex. Texel 5 and colour 1 are
// nonzero, so a single drawn pixel would be counted.
TEST(EntryPixels, MissingPiecesDrawNothing) {
  Buffer buffer(16, 16, true);
  std::vector<uint32_t> texels(65536, 5);
  DriverVertex a = dv(0, 0, 0), b = dv(5, 0, 0), c = dv(0, 5, 0);
  engine_textured_triangle(&buffer.b, &a, &b, &c, nullptr);
  engine_textured_triangle(nullptr, &a, &b, &c, texels.data());
  engine_textured_triangle(&buffer.b, nullptr, &b, &c, texels.data());
  engine_flat_triangle(nullptr, &a, &b, &c, 1);
  engine_flat_triangle(&buffer.b, &a, nullptr, &c, 1);
  EXPECT_EQ(buffer.count_not(0), 0);
}

// ---- the direct fillers ----

TEST(DirectFill, AffineTexelsAtPixelCentresWrapInsideTheTexture) {
  std::vector<uint32_t> texels = counting_texels();
  // The starts make u and v cross the texture edge in both directions. From u0 = -10, pixel 9
  // samples at -0.5 and wraps to column 255, and pixel 10 samples at 0.5 in column 0.
  struct Case {
    float u0, v0;
  } cases[] = {{0, 0}, {250, 3}, {-10, 252}, {1000, -1000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "u0 " << c.u0 << " v0 " << c.v0);
    Buffer buffer(48, 48, false);
    DriverVertex a = dv(0, 0, 0, c.u0, c.v0), b = dv(40, 0, 0, c.u0 + 40, c.v0),
                 d = dv(0, 40, 0, c.u0, c.v0 + 40);
    direct_textured_triangle(&buffer.b, &a, &b, &d, texels.data());
    int drawn = 0, wrong = 0;
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 48; ++x) {
        if (buffer.at(x, y) == 0) continue;
        ++drawn;
        // u at the centre is u0 + x + 0.5.
        int u = static_cast<int>(std::floor(c.u0 + x + 0.5f)) & 255;
        int v = static_cast<int>(std::floor(c.v0 + y + 0.5f)) & 255;
        wrong += buffer.at(x, y) != texels[v * 256 + u];
      }
    // A centre is inside when x + y + 1 < 40, which gives rows of 39, 38, down to 1 pixels, 780 in
    // all. Centres exactly on the slanted edge are not drawn.
    EXPECT_EQ(drawn, 40 * 39 / 2);  // centres strictly inside or on the top-left edges
    EXPECT_EQ(wrong, 0);
  }
}

// The quad a, b, c, d is split along the diagonal from a to c. Fractional corners keep the edges
// off the pixel grid, and the second triangle must leave every pixel of the first alone.
TEST(DirectFill, SharedEdgesNeitherOverlapNorLeaveGaps) {
  std::vector<uint32_t> one(65536, 1), two(65536, 2);
  Buffer buffer(40, 40, false);
  DriverVertex a = dv(3.3f, 2.7f, 0), b = dv(37.1f, 5.2f, 0), c = dv(20.6f, 36.4f, 0), d = dv(1.2f, 30.9f, 0);
  direct_textured_triangle(&buffer.b, &a, &b, &c, one.data());
  std::vector<uint32_t> first = buffer.pixels;
  direct_textured_triangle(&buffer.b, &a, &c, &d, two.data());
  int overwritten = 0;
  for (size_t i = 0; i < first.size(); ++i) overwritten += first[i] == 1 && buffer.pixels[i] != 1;
  EXPECT_EQ(overwritten, 0);
  // Every pixel whose centre lies strictly inside the quad is covered.
  auto inside = [](float px, float py, const DriverVertex& p, const DriverVertex& q) {
    // The cross product is the distance from the edge times the edge's length, so 0.5 on the
    // 34-pixel edge from a to b is about 0.015 pixels. It is positive inside only while the
    // corners are taken in the order a, b, c, d.
    return (q.x - p.x) * (py - p.y) - (q.y - p.y) * (px - p.x) > 0.5f;
  };
  int gaps = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) {
      float px = x + 0.5f, py = y + 0.5f;
      // Only the four outer edges are tested, not the diagonal, so a gap along the shared edge is
      // counted.
      if (inside(px, py, a, b) && inside(px, py, b, c) && inside(px, py, c, d) && inside(px, py, d, a))
        gaps += buffer.at(x, y) == 0;
    }
  EXPECT_EQ(gaps, 0);
}

TEST(DirectFill, SpansStayInsideTheClipRectangle) {
  std::vector<uint32_t> texels(65536, 3);
  for (bool with_depth : {false, true}) {
    SCOPED_TRACE(with_depth ? "depth-tested" : "plain");
    Buffer buffer(32, 32, with_depth);
    buffer.b.clip_left = 5;
    buffer.b.clip_right = 20;
    buffer.b.clip_top = 3;
    buffer.b.clip_bottom = 10;
    // The triangle covers the entire buffer, so the clip rectangle alone decides what is drawn.
    // Its limits are inclusive: columns 5 to 20 and rows 3 to 10, 128 pixels.
    DriverVertex a = dv(-100, -100, 1), b = dv(200, -50, 1), c = dv(10, 300, 1);
    if (with_depth) {
      direct_textured_triangle_depth(&buffer.b, &a, &b, &c, texels.data());
    } else {
      direct_textured_triangle(&buffer.b, &a, &b, &c, texels.data());
    }
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) {
        bool in_clip = x >= 5 && x <= 20 && y >= 3 && y <= 10;
        EXPECT_EQ(buffer.at(x, y) == 3, in_clip) << x << ", " << y;
      }
  }
}

// Clip limits outside the 16 x 16 buffer are cut back to it. A row whose table entry points
// outside the pixels is skipped on its own, and drawing carries on with the rows after it.
TEST(DirectFill, ClipRectangleBeyondTheBufferAndDamagedRowsAreSafe) {
  std::vector<uint32_t> texels(65536, 3);
  Buffer buffer(16, 16, true);
  buffer.b.clip_left = -50;
  buffer.b.clip_right = 900;
  buffer.b.clip_top = -7;
  buffer.b.clip_bottom = 400;
  buffer.rows[5] = 1 << 30;  // a row table entry past the pixels
  buffer.rows[6] = -16;
  DriverVertex a = dv(-100, -100, 1), b = dv(200, -50, 1), c = dv(10, 300, 1);
  direct_textured_triangle(&buffer.b, &a, &b, &c, texels.data());
  direct_textured_triangle_depth(&buffer.b, &a, &b, &c, texels.data());
  for (int y = 0; y < 16; ++y) EXPECT_EQ(buffer.at(0, y) == 3, y != 5 && y != 6) << y;
}

// All corners share one z, so every pixel has the same depth, 10.7 * 65536 truncated to 701235. A
// stored 701235 rejects the pixel and 701236 accepts it. A rejected pixel must keep its stored
// depth too.
TEST(DirectFill, DepthTestStoresSixteenSixteenAndIsStrict) {
  std::vector<uint32_t> first(65536, 1), second(65536, 2);
  struct Case {
    float z;
    int32_t stored;
    bool drawn;
  } cases[] = {
      {10.7f, DEPTH_FAR, true},
      {10.7f, static_cast<int32_t>(10.7f * 65536), false},  // equal: not drawn
      {10.7f, static_cast<int32_t>(10.7f * 65536) + 1, true},
      {10.7f, 11, false},  // a renderer depth of 11 is nearer than 10.7 in 16.16
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "stored " << c.stored);
    Buffer buffer(16, 16, true);
    std::fill(buffer.depth.begin(), buffer.depth.end(), c.stored);
    DriverVertex a = dv(0, 0, c.z), b = dv(16, 0, c.z), d = dv(0, 16, c.z);
    direct_textured_triangle_depth(&buffer.b, &a, &b, &d, first.data());
    EXPECT_EQ(buffer.at(2, 2) == 1, c.drawn);
    EXPECT_EQ(buffer.depth[2 * 16 + 2], c.drawn ? static_cast<int32_t>(10.7f * 65536) : c.stored);
  }
}

// The first triangle has no height; the second has height but spans of no width. Comparisons with
// NaN are false, so a test such as area == 0 would not stop the third. Both fillers draw into one
// buffer, so a pixel from either fails the case.
TEST(DirectFill, DegenerateAndNonFiniteTrianglesDrawNothing) {
  std::vector<uint32_t> texels(65536, 3);
  const float nan = std::nanf("");
  struct Case {
    const char* what;
    DriverVertex a, b, c;
  } cases[] = {
      {"one row", dv(0, 4, 0), dv(9, 4, 0), dv(5, 4, 0)},
      {"collinear", dv(0, 0, 0), dv(4, 4, 0), dv(9, 9, 0)},
      {"NaN", dv(nan, 0, 0), dv(9, 1, 0), dv(3, 9, 0)},
      {"infinite", dv(0, 0, 0), dv(INFINITY, 1, 0), dv(3, 9, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Buffer buffer(16, 16, true);
    direct_textured_triangle(&buffer.b, &c.a, &c.b, &c.c, texels.data());
    direct_textured_triangle_depth(&buffer.b, &c.a, &c.b, &c.c, texels.data());
    EXPECT_EQ(buffer.count_not(0), 0);
  }
}

}  // namespace
