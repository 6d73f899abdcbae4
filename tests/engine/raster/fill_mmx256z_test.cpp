// "mmx256z": set-up, coverage, the strict depth test, 16.16 texel addressing,
// the pixel rules of every slot, and the SIMD spans against the scalar twin.
#include "engine/fill_mmx256z.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "raster_fixtures.h"

namespace {

// Checks a SIMD filler and its scalar twin against pixels computed by hand, against each other and
// against reference_fill, a plain implementation in this test. The fixed cases draw simple
// triangles through both drivers. The random cases take their triangles from Random and give each
// filler its own buffers with the same starting contents. After each triangle pixels and depths
// are compared bit for bit, so a difference stops the test at the triangle that caused it. These
// tests also count how many triangles changed something, because buffers that were never written
// would be equal too.
const int MMX_SLOTS[] = {0, 6, 7, 9, 11, 15, 16, 18, 20};
const PolygonDriver* const DRIVERS[] = {&mmx256z_driver, &mmx256z_scalar_driver};

// The slot must match the layout the vertices were built with, since the filler sees only float
// pointers. Their order matters as well: the flat colour and the colour multiplier are read from
// the first vertex.
void draw(const PolygonDriver& driver, int slot, Canvas& canvas, RenderMaterial* m, const SlotVertex& a,
          const SlotVertex& b, const SlotVertex& c) {
  driver.slots[slot](&canvas.target, m, a.f, b.f, c.f);
}

// Texture whose texel i holds i (plus a marker in the fourth byte).
Texture counting_texture() {
  Texture t(256, 256);
  // An index needs only the low 16 bits, so the marker never disturbs it, and it makes texel 0
  // differ from a canvas cleared to 0.
  for (int i = 0; i < 65536; ++i) t.texels[i] = static_cast<uint32_t>(i) | 0x7F000000u;
  return t;
}

TEST(Mmx256zFill, PixelRulesOfEverySlot) {
  // t1 (200, 100, 50, 17), t2 (0, 50, 250, 34), destination (10, 20, 30, 51);
  // opacity 0.5 -> o 127, mix 0.25 -> m 63, colour (0.5, 1, 0.25) -> c (127,
  // 255, 63) and 255 in the fourth lane. Products in 16-bit lanes, >> 8.
  struct Case {
    int slot;
    uint32_t expected;
  } cases[] = {
      {0, rgba(127, 255, 63, 0)}, {6, rgba(200, 100, 50, 17)}, {7, rgba(99, 99, 12, 16)},
      {9, rgba(104, 59, 39, 33)}, {11, rgba(54, 59, 20, 33)},  {15, rgba(49, 62, 199, 29)},
      {16, rgba(24, 61, 48, 28)}, {18, rgba(29, 40, 113, 39)}, {20, rgba(16, 39, 39, 39)},
  };
  Texture t1(256, 256, rgba(200, 100, 50, 17)), t2(256, 256, rgba(0, 50, 250, 34));
  for (const PolygonDriver* driver : DRIVERS) {
    // Each product is cut to its high byte before the next step, so the losses add up. Slot 11
    // red: 200 x 127 = 25400 gives 99, then 99 x 127 + 10 x 128 = 13853 gives 54, where exact
    // arithmetic would give 55. The fourth byte goes through the same rule with a colour weight of
    // 255.
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << driver->name << " slot " << c.slot);
      Material m(key_of_slot(c.slot));
      m->opacity = 0.5f;
      m->mix = 0.25f;
      m->textures[1] = &t1.target;
      m->textures[2] = &t2.target;
      SlotAttributes at;
      at.colour[0] = 0.5f, at.colour[1] = 1, at.colour[2] = 0.25f;
      Canvas canvas(8, 8, rgba(10, 20, 30, 51));
      draw(*driver, c.slot, canvas, m.m, slot_vertex(c.slot, 0, 0, 5, at), slot_vertex(c.slot, 8, 0, 5, at),
           slot_vertex(c.slot, 0, 8, 5, at));
      EXPECT_EQ(canvas.at(1, 1), c.expected);
      // The fifth pixel of the span lies beyond the first group of four, so the result is checked
      // both in a full group and after it.
      EXPECT_EQ(canvas.at(4, 1), c.expected);
      EXPECT_TRUE(canvas.guards_intact());
    }
  }
}

TEST(Mmx256zFill, WeightsAndFlatColours) {
  struct Case {
    const char* what;
    int slot;
    float opacity, colour_r, colour_g, colour_b;
    uint32_t texel, destination, expected;
  } cases[] = {
      {"opacity 1 darkens 255 to 254", 9, 1.0f, 1, 1, 1, rgba(255, 255, 0, 255), rgba(9, 9, 9, 9),
       rgba(254, 254, 0, 254)},
      {"opacity is not clamped: 2.0 weighs 254", 9, 2.0f, 1, 1, 1, rgba(200, 200, 200, 200),
       rgba(10, 10, 10, 10), rgba(198, 198, 198, 198)},
      {"flat colour (1, 0.5, 0)", 0, 1, 1, 0.5f, 0, 0, rgba(9, 9, 9, 9), rgba(255, 127, 0, 0)},
      {"flat colour bytes 255 and 128 over 256", 0, 1, 255.0f / 256, 128.0f / 256, 0, 0, 0,
       rgba(254, 127, 0, 0)},
      {"flat colour above 1 is 1", 0, 1, 3.0f, 1.5f, 1, 0, 0, rgba(255, 255, 255, 0)},
      {"colour multiplier above 1 is 1", 7, 1, 4.0f, 1, 0, rgba(200, 200, 200, 200), 0,
       rgba(199, 199, 0, 199)},
  };
  // An opacity of 2.0 becomes 510, whose low byte is 254, so red is 200 x 254 + 10 x 1 = 50810, or
  // 198 after the shift. A colour of 4.0 is limited to weight 255 instead: 200 x 255 = 51000 gives
  // 199. Even full weight loses one, because the shift divides by 256.
  for (const PolygonDriver* driver : DRIVERS) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << driver->name << " " << c.what);
      Texture texture(256, 256, c.texel);
      Material m(key_of_slot(c.slot));
      m->opacity = c.opacity;
      m->textures[1] = &texture.target;
      SlotAttributes at;
      at.colour[0] = c.colour_r, at.colour[1] = c.colour_g, at.colour[2] = c.colour_b;
      Canvas canvas(8, 8, c.destination);
      draw(*driver, c.slot, canvas, m.m, slot_vertex(c.slot, 0, 0, 5, at), slot_vertex(c.slot, 8, 0, 5, at),
           slot_vertex(c.slot, 0, 8, 5, at));
      EXPECT_EQ(canvas.at(1, 1), c.expected);
    }
  }
}

