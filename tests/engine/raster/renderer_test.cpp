// The triangle renderer: layout, projection, reject, culling, lighting,
// clipping and fanning, observed through the filler override.
#include "engine/renderer.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "raster_fixtures.h"
#include "services/alloc.h"

namespace {

constexpr float FOCAL = 400;

struct RendererFixture : ::testing::Test {
  Canvas canvas{320, 160};
  Renderer* r = nullptr;
  void SetUp() override {
    r = renderer_create(&canvas.target, 320, 160, FOCAL, 0);
    ASSERT_NE(r, nullptr);
    r->filler_override = record_filler;
    recorded().clear();
  }
  void TearDown() override { renderer_destroy(r); }
};

struct V {
  float f[RENDER_MAX_VERTEX_FLOATS];
};
V vtx(float x, float y, float z) {
  V v = {};
  v.f[0] = x;
  v.f[1] = y;
  v.f[2] = z;
  return v;
}

TEST(MaterialLayout, OffsetsFollowTheFlagOrder) {
  struct Case {
    uint32_t flags;
    int attributes, tex1, tex2, tex3, extra1, extra2, lighting, normal, ambient, diffuse, specular, emissive;
  } cases[] = {
      {0x84, 2, 3, -1, -1, -1, -1, 0, -1, -1, -1, -1, -1},
      {0x40004, 0, -1, -1, -1, -1, -1, 0, -1, -1, -1, -1, -1},
      {0x80 | 0x200 | 0x1000, 5, 3, -1, 5, 7, -1, 0, -1, -1, -1, -1, -1},
      {0x100 | 0x2000, 3, -1, 3, -1, -1, 5, 0, -1, -1, -1, -1, -1},
      {0x8 | 0x80 | 0x8000, 2, 3, -1, -1, -1, -1, 6, 5, -1, 8, -1, -1},
      {0x8 | 0xF80 | 0x3000 | 0x3C000, 12, 3, 5, 7, 13, 14, 15, 15, 18, 21, 24, 27},
  };
  for (const Case& c : cases) {
    Material m(c.flags);
    const MaterialLayout& l = m->layout;
    SCOPED_TRACE(testing::Message() << std::hex << "flags 0x" << c.flags);
    EXPECT_EQ(l.attribute_count, c.attributes);
    EXPECT_EQ(l.texture_offset[0], c.tex1);
    EXPECT_EQ(l.texture_offset[1], c.tex2);
    EXPECT_EQ(l.texture_offset[2], c.tex3);
    EXPECT_EQ(l.extra_offset[0], c.extra1);
    EXPECT_EQ(l.extra_offset[1], c.extra2);
    EXPECT_EQ(l.lighting_count, c.lighting);
    EXPECT_EQ(l.normal_offset, c.normal);
    EXPECT_EQ(l.ambient_offset, c.ambient);
    EXPECT_EQ(l.diffuse_offset, c.diffuse);
    EXPECT_EQ(l.specular_offset, c.specular);
    EXPECT_EQ(l.emissive_offset, c.emissive);
  }
}

TEST(MaterialCreate, Defaults) {
  RenderMaterial* m = material_create();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->flags, 1u);
  EXPECT_EQ(m->one, 1);
  EXPECT_EQ(m->zero, 0);
  EXPECT_EQ(m->opacity, 1.0f);
  EXPECT_EQ(m->shininess, 8);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(m->ambient[i], 0.1f);
    EXPECT_EQ(m->diffuse[i], 1.0f);
    EXPECT_EQ(m->specular[i], 1.0f);
    EXPECT_EQ(m->emissive[i], 0.0f);
  }
  for (RenderTarget* t : m->textures) EXPECT_EQ(t, nullptr);
  material_destroy(m);
}

TEST(RendererCreate, FieldsAndProjection) {
  Canvas canvas(320, 160);
  Renderer* r = renderer_create(&canvas.target, 160, 80, 300, 7);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->flags, 3u);
  EXPECT_EQ(r->one, 1);
  EXPECT_EQ(r->near_value, 40.0f);
  EXPECT_EQ(r->far_value, FLT_MAX);
  EXPECT_NE(r->default_material, nullptr);
  EXPECT_EQ(r->centre_x, 160.0f);
  EXPECT_EQ(r->centre_y, 80.0f);
  EXPECT_EQ(r->x_scale, 600.0f);  // (320 / 160) * 300
  EXPECT_EQ(r->y_scale, 600.0f);
  // Left plane: (-f, 0, -view_width / 2) normalised, f = focal + 0.5.
  float len = std::sqrt(300.5f * 300.5f + 80.0f * 80.0f);
  EXPECT_NEAR(r->planes[0].x, -300.5f / len, 1e-6);
  EXPECT_NEAR(r->planes[0].z, -80.0f / len, 1e-6);
  EXPECT_NEAR(r->planes[1].x, 300.5f / len, 1e-6);
  float len_v = std::sqrt(300.5f * 300.5f + 40.0f * 40.0f);
  EXPECT_NEAR(r->planes[2].y, 300.5f / len_v, 1e-6);
  EXPECT_NEAR(r->planes[3].y, -300.5f / len_v, 1e-6);
  EXPECT_NEAR(r->planes[3].z, -40.0f / len_v, 1e-6);
  renderer_destroy(r);

  Renderer* plain = renderer_create(&canvas.target, 320, 160, 400, 0);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->default_material, nullptr);
  EXPECT_EQ(plain->flags, 0u);
  renderer_destroy(plain);
  EXPECT_EQ(renderer_set_projection(nullptr, 1, 1, 1, 0), 0);
}