TEST(Mmx256zFill, CoverageSamplesPixelCentres) {
  // A right triangle with legs of 4 covers the centres of 4 + 3 + 2 + 1
  // pixels (centres on the long edge count).
  Material m(0x40000);
  for (const PolygonDriver* driver : DRIVERS) {
    SCOPED_TRACE(driver->name);
    Canvas canvas(8, 8, 0);
    // Vertices are moved by half a pixel, so the long edge runs from (4.5, 0.5) to (0.5, 4.5). Row
    // 0 takes it at y = 1, where x is exactly 4, and fills columns 0 to 3. Each row below ends one
    // column earlier.
    draw(*driver, 0, canvas, m.m, slot_vertex(0, 0, 0, 1), slot_vertex(0, 4, 0, 1), slot_vertex(0, 0, 4, 1));
    const char* expected[] = {"####....", "###.....", "##......", "#.......", "........"};
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 8; ++x)
        EXPECT_EQ(canvas.at(x, y) != 0, expected[y][x] == '#') << "pixel " << x << ", " << y;
  }
}

TEST(Mmx256zFill, DegenerateTrianglesDrawNothing) {
  Texture texture(256, 256, rgba(1, 2, 3, 4));
  struct Case {
    const char* what;
    float ax, ay, bx, by, cx, cy;
  } cases[] = {
      {"all on one row", 0, 5, 15, 5, 7, 5},
      {"collinear", 0, 0, 4, 4, 12, 12},
      {"one point", 3, 3, 3, 3, 3, 3},
      {"a NaN vertex", std::nanf(""), 0, 10, 10, 0, 10},
  };
  // The first three shapes have an area of exactly 0, by which the gradients would be divided. A
  // NaN coordinate would make the area NaN, which does not equal 0 and needs a check of its own.
  for (const PolygonDriver* driver : DRIVERS) {
    for (int slot : MMX_SLOTS) {
      for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << driver->name << " slot " << slot << " " << c.what);
        Material m(key_of_slot(slot));
        m->textures[1] = m->textures[2] = &texture.target;
        Canvas canvas(16, 16, 0);
        draw(*driver, slot, canvas, m.m, slot_vertex(slot, c.ax, c.ay, 1), slot_vertex(slot, c.bx, c.by, 1),
             slot_vertex(slot, c.cx, c.cy, 1));
        EXPECT_EQ(canvas.count_not(0), 0);
      }
    }
  }
}

TEST(Mmx256zFill, DepthTestIsStrict) {
  Texture first(256, 256, rgba(10, 10, 10, 0)), second(256, 256, rgba(200, 200, 200, 0));
  for (const PolygonDriver* driver : DRIVERS) {
    for (int slot : MMX_SLOTS) {
      SCOPED_TRACE(testing::Message() << driver->name << " slot " << slot);
      Material m(key_of_slot(slot));
      m->textures[1] = m->textures[2] = &first.target;
      Canvas canvas(32, 32, 0);
      SlotAttributes at;
      // The three depths differ, so z changes from pixel to pixel and the second pass has to
      // reproduce the same interpolated values to tie everywhere.
      SlotVertex a = slot_vertex(slot, 1, 2, 7.25f, at), b = slot_vertex(slot, 30, 5, 9.5f, at),
                 c = slot_vertex(slot, 9, 29, 12.0f, at);
      draw(*driver, slot, canvas, m.m, a, b, c);
      // The triangle's area is about 379 pixels. Without this the comparison below could pass on
      // an empty canvas.
      ASSERT_GT(canvas.count_not(0), 200);
      std::vector<uint32_t> pixels = canvas.pixel_store;
      std::vector<int32_t> depths = canvas.depth_store;
      // The same triangle again, now with another texture and colour:
      // nothing is strictly nearer, so nothing changes.
      m->textures[1] = m->textures[2] = &second.target;
      at.colour[0] = 0.25f;
      // The vertices are built anew because a, b and c took their colour before it was changed.
      draw(*driver, slot, canvas, m.m, slot_vertex(slot, 1, 2, 7.25f, at), slot_vertex(slot, 30, 5, 9.5f, at),
           slot_vertex(slot, 9, 29, 12.0f, at));
      EXPECT_EQ(canvas.pixel_store, pixels);
      EXPECT_EQ(canvas.depth_store, depths);
    }
  }
}

TEST(Mmx256zFill, FlatStoresTruncatedZTexturedZPlusHalf) {
  Texture texture(256, 256, rgba(1, 1, 1, 0));
  struct Case {
    int slot;
    float z;
    int32_t stored;
  } cases[] = {{0, 10.7f, 10}, {6, 10.7f, 11}, {0, 10.2f, 10},
               {6, 10.2f, 10}, {9, 10.7f, 11}, {0, -3.5f, -4}};
  // Depth is the high half of a 16.16 number. With the half added, 10.7 becomes 11.2 and stores
  // 11, while 10.2 becomes 10.7 and stores 10. The flat slot adds nothing, and for -3.5 the
  // arithmetic shift rounds down to -4 where a cast would give -3.
  for (const PolygonDriver* driver : DRIVERS) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << driver->name << " slot " << c.slot << " z " << c.z);
      Material m(key_of_slot(c.slot));
      m->textures[1] = &texture.target;
      Canvas canvas(8, 8, 0);
      draw(*driver, c.slot, canvas, m.m, slot_vertex(c.slot, 0, 0, c.z), slot_vertex(c.slot, 8, 0, c.z),
           slot_vertex(c.slot, 0, 8, c.z));
      EXPECT_EQ(canvas.depth_at(1, 1), c.stored);
    }
  }
}