TEST(RendererCreate, FailsWhenMemoryRunsOut) {
  Canvas canvas(8, 8);
  heap_set_limit(sizeof(Renderer) - 1);
  EXPECT_EQ(renderer_create(&canvas.target, 8, 8, 400, 0), nullptr);
  heap_set_limit(sizeof(Renderer));  // the renderer fits, its default material does not
  static_assert(sizeof(RenderMaterial) > sizeof(Renderer));
  EXPECT_EQ(renderer_create(&canvas.target, 8, 8, 400, 4), nullptr);
  EXPECT_EQ(material_create(), nullptr);
  heap_set_limit(SIZE_MAX);
}

TEST_F(RendererFixture, ProjectionRoundsTheReciprocalToSinglePrecision) {
  // Chosen so that dividing directly gives a different float.
  const float in[3] = {1.85f, 10.0f, 104.0f};
  volatile float d = FOCAL + in[2];
  volatile float reciprocal = 1.0f / d;
  float direct = 160.0f + in[0] * 400.0f / d;
  float expected_x = 160.0f + in[0] * 400.0f * reciprocal;
  ASSERT_NE(direct, expected_x);
  float out[3];
  renderer_project(r, out, in);
  EXPECT_EQ(out[0], expected_x);
  EXPECT_EQ(out[1], 80.0f - in[1] * 400.0f * reciprocal);
  EXPECT_EQ(out[2], 104.0f);
}

TEST_F(RendererFixture, NoMaterialAnywhereIsMinusOne) {
  V a = vtx(0, 0, 10), b = vtx(10, 0, 10), c = vtx(0, 10, 10);
  EXPECT_EQ(renderer_draw_triangle(r, nullptr, a.f, b.f, c.f), -1);
  // Rejection comes before the material check.
  V d = vtx(0, 0, -500), e = vtx(10, 0, -500), f = vtx(0, 10, -500);
  EXPECT_EQ(renderer_draw_triangle(r, nullptr, d.f, e.f, f.f), 0);

  Renderer* with_default = renderer_create(&canvas.target, 320, 160, FOCAL, 4);
  with_default->filler_override = record_filler;
  with_default->default_material->flags = 0x84;
  EXPECT_EQ(renderer_draw_triangle(with_default, nullptr, a.f, b.f, c.f), 1);
  ASSERT_EQ(recorded().size(), 1u);
  EXPECT_EQ(recorded()[0].material, with_default->default_material);
  renderer_destroy(with_default);
}

TEST_F(RendererFixture, RejectsOnlyWhenAllVerticesAreBehindTheEye) {
  Material m(0x84);
  V a = vtx(0, 0, -401), b = vtx(10, 0, -402), c = vtx(0, 10, -450);
  EXPECT_EQ(renderer_draw_triangle(r, m.m, a.f, b.f, c.f), 0);
  EXPECT_EQ(a.f[2], -401.0f);  // untouched
  EXPECT_TRUE(recorded().empty());

  // One vertex behind the eye: the side planes cut it away.
  V d = vtx(0, 0, -600), e = vtx(20, 0, 100), f = vtx(0, 20, 100);
  int n = renderer_draw_triangle(r, m.m, d.f, e.f, f.f);
  EXPECT_GE(n, 1);
  ASSERT_EQ(recorded().size(), static_cast<size_t>(n));
  for (const RecordedTriangle& t : recorded()) {
    for (const auto& v : t.v) {
      EXPECT_GE(v[0], 0.0f);
      EXPECT_LE(v[0], 320.0f);
      EXPECT_GE(v[1], 0.0f);
      EXPECT_LE(v[1], 160.0f);
      EXPECT_GT(v[2], -FOCAL);
    }
  }
}

TEST_F(RendererFixture, CullingUsesTheEyeRelativeFacingValue) {
  // A triangle in the plane z = -100, between the eye (z = -400) and the
  // origin: its facing value is positive only when focal is added to p0.z.
  struct Case {
    uint32_t flags;
    bool reversed;
    bool drawn;
  } cases[] = {
      {0x80 | 0x1, false, true}, {0x80 | 0x1, true, false},  {0x80 | 0x2, false, false},
      {0x80 | 0x2, true, true},  {0x80 | 0x3, false, false}, {0x80 | 0x3, true, false},
      {0x80 | 0x4, false, true}, {0x80 | 0x4, true, true},   {0x80 | 0x5, true, true},
      {0x80, false, true},       {0x80, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "flags 0x" << c.flags << (c.reversed ? " reversed" : ""));
    recorded().clear();
    Material m(c.flags);
    V a = vtx(0, 0, -100), b = vtx(10, 0, -100), d = vtx(0, 10, -100);
    int n = c.reversed ? renderer_draw_triangle(r, m.m, a.f, d.f, b.f)
                       : renderer_draw_triangle(r, m.m, a.f, b.f, d.f);
    EXPECT_EQ(n, c.drawn ? 1 : 0);
    EXPECT_EQ(recorded().size(), c.drawn ? 1u : 0u);
    // A culled triangle leaves the caller's vertices as they were.
    EXPECT_EQ(a.f[2], c.drawn ? 300.0f : -100.0f);
  }
}

TEST_F(RendererFixture, ClippingCountsAndFan) {
  struct Case {
    const char* what;
    V a, b, c;
    int triangles;
  } cases[] = {
      {"inside", vtx(-20, -10, 0), vtx(20, -10, 0), vtx(0, 20, 0), 1},
      {"across the left plane", vtx(-300, 0, 0), vtx(0, -20, 0), vtx(0, 20, 0), 2},
      {"across the right plane", vtx(300, 0, 0), vtx(0, 20, 0), vtx(0, -20, 0), 2},
      {"across the top plane", vtx(0, 200, 0), vtx(-20, 0, 0), vtx(20, 0, 0), 2},
      {"across the bottom plane", vtx(0, -200, 0), vtx(20, 0, 0), vtx(-20, 0, 0), 2},
      {"over the top right corner", vtx(170, 90, 0), vtx(0, 70, 0), vtx(150, 0, 0), 3},
      {"left of the view", vtx(-400, 0, 0), vtx(-300, -20, 0), vtx(-300, 20, 0), 0},
  };
  Material m(0x84);
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    recorded().clear();
    int n = renderer_draw_triangle(r, m.m, c.a.f, c.b.f, c.c.f);
    ASSERT_EQ(n, c.triangles);
    ASSERT_EQ(recorded().size(), static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) {
      const RecordedTriangle& t = recorded()[k];
      EXPECT_EQ(t.target, &canvas.target);
      EXPECT_EQ(t.material, m.m);
      // Fanned around the polygon's first vertex, consecutive pairs after it.
      EXPECT_EQ(std::memcmp(t.v[0], recorded()[0].v[0], sizeof(float) * 5), 0);
      if (k > 0) {
        EXPECT_EQ(std::memcmp(t.v[1], recorded()[k - 1].v[2], sizeof(float) * 5), 0);
      }
      for (const auto& v : t.v) {
        for (int i = 0; i < 5; ++i) EXPECT_TRUE(std::isfinite(v[i]));
        EXPECT_GE(v[0], -0.001f);
        EXPECT_LE(v[0], 320.001f);
        EXPECT_GE(v[1], -0.001f);
        EXPECT_LE(v[1], 160.001f);
      }
    }
  }
}

TEST_F(RendererFixture, ClippedPolygonKeepsTheEmitOrder) {
  // P0 outside the left plane, P1 and P2 inside. Edge P0-P1 emits only its
  // crossing, P1-P2 emits P1, P2-P0 emits P2 and its crossing: the polygon is
  // (X01, P1, P2, X20), fanned as (X01, P1, P2) and (X01, P2, X20).
  Material m(0x84);
  V a = vtx(-300, 0, 0), b = vtx(0, -20, 0), c = vtx(0, 20, 0);
  ASSERT_EQ(renderer_draw_triangle(r, m.m, a.f, b.f, c.f), 2);
  const RecordedTriangle& first = recorded()[0];
  const RecordedTriangle& second = recorded()[1];
  // P1 and P2 at z = 0 project 1:1 about the centre (160, 80).
  EXPECT_FLOAT_EQ(first.v[1][0], 160.0f);
  EXPECT_FLOAT_EQ(first.v[1][1], 100.0f);
  EXPECT_FLOAT_EQ(first.v[2][1], 60.0f);
  EXPECT_FLOAT_EQ(second.v[1][1], 60.0f);
  // The crossings lie just inside the left border, X01 below, X20 above the centre.
  EXPECT_NEAR(first.v[0][0], 0.2f, 0.1f);
  EXPECT_GT(first.v[0][1], 80.0f);
  EXPECT_NEAR(second.v[2][0], 0.2f, 0.1f);
  EXPECT_LT(second.v[2][1], 80.0f);
}

TEST_F(RendererFixture, AnEdgeLyingInAClipPlaneGivesNoNaN) {
  // x = nz * 512 and eye-relative z = -nx * 512 lie exactly in the left plane
  // (nx * x + nz * z is 0 with no rounding), whatever y is: the edge A-B has
  // a = b = 0.
  const Vec3& left = r->planes[0];
  float x = left.z * 512, z = -left.x * 512 - FOCAL;
  V a = vtx(x, 0, z), b = vtx(x, 20, z), c = vtx(0, 10, z);
  const float eye_a[3] = {x, 0, z + FOCAL}, eye_b[3] = {x, 20, z + FOCAL};
  ASSERT_EQ(vec3_dot3(&left.x, eye_a), 0.0f);
  ASSERT_EQ(vec3_dot3(&left.x, eye_b), 0.0f);
  Material m(0x84);
  EXPECT_GE(renderer_draw_triangle(r, m.m, a.f, b.f, c.f), 1);
  ASSERT_FALSE(recorded().empty());
  for (const RecordedTriangle& t : recorded())
    for (const auto& v : t.v)
      for (int i = 0; i < 5; ++i) EXPECT_TRUE(std::isfinite(v[i]));
}