TEST(Mmx256zFill, UBeyond255CarriesIntoTheNextRow) {
  Texture texture = counting_texture();
  struct Case {
    float u, v;  // in texels, the same at every vertex
    uint32_t texel;
  } cases[] = {
      {256.0f, 5.5f, 6 * 256 + 0},  // column 0 of row 6, not of row 5
      {255.5f, 5.5f, 5 * 256 + 255}, {3.0f, 255.5f, 255 * 256 + 3},
      {3.0f, 256.5f, 0 * 256 + 3},  // v wraps to row 0
      {-1.0f, 0.0f, 65535},         // one before the first texel wraps to the last
  };
  // The index is u + v x 256 kept to 16 bits. u = 256 with v = 5 gives 1536, the start of row 6. v
  // = 256 with u = 3 gives 65539, which wraps to 3, and u = -1 gives 65535.
  for (const PolygonDriver* driver : DRIVERS) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << driver->name << " u " << c.u << " v " << c.v);
      Material m(0x80);
      m->textures[1] = &texture.target;
      SlotAttributes at;
      // Dividing by 256 is exact in binary, so after scaling by the texture's size the filler gets
      // back precisely the texel position listed.
      at.u = c.u / 256, at.v = c.v / 256;
      Canvas canvas(8, 8, 0);
      draw(*driver, 6, canvas, m.m, slot_vertex(6, 0, 0, 1, at), slot_vertex(6, 8, 0, 1, at),
           slot_vertex(6, 0, 8, 1, at));
      EXPECT_EQ(canvas.at(1, 1), texture.texels[c.texel]);
      EXPECT_EQ(canvas.at(5, 1), texture.texels[c.texel]);
    }
  }
}

TEST(Mmx256zFill, TexturesAreScaledByTheirSizeAndSteppedAcrossTheSpan) {
  // u = x / 256 and v = y / 256 put texel (x, y) under pixel (x, y), sampled
  // at the centre: u in 16.16 is x + 0.5, which truncates to x.
  Texture texture = counting_texture();
  Material m(0x80);
  m->textures[1] = &texture.target;
  auto corner = [](float x, float y) {
    SlotAttributes a;
    a.u = x / 256, a.v = y / 256;
    return slot_vertex(6, x, y, 1, a);
  };
  for (const PolygonDriver* driver : DRIVERS) {
    SCOPED_TRACE(driver->name);
    Canvas canvas(40, 40, 0);
    draw(*driver, 6, canvas, m.m, corner(0, 0), corner(40, 0), corner(0, 40));
    int wrong = 0, drawn = 0;
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 40; ++x) {
        // Undrawn pixels are skipped here, so the count of drawn ones has to be checked
        // separately.
        if (canvas.at(x, y) == 0) continue;
        ++drawn;
        wrong += canvas.at(x, y) != texture.texels[y * 256 + x];
      }
    // Row y holds 40 - y pixels, and 40 + 39 + ... + 1 is 820.
    EXPECT_EQ(drawn, 40 * 41 / 2);
    EXPECT_EQ(wrong, 0);
  }
}

TEST(Mmx256zFill, SmallTexturesAreNotSampled) {
  // The fills address 256 x 256 texels; a smaller texture would be read past
  // its end, so it draws nothing.
  Texture small(64, 32, rgba(5, 5, 5, 5));
  Material m(0x80);
  m->textures[1] = &small.target;
  for (const PolygonDriver* driver : DRIVERS) {
    Canvas canvas(16, 16, 0);
    draw(*driver, 6, canvas, m.m, slot_vertex(6, 0, 0, 1), slot_vertex(6, 16, 0, 1),
         slot_vertex(6, 0, 16, 1));
    EXPECT_EQ(canvas.count_not(0), 0);
  }
}

TEST(Mmx256zFill, VerticesOutsideTheTargetNeverWriteOutsideIt) {
  struct Case {
    const char* what;
    float ax, ay, bx, by, cx, cy;
    int draws;  // 1 draws, -1 either
  } cases[] = {
      {"overhanging every side", -50, -40, 90, 10, 10, 120, 1},
      {"past the bottom right", 10, 10, 500, 20, 30, 400, 1},
      {"left of the target", -90, 0, -40, 10, -60, 20, 0},
      {"huge coordinates", -1e30f, -1e30f, 1e30f, 5, 5, 1e30f, -1},
      {"beyond the 16.16 range", -70000, -5, 70000, 3, 3, 70000, -1},
  };
  Texture texture(256, 256, rgba(1, 2, 3, 4));
  for (const PolygonDriver* driver : DRIVERS) {
    for (int slot : MMX_SLOTS) {
      for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << driver->name << " slot " << slot << " " << c.what);
        Material m(key_of_slot(slot));
        m->textures[1] = m->textures[2] = &texture.target;
        Canvas canvas(32, 24, 0);
        draw(*driver, slot, canvas, m.m, slot_vertex(slot, c.ax, c.ay, 1), slot_vertex(slot, c.bx, c.by, 1),
             slot_vertex(slot, c.cx, c.cy, 1));
        EXPECT_TRUE(canvas.guards_intact());
        // A value of 1 demands at least one changed pixel and 0 demands none, as for the triangle
        // whose rightmost vertex is at x = -40. With -1 only the guards count, because rounding or
        // saturation decides what is hit.
        if (c.draws >= 0) {
          EXPECT_EQ(canvas.count_not(0) > 0, c.draws == 1);
        }
      }
    }
  }
}