TEST_F(RendererFixture, VerticesInAClipPlaneAreEmittedByBothOfTheirEdges) {
  // A vertex exactly in a plane is emitted by the edge that ends in it (as
  // the crossing, t = 1, written in lower case: within rounding of the
  // vertex) and by the edge that starts in it (itself, t = 0). A and F lie in
  // the left plane, B and C inside the view, D and E outside it on the left.
  // Triangles are listed as handed on, fanned from the first vertex.
  const Vec3& left = r->planes[0];
  const float x = left.z * 512, z = -left.x * 512 - FOCAL;
  const std::vector<V> points = {vtx(x, 0, z),      vtx(0, -20, 0),   vtx(0, 20, 0),
                                 vtx(-300, -20, 0), vtx(-300, 20, 0), vtx(x, 25, z)};
  struct Case {
    const char* what;
    const char* triangle;                 // three of A..F
    std::vector<const char*> handed_on;  // what reaches the filler
  } cases[] = {
      {"a vertex in the plane, the others inside", "ABC", {"ABC", "ACa"}},
      {"the same, the vertex in the plane second", "BAC", {"BaA", "BAC"}},
      {"a vertex in the plane, the others outside", "ADE", {"AAa"}},
      {"an edge in the plane, the third vertex inside", "AFB", {"AFB", "ABa"}},
      {"an edge in the plane, the third vertex outside", "AFD", {"AFF", "AFa"}},
  };
  Material m(0x84);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    recorded().clear();
    V in[3];
    for (int k = 0; k < 3; ++k) {
      in[k] = points[c.triangle[k] - 'A'];
      in[k].f[3] = float(c.triangle[k] - 'A');  // u names the point
    }
    ASSERT_EQ(renderer_draw_triangle(r, m.m, in[0].f, in[1].f, in[2].f), int(c.handed_on.size()));
    ASSERT_EQ(recorded().size(), c.handed_on.size());
    for (size_t t = 0; t < c.handed_on.size(); ++t) {
      for (int k = 0; k < 3; ++k) {
        const char label = c.handed_on[t][k];
        const int point = (label >= 'a' ? label - 'a' : label - 'A');
        float expected[3];
        renderer_project(r, expected, points[point].f);
        const float* got = recorded()[t].v[k];
        SCOPED_TRACE(testing::Message() << "triangle " << t << " vertex " << k << " (" << label << ")");
        EXPECT_NEAR(got[0], expected[0], 1e-3f);
        EXPECT_NEAR(got[1], expected[1], 1e-3f);
        EXPECT_NEAR(got[2], points[point].f[2], 1e-3f);
        EXPECT_NEAR(got[3], float(point), 1e-4f);
      }
    }
  }
}

TEST_F(RendererFixture, ClippedVerticesInterpolateEveryFloat) {
  // u runs with x, v with y; after clipping against the left plane the new
  // vertices keep that relation.
  Material m(0x84);
  V a = vtx(-300, 0, 0), b = vtx(0, -20, 0), c = vtx(0, 20, 0);
  a.f[3] = -300, a.f[4] = 0;
  b.f[3] = 0, b.f[4] = -20;
  c.f[3] = 0, c.f[4] = 20;
  ASSERT_EQ(renderer_draw_triangle(r, m.m, a.f, b.f, c.f), 2);
  for (const RecordedTriangle& t : recorded()) {
    for (const auto& v : t.v) {
      // Camera-space x = (screen x - centre) * (focal + z) / x_scale, z = 0.
      float x = (v[0] - 160.0f) * FOCAL / 400.0f;
      EXPECT_NEAR(v[3], x, 0.01f);
      EXPECT_EQ(v[2], 0.0f);
    }
  }
}

TEST_F(RendererFixture, ProjectedVerticesAndCallerSideEffects) {
  Material m(0x84);
  V a = vtx(-20, -10, 100), b = vtx(20, -10, 100), c = vtx(0, 20, 100);
  a.f[3] = 0.25f;
  a.f[4] = 0.75f;
  ASSERT_EQ(renderer_draw_triangle(r, m.m, a.f, b.f, c.f), 1);
  const RecordedTriangle& t = recorded()[0];
  // 160 + x * 400 / 500 and 80 - y * 400 / 500; z back in camera space.
  EXPECT_FLOAT_EQ(t.v[0][0], 144.0f);
  EXPECT_FLOAT_EQ(t.v[0][1], 88.0f);
  EXPECT_EQ(t.v[0][2], 100.0f);
  EXPECT_EQ(t.v[0][3], 0.25f);
  EXPECT_EQ(t.v[0][4], 0.75f);
  // The caller's z now carries the focal.
  EXPECT_EQ(a.f[2], 500.0f);
  EXPECT_EQ(b.f[2], 500.0f);
  EXPECT_EQ(c.f[2], 500.0f);
}

TEST_F(RendererFixture, FlatColourIsAppendedAfterTheAttributes) {
  Material flat(0x40004);
  flat->diffuse[0] = 0.25f;
  flat->diffuse[1] = 0.5f;
  flat->diffuse[2] = 0.75f;
  V a = vtx(-20, -10, 0), b = vtx(20, -10, 0), c = vtx(0, 20, 0);
  a.f[3] = 9;  // not part of a flat vertex
  ASSERT_EQ(renderer_draw_triangle(r, flat.m, a.f, b.f, c.f), 1);
  for (const auto& v : recorded()[0].v) {
    EXPECT_EQ(v[3], 0.25f);
    EXPECT_EQ(v[4], 0.5f);
    EXPECT_EQ(v[5], 0.75f);
  }
  Material textured_flat(0x40084);
  textured_flat->diffuse[0] = 0.5f;
  V d = vtx(-20, -10, 0), e = vtx(20, -10, 0), f = vtx(0, 20, 0);
  d.f[3] = 0.125f;
  ASSERT_EQ(renderer_draw_triangle(r, textured_flat.m, d.f, e.f, f.f), 1);
  EXPECT_EQ(recorded()[1].v[0][3], 0.125f);
  EXPECT_EQ(recorded()[1].v[0][5], 0.5f);
}

TEST_F(RendererFixture, LayoutsBeyondEighteenFloatsDrawNothing) {
  Material m(0x8 | 0x4 | 0xF80 | 0x3000 | 0x3C000);  // 30 floats a vertex
  V a = vtx(-20, -10, 0), b = vtx(20, -10, 0), c = vtx(0, 20, 0);
  EXPECT_EQ(renderer_draw_triangle(r, m.m, a.f, b.f, c.f), 0);
  EXPECT_TRUE(recorded().empty());
}

// Lighting: a point light at the origin, the centroid at (0, 0, 100).
struct LightingFixture : RendererFixture {
  RenderLight light = {};
  void SetUp() override {
    RendererFixture::SetUp();
    light.type = 1;
    light.position = {0, 0, 0};
    const float amb[3] = {0.2f, 0.4f, 0.6f}, dif[3] = {0.25f, 0.5f, 0}, spe[3] = {0.125f, 0, 0.25f};
    for (int i = 0; i < 3; ++i) {
      light.ambient[i] = amb[i];
      light.diffuse[i] = dif[i];
      light.specular[i] = spe[i];
    }
    light.c0 = 1;
    light.range = 1e9f;
    r->lights[0] = &light;
    r->light_count = 1;
  }
  // p0 faces the light at the centroid; p1 and p2 face away.
  void triangle(V* p) {
    p[0] = vtx(0, -30, 100);
    p[1] = vtx(30, 15, 100);
    p[2] = vtx(-30, 15, 100);
    p[0].f[5] = 0, p[0].f[6] = 0, p[0].f[7] = -1;
    for (int i = 1; i < 3; ++i) p[i].f[5] = 0, p[i].f[6] = 0, p[i].f[7] = 1;
  }
};

void expect_colour(const float* c, float r, float g, float b) {
  EXPECT_NEAR(c[0], r, 1e-6);
  EXPECT_NEAR(c[1], g, 1e-6);
  EXPECT_NEAR(c[2], b, 1e-6);
}

TEST_F(LightingFixture, CentroidUsesTheFirstNormalForAllThree) {
  Material m(0x8 | 0x4 | 0x80);
  V p[3];
  triangle(p);
  ASSERT_EQ(renderer_draw_triangle(r, m.m, p[0].f, p[1].f, p[2].f), 1);
  // ambient 0.1 * light + diffuse 1 * 1 * light + specular (h . N = 1) * light.
  for (const V& v : p) expect_colour(v.f + 5, 0.02f + 0.25f + 0.125f, 0.04f + 0.5f, 0.06f + 0.25f);
  for (const auto& v : recorded()[0].v) expect_colour(v + 5, 0.395f, 0.54f, 0.31f);
}

TEST_F(LightingFixture, SmoothLightsEveryVertexOnItsOwn) {
  Material m(0x18 | 0x4 | 0x80);
  V p[3];
  triangle(p);
  ASSERT_EQ(renderer_draw_triangle(r, m.m, p[0].f, p[1].f, p[2].f), 1);
  // Facing away: ambient only.
  expect_colour(p[1].f + 5, 0.02f, 0.04f, 0.06f);
  expect_colour(p[2].f + 5, 0.02f, 0.04f, 0.06f);
  // Facing the light at an angle: more than ambient, less than head-on.
  EXPECT_GT(p[0].f[5], 0.02f);
  EXPECT_LT(p[0].f[5], 0.395f);
}