// A small deterministic generator, so the case list is the same everywhere.
struct Random {
  // Must start non-zero. Shifts and exclusive-ors turn 0 into 0 for ever, while a non-zero state
  // never becomes 0.
  uint64_t state;
  // Every call advances the one state, so adding or removing a call changes all the cases that
  // follow it. The middle bits of the state are returned, not its lowest ones.
  uint32_t next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<uint32_t>(state >> 16);
  }
  float in(float lo, float hi) {
    // 24 bits fit a float without rounding, so the fraction runs from 0 to just below 1. A draw of
    // 8388608 is one half and turns the range -10 to 107 into 48.5.
    return lo + (hi - lo) * static_cast<float>(next() & 0xFFFFFF) / 16777216.0f;
  }
};

TEST(Mmx256zFill, SimdSpansMatchTheScalarTwin) {
  // Without SIMD spans the two drivers would run the same scalar code, and comparing them would
  // show nothing.
  if (!mmx256z_has_simd()) GTEST_SKIP() << "this build has only the scalar spans";
  Random rng{0x9E3779B97F4A7C15ull};
  Texture t1(256, 256), t2(256, 256);
  for (uint32_t& t : t1.texels) t = rng.next();
  for (uint32_t& t : t2.texels) t = rng.next();
  for (int slot : MMX_SLOTS) {
    SCOPED_TRACE(testing::Message() << "slot " << slot);
    Canvas simd(97, 61), scalar(97, 61);
    for (int i = 0; i < 97 * 61; ++i) {
      // One random number is assigned to both canvases. Two separate calls would give them
      // different contents and break every later comparison.
      simd.pixels()[i] = scalar.pixels()[i] = rng.next();
      // Stored depths run from -100 to 1099 and vertex depths from -50 to 1000, so the depth test
      // both passes and fails.
      simd.depths()[i] = scalar.depths()[i] = static_cast<int32_t>(rng.next() % 1200) - 100;
    }
    Material m(key_of_slot(slot));
    m->textures[1] = &t1.target;
    m->textures[2] = &t2.target;
    int changed = 0;
    // The canvases are not reset between triangles. Blending therefore works on earlier results,
    // and the comparison after each triangle keeps a difference from being carried on to the next.
    for (int n = 0; n < 400; ++n) {
      // Opacity and mix go below 0 and above 1 on purpose, because the two are brought into the
      // byte range by different rules.
      m->opacity = rng.in(-0.1f, 1.2f);
      m->mix = rng.in(-0.2f, 1.2f);
      // Mostly inside, some across the border; sizes from a pixel to the
      // whole target so that every span length and tail occurs.
      float size = n % 4 == 0 ? 120.0f : (n % 4 == 1 ? 30.0f : 8.0f);
      float cx = rng.in(-10, 107), cy = rng.in(-10, 71);
      SlotVertex v[3];
      for (SlotVertex& p : v) {
        SlotAttributes at;
        at.u = rng.in(-0.5f, 1.5f), at.v = rng.in(-0.5f, 1.5f);
        at.u2 = rng.in(-0.5f, 1.5f), at.v2 = rng.in(-0.5f, 1.5f);
        for (float& c : at.colour) c = rng.in(-0.2f, 1.3f);
        p = slot_vertex(slot, cx + rng.in(-size, size), cy + rng.in(-size, size), rng.in(-50, 1000), at);
      }
      // The copy serves only to tell whether the SIMD driver changed a pixel. Rejected or
      // invisible triangles are not counted.
      std::vector<uint32_t> before = simd.pixel_store;
      draw(mmx256z_driver, slot, simd, m.m, v[0], v[1], v[2]);
      draw(mmx256z_scalar_driver, slot, scalar, m.m, v[0], v[1], v[2]);
      changed += simd.pixel_store != before;
      ASSERT_EQ(simd.pixel_store, scalar.pixel_store) << "triangle " << n;
      ASSERT_EQ(simd.depth_store, scalar.depth_store) << "triangle " << n;
    }
    EXPECT_GT(changed, 50);  // the comparison saw real fills
    EXPECT_TRUE(simd.guards_intact());
  }
}

// A target whose pixel and depth arrays are exactly width x height words
// long: under AddressSanitizer any access past them is an error.
struct ExactTarget {
  std::vector<uint32_t> pixels;
  std::vector<int32_t> depth;
  // Points into the two vectors of the same object. A copied ExactTarget would still refer to the
  // buffers of its source, so objects are resized in place and not copied.
  RenderTarget target = {};
  // Has to be called again for each new size. The pointers are taken last, since both assigning
  // and shrinking can move the storage.
  void resize(int w, int h) {
    pixels.assign(static_cast<size_t>(w) * h, 0);
    depth.assign(static_cast<size_t>(w) * h, 0);
    // A vector that gets smaller keeps its old capacity, and an access just past the new end would
    // still land in allocated memory. Shrinking asks for that spare room to be given back.
    pixels.shrink_to_fit();
    depth.shrink_to_fit();
    target = {w, h, 0, 0, depth.data(), pixels.data()};
  }
};