TEST_F(LightingFixture, LightSelectionAttenuationAndVertexColours) {
  struct Case {
    const char* what;
    uint32_t type;
    float range, c0, c1;
    uint32_t extra_flags;
    float r, g, b;
  } cases[] = {
      {"point light", 1, 1e9f, 1, 0, 0, 0.395f, 0.54f, 0.31f},
      {"type in the low two bits only", 0x101, 1e9f, 1, 0, 0, 0.395f, 0.54f, 0.31f},
      {"not a point light", 2, 1e9f, 1, 0, 0, 0, 0, 0},
      {"out of range (range is a squared distance)", 1, 9999, 1, 0, 0, 0, 0, 0},
      {"just in range", 1, 10000, 1, 0, 0, 0.395f, 0.54f, 0.31f},
      {"attenuated by distance", 1, 1e9f, 0, 0.02f, 0, 0.1975f, 0.27f, 0.155f},
      // Per-vertex diffuse (0x8000) comes from p0: (0.5, 0.5, 0.5).
      {"diffuse from the vertex", 1, 1e9f, 1, 0, 0x8000, 0.02f + 0.125f + 0.125f, 0.04f + 0.25f,
       0.06f + 0.25f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    light.type = c.type;
    light.range = c.range;
    light.c0 = c.c0;
    light.c1 = c.c1;
    Material m(0x8 | 0x4 | 0x80 | c.extra_flags);
    V p[3];
    triangle(p);
    if (c.extra_flags & 0x8000)
      for (V& v : p) v.f[8] = v.f[9] = v.f[10] = 0.5f;
    renderer_draw_triangle(r, m.m, p[0].f, p[1].f, p[2].f);
    expect_colour(p[0].f + 5, c.r, c.g, c.b);
  }
}

TEST_F(LightingFixture, EmissiveIsAddedWithoutLights) {
  r->light_count = 0;
  Material m(0x8 | 0x4 | 0x80);
  m->emissive[0] = 0.5f;
  m->emissive[2] = 0.25f;
  V p[3];
  triangle(p);
  renderer_draw_triangle(r, m.m, p[0].f, p[1].f, p[2].f);
  expect_colour(p[2].f + 5, 0.5f, 0, 0.25f);
  // A light count beyond the array reads only the eight slots.
  r->light_count = 1000;
  for (int i = 1; i < RENDER_MAX_LIGHTS; ++i) r->lights[i] = nullptr;
  triangle(p);
  renderer_draw_triangle(r, m.m, p[0].f, p[1].f, p[2].f);
  expect_colour(p[0].f + 5, 0.395f + 0.5f, 0.54f, 0.31f + 0.25f);
}

// The lighting sum recomputed in double from its definition: for every point
// light whose squared distance is within its range, ambient, the diffuse
// term where the normal faces the light, and the eighth power of h . N with
// h halfway between the view direction (0, 0, -1) and the way to the light,
// all over c1 dist + c0 + c2 dist^2; then the emissive colour.
struct LitPoint {
  double position[3], normal[3];
  double ambient[3], diffuse[3], specular[3], emissive[3];
};

struct TermsSeen {
  int partial_highlight = 0;   // 0 < h . N < 0.98
  int highlight_only = 0;      // h . N > 0 with the normal turned from the light
  int diffuse_only = 0;        // the normal toward the light, h . N <= 0
};

void reference_light(const std::vector<RenderLight>& lights, const LitPoint& p, double out[3], TermsSeen* seen) {
  double total[3] = {0, 0, 0};
  for (const RenderLight& light : lights) {
    if ((light.type & 3) != 1) continue;
    double big_l[3] = {p.position[0] - light.position.x, p.position[1] - light.position.y,
                       p.position[2] - light.position.z};
    double squared = big_l[0] * big_l[0] + big_l[1] * big_l[1] + big_l[2] * big_l[2];
    if (squared > light.range) continue;
    double dist = std::sqrt(squared);
    double l[3] = {big_l[0] / dist, big_l[1] / dist, big_l[2] / dist};
    double h[3] = {-l[0], -l[1], -1 - l[2]};
    double h_len = std::sqrt(h[0] * h[0] + h[1] * h[1] + h[2] * h[2]);
    for (double& c : h) c /= h_len;
    double lambert = -(l[0] * p.normal[0] + l[1] * p.normal[1] + l[2] * p.normal[2]);
    double hn = h[0] * p.normal[0] + h[1] * p.normal[1] + h[2] * p.normal[2];
    seen->partial_highlight += hn > 0 && hn < 0.98;
    seen->highlight_only += hn > 0 && lambert <= 0;
    seen->diffuse_only += hn <= 0 && lambert > 0;
    double attenuation = 1 / (light.c1 * dist + light.c0 + light.c2 * dist * dist);
    for (int c = 0; c < 3; ++c) {
      double v = light.ambient[c] * p.ambient[c];
      if (lambert > 0) v += lambert * light.diffuse[c] * p.diffuse[c];
      if (hn > 0) v += std::pow(hn, 8) * light.specular[c] * p.specular[c];
      total[c] += v * attenuation;
    }
  }
  for (int c = 0; c < 3; ++c) out[c] = total[c] + p.emissive[c];
}

RenderLight point_light(float x, float y, float z, float c0, float c1, float c2, float range) {
  RenderLight light = {};
  light.type = 1;
  light.position = {x, y, z};
  const float ambient[3] = {0.3f, 0.5f, 0.2f}, diffuse[3] = {0.7f, 0.4f, 0.9f}, specular[3] = {0.8f, 0.6f, 1.0f};
  for (int i = 0; i < 3; ++i) {
    light.ambient[i] = ambient[i];
    light.diffuse[i] = diffuse[i];
    light.specular[i] = specular[i];
  }
  light.c0 = c0, light.c1 = c1, light.c2 = c2;
  light.range = range;
  return light;
}

TEST_F(RendererFixture, LightingTermsAtAnyAngleAndDistance) {
  // Normals at angles to the highlight direction and lights at distances
  // where c1 and c2 weigh as much as c0, lit at the centroid with the
  // material's colours or the first vertex's, or at every vertex with its
  // own colours.
  struct Vertex {
    float x, y, z, nx, ny, nz;
  };
  struct Case {
    const char* what;
    uint32_t flags;  // with 0x3C000 every vertex carries its four colours
    std::vector<RenderLight> lights;
    Vertex v[3];
  } cases[] = {
      {"smooth, one light off to the side, c1 and c2", 0x18 | 0x3C000,
       {point_light(-60, 40, 20, 0.5f, 0.004f, 0.00005f, 1e9f)},
       {{-20, -10, 100, 0.2f, 0.1f, -1}, {20, -10, 120, -0.5f, 0.3f, -0.8f}, {0, 20, 90, 0.6f, -0.6f, -0.5f}}},
      {"smooth, two lights, the second attenuated by c2 alone and out of range of one vertex", 0x18 | 0x3C000,
       {point_light(30, -50, 40, 1, 0, 0, 1e9f), point_light(-10, 60, 300, 0, 0, 0.0001f, 45000)},
       {{-40, 0, 150, 0.1f, -0.7f, -0.7f}, {30, -30, 110, 0.4f, 0.4f, -0.8f}, {10, 40, 200, -0.3f, 0.9f, 0.2f}}},
      {"smooth, normals turned away from the light but toward the highlight", 0x18 | 0x3C000,
       {point_light(0, 0, 400, 1, 0.002f, 0.00002f, 1e9f)},
       {{-30, 0, 100, 0.3f, 0, -1}, {30, 0, 100, -0.2f, 0.2f, -1}, {0, 30, 100, 0, -0.4f, -0.9f}}},
      {"smooth, a light behind the surface, normals toward it and away from the eye", 0x18 | 0x3C000,
       {point_light(200, 0, 300, 0.4f, 0.003f, 0.00001f, 1e9f)},
       {{-10, 0, 100, 0.1f, 0, 1}, {10, 0, 110, 0, 0.2f, 1}, {0, 10, 95, -0.2f, 0, 1}}},
      {"flat at the centroid with the material's colours", 0x8,
       {point_light(50, 50, 0, 0.2f, 0.01f, 0.0001f, 1e9f), point_light(-80, 0, 60, 1, 0, 0.00003f, 1e9f)},
       {{-20, -10, 100, 0.3f, 0.3f, -0.9f}, {20, -10, 100, 0, 0, 1}, {0, 20, 100, 0, 1, 0}}},
      {"flat at the centroid with the first vertex's colours", 0x8 | 0x3C000,
       {point_light(-50, 20, 30, 0.3f, 0.005f, 0.00004f, 1e9f)},
       {{-20, -10, 100, -0.6f, 0.2f, -0.7f}, {20, -10, 100, 0, 0, 1}, {0, 20, 100, 0, 1, 0}}},
  };
  TermsSeen seen;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Material m(c.flags | MATERIAL_DOUBLE_SIDED);
    const float material_colours[4][3] = {{0.3f, 0.2f, 0.1f}, {0.9f, 0.5f, 0.7f}, {0.6f, 0.8f, 1.0f}, {0.05f, 0, 0.1f}};
    for (int i = 0; i < 3; ++i) {
      m->ambient[i] = material_colours[0][i];
      m->diffuse[i] = material_colours[1][i];
      m->specular[i] = material_colours[2][i];
      m->emissive[i] = material_colours[3][i];
    }
    std::vector<RenderLight> lights = c.lights;
    r->light_count = static_cast<int32_t>(lights.size());
    for (size_t i = 0; i < lights.size(); ++i) r->lights[i] = &lights[i];

    // Vertex k's colours differ from the material's and from each other's.
    const bool per_vertex = (c.flags & 0x3C000) != 0;
    V p[3];
    LitPoint lit[3];
    for (int k = 0; k < 3; ++k) {
      const Vertex& in = c.v[k];
      p[k] = vtx(in.x, in.y, in.z);
      const double n_len = std::sqrt(double(in.nx) * in.nx + double(in.ny) * in.ny + double(in.nz) * in.nz);
      const float normal[3] = {float(in.nx / n_len), float(in.ny / n_len), float(in.nz / n_len)};
      float* f = p[k].f;
      for (int i = 0; i < 3; ++i) f[3 + i] = normal[i];
      for (int i = 0; i < 3; ++i) {
        lit[k].position[i] = f[i];
        lit[k].normal[i] = normal[i];
        for (int set = 0; set < 4; ++set) {
          const float own = 0.25f + 0.125f * float(k) + 0.0625f * float(set + i);
          if (per_vertex) f[6 + 3 * set + i] = own;
          double* to[4] = {lit[k].ambient, lit[k].diffuse, lit[k].specular, lit[k].emissive};
          to[set][i] = per_vertex ? own : material_colours[set][i];
        }
      }
    }
    double expected[3][3];
    if (c.flags & MATERIAL_SMOOTH) {
      for (int k = 0; k < 3; ++k) reference_light(lights, lit[k], expected[k], &seen);
    } else {
      LitPoint centroid = lit[0];
      for (int i = 0; i < 3; ++i)
        centroid.position[i] = (double(p[0].f[i]) + p[1].f[i] + p[2].f[i]) / 3;
      reference_light(lights, centroid, expected[0], &seen);
      for (int k = 1; k < 3; ++k)
        for (int i = 0; i < 3; ++i) expected[k][i] = expected[0][i];
    }
    ASSERT_EQ(renderer_draw_triangle(r, m.m, p[0].f, p[1].f, p[2].f), 1);
    for (int k = 0; k < 3; ++k)
      for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(p[k].f[3 + i], expected[k][i], 2e-6 + 2e-5 * std::fabs(expected[k][i]))
            << "vertex " << k << " channel " << i;
  }
  // The table reaches every term away from its easy values.
  EXPECT_GT(seen.partial_highlight, 3);
  EXPECT_GT(seen.highlight_only, 0);
  EXPECT_GT(seen.diffuse_only, 0);
}