TEST(Mmx256zFill, SimdShortSpansAndTargetEdgesMatchTheScalarTwin) {
  if (!mmx256z_has_simd()) GTEST_SKIP() << "this build has only the scalar spans";
  // CLEARED: every pixel passes; NEAR: stored depths 99 to 104 under
  // triangles at z 100 to 103, so that pixels pass, fail and tie in every
  // group of four; RANDOM: stored depths anywhere in 0 to z_far.
  enum Depth { CLEARED, NEAR, RANDOM };
  struct Case {
    const char* what;
    int width, height;  // 0: 1 to 9 words wide, 1 to 5 rows, a new size per triangle
    float size;         // half the extent of a triangle
    float x, y;         // where triangles are centred, as fractions of the target
    float uv_spread;    // texture coordinates in [-spread, 1 + spread]
    float z_near, z_far;  // vertex z in [z_near, z_far]
    Depth depth;
  } cases[] = {
      {"spans of 1 to 16 pixels, every pixel passing", 97, 61, 5, 0.5f, 0.5f, 0.5f, 1, 1000, CLEARED},
      {"spans of 1 to 16 pixels, pixels passing, failing and tying", 97, 61, 5, 0.5f, 0.5f, 0.5f, 100, 103, NEAR},
      {"long spans, every pixel passing", 97, 61, 60, 0.5f, 0.5f, 0.5f, 1, 1000, CLEARED},
      {"long spans, pixels passing, failing and tying", 97, 61, 60, 0.5f, 0.5f, 0.5f, 100, 103, NEAR},
      {"targets 1 to 9 words wide", 0, 0, 12, 0.5f, 0.5f, 0.5f, 1, 1000, RANDOM},
      {"the last row and the right edge", 23, 9, 6, 1, 1, 0.5f, 1, 1000, CLEARED},
      {"u and v far beyond the texture (u of 256 carries)", 97, 61, 20, 0.5f, 0.5f, 3, 1, 1000, CLEARED},
      {"depths beyond the plain conversions", 97, 61, 20, 0.5f, 0.5f, 0.5f, 1, 5e6f, RANDOM},
  };
  Random rng{0x2545F4914F6CDD1Dull};
  Texture t1(256, 256), t2(256, 256);
  for (uint32_t& t : t1.texels) t = rng.next();
  for (uint32_t& t : t2.texels) t = rng.next();
  for (const Case& c : cases) {
    for (int slot : MMX_SLOTS) {
      SCOPED_TRACE(testing::Message() << c.what << ", slot " << slot);
      Material m(key_of_slot(slot));
      m->textures[1] = &t1.target;
      m->textures[2] = &t2.target;
      m->opacity = 0.6f;
      m->mix = 0.3f;
      int width = c.width, height = c.height;
      ExactTarget simd, scalar;
      // For the cases with a width of 0 this makes empty buffers, which are replaced inside the
      // loop before anything is drawn.
      simd.resize(width, height);
      scalar.resize(width, height);
      int changed = 0;
      for (int n = 0; n < 150; ++n) {
        if (c.width == 0) {
          width = 1 + static_cast<int>(rng.next() % 9);
          height = 1 + static_cast<int>(rng.next() % 5);
          simd.resize(width, height);
          scalar.resize(width, height);
        }
        // Fractions of 1 put the centre on the bottom right corner, so triangles hang over the
        // last row and the right edge, where a group of four pixels could run past the end of the
        // buffer.
        float cx = c.x * static_cast<float>(width), cy = c.y * static_cast<float>(height);
        SlotVertex v[3];
        for (int i = 0; i < 3; ++i) {
          SlotAttributes at;
          at.u = rng.in(-c.uv_spread, 1 + c.uv_spread), at.v = rng.in(-c.uv_spread, 1 + c.uv_spread);
          at.u2 = rng.in(-c.uv_spread, 1 + c.uv_spread), at.v2 = rng.in(-c.uv_spread, 1 + c.uv_spread);
          v[i] = slot_vertex(slot, cx + rng.in(-c.size, c.size), cy + rng.in(-c.size, c.size),
                             rng.in(c.z_near, c.z_far), at);
        }
        // The contents are renewed for each triangle, unlike in the previous test. Otherwise a
        // triangle would leave nearer depths behind, and in the CLEARED cases later pixels would
        // no longer all pass.
        for (size_t i = 0; i < simd.pixels.size(); ++i) {
          int32_t d = DEPTH_FAR;
          // If a pixel's z comes out as 101, stored values of 99 and 100 reject it, 101 ties and
          // rejects it too, and 102 to 104 let it pass.
          if (c.depth == NEAR) d = 99 + static_cast<int32_t>(rng.next() % 6);
          if (c.depth == RANDOM) d = static_cast<int32_t>(rng.next() % static_cast<uint32_t>(c.z_far));
          simd.depth[i] = scalar.depth[i] = d;
          simd.pixels[i] = scalar.pixels[i] = rng.next();
        }
        std::vector<uint32_t> before = simd.pixels;
        // The slots are called directly, because the draw helper takes a Canvas and these buffers
        // belong to an ExactTarget.
        mmx256z_driver.slots[slot](&simd.target, m.m, v[0].f, v[1].f, v[2].f);
        mmx256z_scalar_driver.slots[slot](&scalar.target, m.m, v[0].f, v[1].f, v[2].f);
        changed += simd.pixels != before;
        ASSERT_EQ(simd.pixels, scalar.pixels) << "triangle " << n << " in " << width << " x " << height;
        ASSERT_EQ(simd.depth, scalar.depth) << "triangle " << n << " in " << width << " x " << height;
      }
      EXPECT_GT(changed, 30);  // the comparison saw real fills
    }
  }
}

// Every slot written out plainly, one quantity and one pixel at a time, with
// conversions of its own: float to integer truncating, saturating to the
// int32 range (NaN 0), as every filler conversion is. Whatever the drivers
// share in their set-up and rows, and whichever of their conversions a
// triangle takes, must give these pixels and depths.
int32_t saturating_truncate(float f) {
  // NaN is the one value that differs from itself. It is sorted out first because it would fail
  // both range checks below and reach the cast.
  if (f != f) return 0;
  // The limit is 2 to the power 31, which a float holds exactly, while INT32_MAX cannot be held.
  // Both limits come before the cast, as converting a value outside the range is undefined in C++.
  if (f >= 2147483648.0f) return INT32_MAX;
  if (f <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(f);
}

// The weight of a float in 0..255: values above 1 count as 1.
uint32_t reference_weight(float value) {
  if (value > 1) value = 1;
  // Only the upper side is limited. A negative value keeps its low byte: -0.5 gives -127, which
  // becomes 129. Callers that want 0 there have to limit the value themselves, as is done for the
  // mix.
  return static_cast<uint32_t>(saturating_truncate(value * 255)) & 255;
}

// The pixel rule of a slot on one byte channel, in 16-bit lanes: products of
// two bytes, sums saturating at 65535, logical shifts, the result packed to
// 0..255.
uint32_t reference_channel(int slot, uint32_t t, uint32_t s, uint32_t d, uint32_t c, uint32_t o, uint32_t m) {
  // Saturation follows the rule for 16-bit lanes. Two bytes weighted with w and 255 - w reach at
  // most 255 x 255 = 65025, so such a sum stays within a lane.
  auto sum = [](uint32_t a, uint32_t b) { return a + b > 65535 ? 65535 : a + b; };
  // The weight m belongs to the first texture. With t = 200, s = 0 and m = 63 this is 12600 >> 8 =
  // 49. It is cut to a byte here, and the slots from 15 up continue with the cut value.
  const uint32_t cross = sum(t * m, s * (255 - m)) >> 8;
  uint32_t r = t;
  switch (slot) {
    case 7: r = (t * c) >> 8; break;
    case 9: r = sum(t * o, d * (255 - o)) >> 8; break;
    case 11: r = sum(((t * c) >> 8) * o, d * (255 - o)) >> 8; break;
    case 15: r = cross; break;
    case 16: r = (cross * c) >> 8; break;
    case 18: r = sum(cross * o, d * (255 - o)) >> 8; break;
    // The opacity is applied before the colour, and since both products are cut, the order shows.
    // With cross 199, o 127 and c 63 over a destination of 0 the result is 24; with the colour
    // first it would be 23.
    case 20: r = sum(((cross * o) >> 8) * c, d * (255 - o)) >> 8; break;
  }
  return r > 255 ? 255 : r;
}

// Sorts the vertices by y, derives one horizontal gradient per quantity and walks the long edge
// against the two short ones. Each row interpolates along its left edge in float, converts to
// 16.16 once and then steps in integers. The order of float operations is part of the expected
// result, because regrouping them could change the last bit and with it a pixel.
void reference_fill(int slot, RenderTarget* target, const RenderMaterial* material, const float* a,
                    const float* b, const float* c) {
  for (const float* p : {a, b, c})
    if (!std::isfinite(p[0]) || !std::isfinite(p[1])) return;
  // Slot 0 reads no texture, and the slots below 15 read only the first one. The pointers fetched
  // below may therefore be null as long as these flags keep them from being used.
  const bool textured = slot != 0;
  const bool two = slot >= 15;
  const int nq = two ? 5 : textured ? 3 : 1;  // z, u, v, u2, v2
  const RenderTarget* tex = material->textures[1];
  const RenderTarget* tex2 = material->textures[2];
  // Taken from the first vertex as passed, before sorting, and used by slot 0 alone. In the other
  // slots these floats hold texture coordinates. The fourth byte stays 0.
  const uint32_t flat = reference_weight(a[3]) | reference_weight(a[4]) << 8 | reference_weight(a[5]) << 16;
  uint32_t colour[4] = {0, 0, 0, 255};  // the fourth lane at full weight
  // The multiplier follows the texture coordinates: it starts at float 5 after one pair and at
  // float 7 after two. It is also read from the unsorted first vertex, so changing the vertex
  // order can change the colour.
  if (slot == 7 || slot == 11 || slot == 16 || slot == 20)
    for (int i = 0; i < 3; ++i) colour[i] = reference_weight(a[(two ? 7 : 5) + i]);
  // Not limited to 1, unlike the other weights: 1.2 becomes 306 and its low byte, 50, is used.
  const uint32_t o = static_cast<uint32_t>(saturating_truncate(material->opacity * 255)) & 255;
  const uint32_t m = reference_weight(material->mix < 0 ? 0 : material->mix);  // below 0 weighs as 0
  const float* in[3] = {a, b, c};
  // Three exchanges leave y ascending from in[0] to in[2]. The edge set-up relies on this, since
  // it divides by the height from an upper to a lower vertex.
  if (in[0][1] > in[1][1]) std::swap(in[0], in[1]);
  if (in[0][1] > in[2][1]) std::swap(in[0], in[2]);
  if (in[1][1] > in[2][1]) std::swap(in[1], in[2]);
  struct Vertex {
    float x, y, q[5];
  } v[3];
  for (int i = 0; i < 3; ++i) {
    // The shift by half a pixel puts pixel centres on whole coordinates, so truncation picks the
    // right columns and rows. Textured slots shift z as well, which rounds depth to the nearest
    // integer.
    v[i].x = in[i][0] + 0.5f;
    v[i].y = in[i][1] + 0.5f;
    v[i].q[0] = textured ? in[i][2] + 0.5f : in[i][2];
    v[i].q[1] = textured ? in[i][3] * static_cast<float>(tex->width) : 0;
    v[i].q[2] = textured ? in[i][4] * static_cast<float>(tex->height) : 0;
    v[i].q[3] = two ? in[i][5] * static_cast<float>(tex2->width) : 0;
    v[i].q[4] = two ? in[i][6] * static_cast<float>(tex2->height) : 0;
  }
  // Twice the signed area. Its sign depends on the side the middle vertex lies on and cancels in
  // the gradients. Finite but huge coordinates can overflow to infinity or NaN here, hence the
  // second check below.
  float area = (v[2].x - v[0].x) * (v[1].y - v[0].y) - (v[1].x - v[0].x) * (v[2].y - v[0].y);
  if (area == 0 || !std::isfinite(area)) return;
  float dqdx[5] = {};
  uint32_t step[5] = {};
  for (int j = 0; j < nq; ++j) {
    // Each quantity is linear across the triangle, so one gradient serves all rows. Putting x in
    // place of q makes the numerator equal to the area and the gradient 1, as it should be.
    dqdx[j] = ((v[1].y - v[0].y) * (v[2].q[j] - v[0].q[j]) - (v[2].y - v[0].y) * (v[1].q[j] - v[0].q[j])) / area;
    // The step is kept unsigned so that adding it wraps around at 32 bits. Signed additions could
    // overflow, which C++ leaves undefined.
    step[j] = static_cast<uint32_t>(saturating_truncate(dqdx[j] * 65536.0f));
  }
  // x and q hold the values at the row about to be drawn, sx and sq their change per row.
  struct Edge {
    float x, sx, q[5], sq[5];
  };
  // Needs bottom.y greater than top.y, or the height would be 0. The short edges are guarded by
  // upper and lower. The long edge is fine because a non-zero area rules out three equal y.
  auto start = [&](const Vertex& top, const Vertex& bottom) {
    Edge e = {};
    float h = bottom.y - top.y;
    e.sx = (bottom.x - top.x) / h;
    for (int j = 0; j < nq; ++j) e.sq[j] = (bottom.q[j] - top.q[j]) / h;
    // The distance to the boundary after the truncated y. A vertex at y = 2 is shifted to 2.5, so
    // p is 0.5 and the edge is evaluated at 3, the shifted centre of row 2. An already whole y
    // gives p = 1.
    float p = 1 - (top.y - static_cast<float>(saturating_truncate(top.y)));
    e.x = top.x + p * e.sx;
    for (int j = 0; j < nq; ++j) e.q[j] = top.q[j] + p * e.sq[j];
    return e;
  };
  auto texel = [](const RenderTarget* t, uint32_t u, uint32_t v) {
    // Each coordinate loses its fraction by itself before the two are combined, otherwise the
    // fraction of v would spill into the column. The arithmetic shift rounds negative coordinates
    // down, and the mask requires a texture of 65536 texels.
    uint32_t index = static_cast<uint32_t>((static_cast<int32_t>(u) >> 16) + (static_cast<int32_t>(v) >> 16) * 256);
    return t->pixels[index & 65535];
  };
  // Draws the columns from the truncated left end up to but not including the truncated right end.
  // Only the left edge supplies interpolated values, and the right edge just ends the row.
  auto row = [&](int64_t r, const Edge& left, float right_x) {
    int64_t xl = saturating_truncate(left.x), xr = saturating_truncate(right_x);
    if (xr - xl <= 0) return;
    // Same idea as p, but across the row: moves from the edge to the first pixel centre before the
    // values are converted.
    float f = 1 - (left.x - static_cast<float>(xl));
    uint32_t q[5] = {};
    for (int j = 0; j < nq; ++j)
      q[j] = static_cast<uint32_t>(saturating_truncate((left.q[j] + f * dqdx[j]) * 65536.0f));
    if (xl < 0) {
      // Skips the columns left of the target in one multiplication. For xl = -3 it adds three
      // steps, and because the arithmetic wraps this equals adding them one by one.
      for (int j = 0; j < nq; ++j) q[j] += static_cast<uint32_t>(-xl) * step[j];
      xl = 0;
    }
    if (xr > target->width) xr = target->width;
    for (int64_t x = xl; x < xr; ++x) {
      int64_t at = r * target->width + x;
      // The sign is kept by converting before the shift. A depth too large for 16.16 was saturated
      // earlier and arrives here as 32767.
      int32_t zi = static_cast<int32_t>(q[0]) >> 16;
      if (target->depth[at] > zi) {
        target->depth[at] = zi;
        uint32_t out = flat;
        if (textured) {
          const uint32_t t1 = texel(tex, q[1], q[2]), t2 = two ? texel(tex2, q[3], q[4]) : 0;
          const uint32_t d = target->pixels[at];
          // Slot 6 copies all four bytes, and the loop below does not run for it. For the other
          // slots the result starts at 0 and is put together byte by byte.
          out = slot == 6 ? t1 : 0;
          for (int ch = 0; ch < 4 && slot != 6; ++ch)
            out |= reference_channel(slot, t1 >> 8 * ch & 255, t2 >> 8 * ch & 255, d >> 8 * ch & 255, colour[ch], o,
                                     m)
                   << 8 * ch;
        }
        target->pixels[at] = out;
      }
      // The step must be taken for rejected pixels too, or the rest of the row would be sampled
      // too far to the left.
      for (int j = 0; j < nq; ++j) q[j] += step[j];
    }
  };
  // The long edge is passed by pointer because the lower part goes on from where the upper part
  // left it. A short edge belongs to one part and is passed as a copy.
  auto rows = [&](int32_t first, int32_t last, Edge* long_edge, Edge short_edge, bool long_left) {
    Edge& e = *long_edge;
    int64_t r = first;
    if (r >= last) return;
    if (r < 0) {
      // Rows above the target are skipped in one go. From -5 to 3 that is five rows and drawing
      // starts at row 0. From -5 to -2 it is three rows and nothing is drawn, but the long edge
      // still has to advance for the lower part.
      float skipped = static_cast<float>((last < 0 ? last : 0) - r);
      for (Edge* edge : {&e, &short_edge}) {
        edge->x += skipped * edge->sx;
        for (int j = 0; j < nq; ++j) edge->q[j] += skipped * edge->sq[j];
      }
      r = last < 0 ? last : 0;
    }
    // Stopping at the target's height leaves the long edge behind, which does no harm: the lower
    // part then starts below the target and draws nothing.
    for (; r < last && r < target->height; ++r) {
      Edge& left = long_left ? e : short_edge;
      Edge& right = long_left ? short_edge : e;
      row(r, left, right.x);
      left.x += left.sx;
      // Only the left edge's quantities advance. That is enough because the long edge stays on the
      // same side in both parts.
      for (int j = 0; j < nq; ++j) left.q[j] += left.sq[j];
      right.x += right.sx;
    }
  };
  Edge e02 = start(v[0], v[2]), e01 = {}, e12 = {};
  bool upper = v[1].y - v[0].y > 0, lower = v[2].y - v[1].y > 0;
  if (upper) e01 = start(v[0], v[1]);
  if (lower) e12 = start(v[1], v[2]);
  // With both parts present the edges start at the same vertex, so the smaller slope is on the
  // left. With a flat top their upper ends are compared instead, and with a flat bottom their
  // lower ends.
  bool long_left = upper && lower ? e02.sx < e01.sx : (!upper ? v[0].x < v[1].x : v[2].x < v[1].x);
  int32_t r0 = saturating_truncate(v[0].y), r1 = saturating_truncate(v[1].y), r2 = saturating_truncate(v[2].y);
  // The middle vertex's row is the end of the first range and the start of the second, so it is
  // drawn once. The upper part has to come first, since it moves the long edge down to that row.
  if (upper) rows(r0, r1, &e02, e01, long_left);
  if (lower) rows(r1, r2, &e02, e12, long_left);
}

TEST(Mmx256zFill, BothDriversMatchAPlainTranscription) {
  // The last cases are beyond the bounds under which the drivers use their
  // plain conversions: there every value goes through the saturating ones.
  struct Case {
    const char* what;
    float size;       // half the extent of a triangle
    bool whole;       // vertices on whole pixels
    float far;        // |x| of the occasional far vertex (0: none)
    float uv_spread;  // texture coordinates in [-spread, 1 + spread]
    float z_far;      // vertex z in [-50, z_far]
  } cases[] = {
      {"small triangles", 4, false, 0, 0.5f, 1000},
      {"triangles across the target and its borders", 60, false, 0, 0.5f, 1000},
      {"vertices on whole pixels", 20, true, 0, 0.5f, 1000},
      {"a vertex far outside", 20, false, 3e7f, 0.5f, 1000},
      {"texture coordinates far beyond the texture", 20, false, 0, 200, 1000},
      {"steep coordinates on small triangles", 2, false, 0, 60, 1000},
      {"depths far beyond the plain conversions", 20, false, 0, 0.5f, 1e8f},
  };
  Random rng{0x6A09E667F3BCC909ull};
  Texture texture(256, 256), second(256, 256);
  for (uint32_t& t : texture.texels) t = rng.next();
  for (uint32_t& t : second.texels) t = rng.next();
  for (const Case& c : cases) {
    for (int slot : MMX_SLOTS) {
      Material m(key_of_slot(slot));
      m->textures[1] = &texture.target;
      m->textures[2] = &second.target;
      Canvas reference(83, 47), simd(83, 47), scalar(83, 47);
      for (int i = 0; i < 83 * 47; ++i) {
        uint32_t p = rng.next();
        int32_t d = static_cast<int32_t>(rng.next() % 1200) - 100;
        // A depth above 32767 saturates in 16.16 and could never beat stored values of up to 1099.
        // Spreading the stored depths over the non-negative int32 range lets these triangles be
        // drawn.
        if (c.z_far > 1e6f) d = static_cast<int32_t>(rng.next() >> 1);
        reference.pixels()[i] = simd.pixels()[i] = scalar.pixels()[i] = p;
        reference.depths()[i] = simd.depths()[i] = scalar.depths()[i] = d;
      }
      int changed = 0;
      for (int n = 0; n < 300; ++n) {
        SCOPED_TRACE(testing::Message() << c.what << ", slot " << slot << ", triangle " << n);
        m->opacity = rng.in(-0.2f, 2.2f);
        m->mix = rng.in(-0.3f, 1.3f);
        float cx = rng.in(-10, 93), cy = rng.in(-10, 57);
        SlotVertex v[3];
        for (SlotVertex& p : v) {
          SlotAttributes at;
          at.u = rng.in(-c.uv_spread, 1 + c.uv_spread), at.v = rng.in(-c.uv_spread, 1 + c.uv_spread);
          at.u2 = rng.in(-c.uv_spread, 1 + c.uv_spread), at.v2 = rng.in(-c.uv_spread, 1 + c.uv_spread);
          for (float& col : at.colour) col = rng.in(-0.2f, 1.3f);
          float x = cx + rng.in(-c.size, c.size), y = cy + rng.in(-c.size, c.size);
          if (c.whole) x = std::floor(x), y = std::floor(y);
          p = slot_vertex(slot, x, y, rng.in(-50, c.z_far), at);
        }
        // Every third triangle gets one vertex far to the side. Triangle 0 moves vertex 0 to the
        // left, triangle 3 moves vertex 1 to the right, and triangle 6 moves vertex 0 to the
        // right.
        if (c.far > 0 && n % 3 == 0) v[n % 2].f[0] = n % 4 ? c.far : -c.far;
        std::vector<uint32_t> before = reference.pixel_store;
        reference_fill(slot, &reference.target, m.m, v[0].f, v[1].f, v[2].f);
        // Counted on the reference canvas, so the minimum checked after the loop does not depend
        // on either driver.
        changed += reference.pixel_store != before;
        draw(mmx256z_driver, slot, simd, m.m, v[0], v[1], v[2]);
        draw(mmx256z_scalar_driver, slot, scalar, m.m, v[0], v[1], v[2]);
        // Both drivers are compared with the reference and not just with each other, because a
        // mistake in set-up code they share would leave them in agreement.
        ASSERT_EQ(simd.pixel_store, reference.pixel_store);
        ASSERT_EQ(simd.depth_store, reference.depth_store);
        ASSERT_EQ(scalar.pixel_store, reference.pixel_store);
        ASSERT_EQ(scalar.depth_store, reference.depth_store);
      }
      EXPECT_GT(changed, 30) << c.what << ", slot " << slot;  // the comparison saw real fills
    }
  }
}

}  // namespace