// The fast renderer (triangles wholly inside pass straight on, planes a
// polygon lies inside are not copied through) against the plain clipper that
// copies through every plane: the same results, the same triangles handed on
// float for float (all 18 of every vertex), the same changes to the caller's
// vertices. Triangles inside, across one or more planes, behind the eye,
// with a vertex at the eye, vertices exactly in a plane, and non-finite
// coordinates, for the system's two materials and a culled and a lit one.
TEST_F(LightingFixture, FastPathsHandOnWhatThePlainClipperHandsOn) {
  uint32_t seed = 99;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return float(seed >> 8) / float(1 << 24);  // 0..1
  };
  const Vec3& left = r->planes[0];
  auto place = [&](V& v, int kind) {
    switch (kind) {
      case 0:  // well inside at z = 0 (|x| < 160, |y| < 80 there)
        v = vtx(next() * 200 - 100, next() * 100 - 50, next() * 40 - 20);
        break;
      case 1:  // anywhere around the view, some in front of and some behind the eye
        v = vtx(next() * 1200 - 600, next() * 800 - 400, next() * 900 - 500);
        break;
      case 2:  // exactly in the left plane (see AnEdgeLyingInAClipPlaneGivesNoNaN)
        v = vtx(left.z * 512, next() * 40 - 20, -left.x * 512 - FOCAL);
        break;
      case 3:  // at the eye
        v = vtx(next() * 10, next() * 10, -FOCAL);
        break;
      default: {  // not finite
        const float odd[] = {INFINITY, -INFINITY, NAN};
        v = vtx(next() * 100, next() * 100, next() * 100);
        v.f[int(next() * 3)] = odd[int(next() * 3)];
        break;
      }
    }
    for (int i = 3; i < RENDER_MAX_VERTEX_FLOATS; ++i) v.f[i] = next();
  };
  const uint32_t materials[] = {0x84, 0x40004, 0x81, 0x82 | 0x40000, 0x8 | 0x10 | 0x4 | 0x80};
  int handed_on = 0, through_planes = 0;
  for (uint32_t flags : materials) {
    Material m(flags);
    for (int i = 0; i < 3000; ++i) {
      V p[3];
      for (V& v : p) {
        const int pick = int(next() * 100);
        place(v, pick < 60 ? 0 : pick < 90 ? 1 : pick < 94 ? 2 : pick < 97 ? 3 : 4);
      }
      V q[3] = {p[0], p[1], p[2]};
      recorded().clear();
      const int fast = renderer_draw_triangle(r, m.m, p[0].f, p[1].f, p[2].f);
      const std::vector<RecordedTriangle> fast_out = recorded();
      recorded().clear();
      const int plain = renderer_draw_triangle_plain(r, m.m, q[0].f, q[1].f, q[2].f);
      SCOPED_TRACE(testing::Message() << std::hex << "flags 0x" << flags << std::dec << " triangle " << i);
      ASSERT_EQ(fast, plain);
      ASSERT_EQ(fast_out.size(), recorded().size());
      for (size_t t = 0; t < fast_out.size(); ++t) {
        EXPECT_EQ(fast_out[t].target, recorded()[t].target);
        EXPECT_EQ(fast_out[t].material, recorded()[t].material);
        ASSERT_EQ(std::memcmp(fast_out[t].v, recorded()[t].v, sizeof fast_out[t].v), 0) << "handed on " << t;
      }
      for (int k = 0; k < 3; ++k) ASSERT_EQ(std::memcmp(p[k].f, q[k].f, sizeof p[k].f), 0) << "vertex " << k;
      handed_on += fast > 0;
      through_planes += fast > 1;
    }
  }
  // The cases above do reach both the straight path and the clipper.
  EXPECT_GT(handed_on, 3000);
  EXPECT_GT(through_planes, 300);
}

}  // namespace
