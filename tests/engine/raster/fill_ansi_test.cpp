// The portable fillers "ansi" and "ansiz": pixel rules of every slot, the
// shared rasterisation, texture scaling and clamping, the depth test.
#include "engine/fill_ansi.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/fill_ansiz.h"
#include "raster_fixtures.h"

namespace {

// Draws single triangles through the slot tables of two drivers and compares the pixels, and for
// the second driver also the depths, with values worked out by hand. A test makes a material for
// the slot, hooks textures into entries 1 and 2 as needed, builds three vertices in that slot's
// layout and hands them over with the canvas to be filled. Several tests repeat this for both
// drivers and for each slot in this list. Where the canvas starts at 0, an untouched pixel is
// recognised by that value, so the textures used there hold non-zero texels.
const int ANSI_SLOTS[] = {0, 2, 6, 7, 8, 9, 10, 11, 15, 16, 18, 20, 24};

// The filler receives bare float arrays with neither length nor layout, so the slot passed here
// must be the one the vertices were built for. The vertices are handed on in the order given,
// which lets a test try several orders of one triangle.
void draw(const PolygonDriver& driver, int slot, Canvas& canvas, RenderMaterial* m, const SlotVertex& a,
          const SlotVertex& b, const SlotVertex& c) {
  driver.slots[slot](&canvas.target, m, a.f, b.f, c.f);
}

// Each texture has a single texel, so the texture coordinates have no influence on the result. The
// fourth bytes 0x11 and 0x22 differ from the destination's 0x33, so a texture's fourth byte that
// slipped into the result would be noticed.
struct Pens {
  Texture t1{1, 1, rgba(200, 100, 50, 0x11)};
  Texture t2{1, 1, rgba(0, 50, 250, 0x22)};
};

TEST(AnsiFill, PixelRulesOfEverySlot) {
  // t1 (200, 100, 50), t2 (0, 50, 250), destination (10, 20, 30, 0x33),
  // opacity 0.5, mix 0.25, colour (0.5, 1, 0.25), vertex factor 0.25 (slot
  // 10) or 0.75 (slot 24). Results truncate; the fourth byte is kept except
  // by slot 0, which writes 0 there.
  struct Case {
    int slot;
    uint32_t expected;
  } cases[] = {
      {0, rgba(127, 255, 63, 0)},     {2, rgba(68, 137, 46, 0x33)},  {6, rgba(200, 100, 50, 0x33)},
      {7, rgba(100, 100, 12, 0x33)},  {8, rgba(100, 100, 12, 0x33)}, {9, rgba(105, 60, 40, 0x33)},
      {10, rgba(57, 40, 35, 0x33)},   {11, rgba(55, 60, 21, 0x33)},  {15, rgba(50, 62, 200, 0x33)},
      {16, rgba(25, 62, 50, 0x33)},   {18, rgba(30, 41, 115, 0x33)}, {20, rgba(17, 41, 40, 0x33)},
      {24, rgba(150, 87, 100, 0x33)},
  };
  Pens pens;
  for (const PolygonDriver* driver : {&ansi_driver, &ansiz_driver}) {
    // Slot 20 combines all the weights. Red mixes to 200 x 0.25 + 0 x 0.75 = 50, the colour makes
    // it 25, and the opacity adds half of that to half the destination: 12.5 + 5 = 17.5, stored as
    // 17.
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << driver->name << " slot " << c.slot);
      Material m(key_of_slot(c.slot));
      m->opacity = 0.5f;
      m->mix = 0.25f;
      m->textures[1] = &pens.t1.target;
      m->textures[2] = &pens.t2.target;
      SlotAttributes at;
      at.colour[0] = 0.5f, at.colour[1] = 1, at.colour[2] = 0.25f;
      // Slot 10 weighs the first texture against the destination, 200 x 0.25 + 10 x 0.75 = 57.5,
      // stored as 57. Slot 24 weighs it against the second texture, 100 x 0.75 + 50 x 0.25 = 87.5,
      // stored as 87. Different factors keep the two rules apart.
      at.factor = c.slot == 24 ? 0.75f : 0.25f;
      Canvas canvas(8, 8, rgba(10, 20, 30, 0x33));
      draw(*driver, c.slot, canvas, m.m, slot_vertex(c.slot, 0, 0, 5, at), slot_vertex(c.slot, 8, 0, 5, at),
           slot_vertex(c.slot, 0, 8, 5, at));
      // Row 1 of this triangle runs from column 0 to 6, so the pixel tested is not on the slanted
      // edge and edge rounding cannot affect the outcome.
      EXPECT_EQ(canvas.at(1, 1), c.expected);
      EXPECT_TRUE(canvas.guards_intact());
    }
  }
}

TEST(AnsiFill, ColourBytesKeepTheirLowEightBits) {
  struct Case {
    const PolygonDriver* driver;
    int slot;
    float colour;
    uint32_t texel;
    uint32_t expected;
  } cases[] = {
      {&ansi_driver, 7, 1.0f, rgba(200, 200, 200, 0), rgba(200, 200, 200, 0xAB)},  // 1.0 x 200 = 200
      {&ansi_driver, 7, 2.0f, rgba(200, 200, 200, 0), rgba(144, 144, 144, 0xAB)},  // 400 -> 144
      {&ansi_driver, 0, 1.5f, 0, rgba(126, 126, 126, 0)},                          // 382 -> 126
      {&ansiz_driver, 0, 1.5f, 0, rgba(255, 255, 255, 0)},                         // clamped to 1 first
      {&ansi_driver, 0, 255.0f / 256.0f, 0, rgba(254, 254, 254, 0)},
  };
  // The last case shows that the scale is 255 and not 256: 255 / 256 x 255 is 254.004 and
  // truncates to 254, while a scale of 256 would give 255.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.driver->name << " slot " << c.slot << " colour " << c.colour);
    Texture texture(1, 1, c.texel);
    Material m(key_of_slot(c.slot));
    m->textures[1] = &texture.target;
    SlotAttributes at;
    at.colour[0] = at.colour[1] = at.colour[2] = c.colour;
    // The fourth byte starts as 0xAB so that the expected values can tell the slot that keeps it
    // (7) from the slot that clears it (0).
    Canvas canvas(8, 8, rgba(1, 2, 3, 0xAB));
    draw(*c.driver, c.slot, canvas, m.m, slot_vertex(c.slot, 0, 0, 5, at), slot_vertex(c.slot, 8, 0, 5, at),
         slot_vertex(c.slot, 0, 8, 5, at));
    EXPECT_EQ(canvas.at(1, 1), c.expected);
  }
}

// Row 0 of the second case shows the rule in numbers. The edges are taken at y = 1, which puts the
// left end at 1.5 + 0.5 / 6 = 1.58 and the right end at 1.5 + 0.5 x 2.5 = 2.75. Only pixel 1 is
// drawn, and it carries u = 2 and v = 1.
TEST(AnsiFill, CoverageRowsAndPresteps) {
  // Rows run from truncate(y0) to truncate(y2) - 1 and pixels from
  // truncate(left x) to truncate(right x) - 1, but edges and attributes are
  // stepped to the integer boundary at or above the vertex or the left end:
  // with a fractional top vertex row r is drawn with the edges at y = r + 1,
  // and a span whose left end is fractional starts with u at ceiling(left x).
  // The texture's texel (u, v) holds u in byte 0 and v in byte 1, and the
  // vertices carry u = x, v = y, so each pixel shows where it was sampled.
  // A digit is the u of a drawn pixel (hex); rows[] gives the v of each row.
  struct Case {
    const char* what;
    float ax, ay, bx, by, cx, cy;
    const char* pixels[7];
    int v[7];  // -1: the row is empty
  } cases[] = {
      {"whole-pixel vertices", 0, 0, 4, 0, 0, 4,
       {"0123....", "012.....", "01......", "0.......", "........", "........", "........"},
       {0, 1, 2, 3, -1, -1, -1}},
      {"fractional vertices: rows at y + 1, u at the next whole column", 1.5f, 0.5f, 6.5f, 2.5f, 2.5f, 6.5f,
       {".2......", ".2345...", ".23456..", "..345...", "..34....", "..3.....", "........"},
       {1, 2, 3, 4, 5, 6, -1}},
      {"flat bottom, the short edge on the left", 3, 1, 0.5f, 5, 7.5f, 5,
       {"........", "........", "..34....", ".2345...", ".23456..", "........", "........"},
       {-1, -1, 2, 3, 4, -1, -1}},
  };
  Texture texture(16, 16);
  // Sixteen columns let one hex digit name u. The constant in byte 2 keeps even texel (0, 0)
  // different from 0, which stands for "not drawn" below.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) texture.at(x, y) = rgba(x, y, 0x5A, 0);
  // Dividing by 16 cancels the scaling by the texture's size, so u and v arrive in texels and
  // equal x and y. The second pair is set as well because the two-texture slots sample with it.
  auto corner = [](int slot, float x, float y) {
    SlotAttributes at;
    at.u = at.u2 = x / 16, at.v = at.v2 = y / 16;
    return slot_vertex(slot, x, y, 1, at);
  };
  for (const PolygonDriver* driver : {&ansi_driver, &ansiz_driver}) {
    for (int slot : ANSI_SLOTS) {
      for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << driver->name << " slot " << slot << ": " << c.what);
        Material m(key_of_slot(slot));
        m->textures[1] = m->textures[2] = &texture.target;
        Canvas canvas(8, 7, 0);
        draw(*driver, slot, canvas, m.m, corner(slot, c.ax, c.ay), corner(slot, c.bx, c.by),
             corner(slot, c.cx, c.cy));
        for (int y = 0; y < 7; ++y) {
          std::string drawn;
          for (int x = 0; x < 8; ++x) {
            const uint32_t p = canvas.at(x, y);
            if (p == 0) {
              drawn += '.';
            } else if (slot == 6) {
              // The mask keeps the index inside the sixteen digits even when a wrong pixel holds a
              // larger byte.
              drawn += "0123456789ABCDEF"[byte_of(p, 0) & 15];
              // An empty row has -1 here, which no byte can equal, so a pixel drawn in such a row
              // fails this check too.
              EXPECT_EQ(int(byte_of(p, 1)), c.v[y]) << "v at " << x << ", " << y;
            } else {
              drawn += '#';
            }
          }
          std::string expected = c.pixels[y];
          // Coverage is the same for all slots, so the digits of the pattern are reduced to the
          // '#' that the other slots produce.
          if (slot != 6)
            for (char& ch : expected) ch = ch == '.' ? '.' : '#';
          EXPECT_EQ(drawn, expected) << "row " << y;
        }
      }
    }
  }
}

TEST(AnsiFill, FlatTrianglesDrawNothing) {
  Pens pens;
  for (const PolygonDriver* driver : {&ansi_driver, &ansiz_driver}) {
    for (int slot : ANSI_SLOTS) {
      SCOPED_TRACE(testing::Message() << driver->name << " slot " << slot);
      Material m(key_of_slot(slot));
      m->textures[1] = &pens.t1.target;
      m->textures[2] = &pens.t2.target;
      Canvas canvas(16, 16, 0);
      // With y = 5 at all three vertices the row range runs from 5 to 4 and is empty. The edges
      // also have height 0, so no slope can be computed from them.
      draw(*driver, slot, canvas, m.m, slot_vertex(slot, 0, 5, 1), slot_vertex(slot, 15, 5, 1),
           slot_vertex(slot, 7, 5, 1));
      EXPECT_EQ(canvas.count_not(0), 0);
    }
  }
}

TEST(AnsiFill, FlatTopOrderDoesNotMatter) {
  Texture texture(16, 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) texture.at(x, y) = rgba(x * 16, y * 16, 7, 0);
  Material m(0x80);
  m->textures[1] = &texture.target;
  SlotAttributes left, right, bottom;
  left.u = 0, left.v = 0;
  right.u = 1, right.v = 0;
  bottom.u = 0.5f, bottom.v = 1;
  for (const PolygonDriver* driver : {&ansi_driver, &ansiz_driver}) {
    SCOPED_TRACE(driver->name);
    Canvas first(24, 24), second(24, 24);
    // The top edge is flat at a fractional y, so either of its ends can count as the first vertex.
    // Position and texture coordinates have to stay with the same edge whichever end comes first.
    SlotVertex l = slot_vertex(6, 2.3f, 2.5f, 1, left), r = slot_vertex(6, 20.6f, 2.5f, 1, right),
               b = slot_vertex(6, 9.1f, 19.7f, 1, bottom);
    draw(*driver, 6, first, m.m, l, r, b);
    draw(*driver, 6, second, m.m, r, l, b);
    // Two blank canvases would also be equal, so this makes sure something was filled. The
    // triangle's area is 18.3 x 17.2 / 2, about 157 pixels.
    EXPECT_GT(first.count_not(0), 100);
    EXPECT_EQ(first.pixel_store, second.pixel_store);
  }
}

TEST(AnsiFill, TexturesOfAnySizeAreScaledToTheirOwnSize) {
  // A 64 x 32 texture over a 64 x 32 target, u and v running 0..1: every
  // pixel shows the texel at its own position.
  Texture texture(64, 32);
  // Width and height differ, so a filler that scaled u by the height or v by the width would pick
  // visibly wrong texels.
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x) texture.at(x, y) = rgba(x, y, 0x5A, 0);
  Material m(0x80);
  m->textures[1] = &texture.target;
  auto corner = [](float x, float y, float u, float v) {
    SlotAttributes a;
    a.u = u, a.v = v;
    return slot_vertex(6, x, y, 1, a);
  };
  for (const PolygonDriver* driver : {&ansi_driver, &ansiz_driver}) {
    SCOPED_TRACE(driver->name);
    Canvas canvas(64, 32, 0);
    // The two triangles share the diagonal and must neither overlap nor leave a gap. In row 5 the
    // diagonal is at x = 54: the first triangle draws columns 0 to 53, the second 54 to 63.
    draw(*driver, 6, canvas, m.m, corner(0, 0, 0, 0), corner(64, 0, 1, 0), corner(0, 32, 0, 1));
    draw(*driver, 6, canvas, m.m, corner(64, 0, 1, 0), corner(64, 32, 1, 1), corner(0, 32, 0, 1));
    // Mismatches are counted so that a broken filler yields one failure instead of up to 2048.
    int wrong = 0;
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 64; ++x) wrong += canvas.at(x, y) != texture.at(x, y);
    EXPECT_EQ(wrong, 0);
  }
}

TEST(AnsiFill, CoordinatesOutsideTheTextureAreClamped) {
  // u from -1 to 2 across a 4 x 4 texture: the texels left of 0 and right of
  // 1 repeat the edge columns and nothing outside the texture is read.
  Texture texture(4, 4);
  // Storing column + 1 and row + 1 leaves 0 free to mean that a pixel was not drawn.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) texture.at(x, y) = rgba(x + 1, y + 1, 0, 0);
  Material m(0x80);
  m->textures[1] = &texture.target;
  auto corner = [](float x, float y, float u, float v) {
    SlotAttributes a;
    a.u = u, a.v = v;
    return slot_vertex(6, x, y, 1, a);
  };
  // u grows by 3 / 30 = 0.1 per pixel. At x = 25 it is 1.5, or 6 texels, held at the last column,
  // 3, which stores 4. At x = 14 it is 0.4, or 1.6 texels, which is column 1 and stores 2.
  Canvas canvas(30, 30, 0);
  ansi_driver.slots[6](&canvas.target, m.m, corner(0, 0, -1, -1).f, corner(30, 0, 2, -1).f,
                       corner(0, 30, -1, 2).f);
  EXPECT_EQ(canvas.at(0, 0), rgba(1, 1, 0, 0));
  EXPECT_EQ(canvas.at(25, 1), rgba(4, 1, 0, 0));
  EXPECT_EQ(canvas.at(1, 25), rgba(1, 4, 0, 0));
  EXPECT_EQ(canvas.at(14, 14), rgba(2, 2, 0, 0));  // u = v = 1.6 inside
}

// The comparison uses z with its fraction, and only the stored value is cut. 9.9 is below 10, so
// it passes and leaves 9. -0.5 passes against 0 although its integer part is also 0, and 0 is
// stored again.
TEST(AnsizFill, DepthTestIsStrictAndStoresTheIntegerPart) {
  struct Case {
    float z;
    int32_t stored;
    bool drawn;
    int32_t after;
  } cases[] = {
      {10.5f, 10, false, 10}, {9.9f, 10, true, 9}, {10.0f, 10, false, 10},
      {9.0f, 10, true, 9},    {-0.5f, 0, true, 0}, {1e6f, DEPTH_FAR, true, 1000000},
  };
  Texture texture(1, 1, rgba(9, 9, 9, 0));
  for (int slot : ANSI_SLOTS) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "slot " << slot << " z " << c.z);
      Material m(key_of_slot(slot));
      m->textures[1] = m->textures[2] = &texture.target;
      // The weights stay large enough for a drawn pixel to differ from the 0 background: in slot
      // 20 the texel 9 is halved twice to 2.25 and still leaves 2.
      m->opacity = 0.5f;
      SlotAttributes at;
      at.colour[0] = at.colour[1] = at.colour[2] = 0.5f;
      // The last argument is the depth the buffer starts with, here the value the triangle is
      // tested against.
      Canvas canvas(8, 8, 0, c.stored);
      draw(ansiz_driver, slot, canvas, m.m, slot_vertex(slot, 0, 0, c.z, at),
           slot_vertex(slot, 8, 0, c.z, at), slot_vertex(slot, 0, 8, c.z, at));
      EXPECT_EQ(canvas.at(1, 1) != 0, c.drawn);
      EXPECT_EQ(canvas.depth_at(1, 1), c.after);
    }
  }
}

TEST(AnsizFill, NearerIntegerDepthWinsInEitherOrder) {
  Texture red(1, 1, rgba(255, 0, 0, 0)), blue(1, 1, rgba(0, 0, 255, 0));
  Material mr(0x80), mb(0x80);
  mr->textures[1] = &red.target;
  mb->textures[1] = &blue.target;
  // Flipping mirrors the two upper vertices, so the triangles overlap only in part. Both cover
  // pixel (10, 10), and each has areas of its own that must survive in either order.
  auto tri = [](Canvas& c, RenderMaterial* m, float z, bool flip) {
    SlotVertex a = slot_vertex(6, flip ? 20 : 0, 0, z), b = slot_vertex(6, flip ? 0 : 20, 4, z),
               d = slot_vertex(6, 10, 20, z);
    ansiz_driver.slots[6](&c.target, m, a.f, b.f, d.f);
  };
  // Different integer parts: the same image in either order.
  Canvas one(20, 20), two(20, 20);
  tri(one, mr.m, 20.5f, false);
  tri(one, mb.m, 30.2f, true);
  tri(two, mb.m, 30.2f, true);
  tri(two, mr.m, 20.5f, false);
  EXPECT_EQ(one.pixel_store, two.pixel_store);
  EXPECT_EQ(one.at(10, 10), rgba(255, 0, 0, 0));
  // Equal integer parts: the first one drawn stays.
  Canvas three(20, 20), four(20, 20);
  // The first triangle stores 20, and neither 20.2 nor 20.7 is less than 20. Blue therefore stays
  // when drawn first, although red's z is smaller by its fraction.
  tri(three, mr.m, 20.2f, false);
  tri(three, mb.m, 20.7f, true);
  tri(four, mb.m, 20.7f, true);
  tri(four, mr.m, 20.2f, false);
  EXPECT_EQ(three.at(10, 10), rgba(255, 0, 0, 0));
  EXPECT_EQ(four.at(10, 10), rgba(0, 0, 255, 0));
}

TEST(AnsizFill, BlendedSlotsWriteDepth) {
  Texture texture(1, 1, rgba(100, 100, 100, 0)), other(1, 1, rgba(7, 7, 7, 0));
  for (int slot : {2, 9, 11, 18, 20}) {
    SCOPED_TRACE(testing::Message() << "slot " << slot);
    Material blended(key_of_slot(slot));
    blended->textures[1] = blended->textures[2] = &texture.target;
    blended->opacity = 0.5f;
    Canvas canvas(8, 8, 0);
    draw(ansiz_driver, slot, canvas, blended.m, slot_vertex(slot, 0, 0, 5), slot_vertex(slot, 8, 0, 5),
         slot_vertex(slot, 0, 8, 5));
    // The blended colour is remembered instead of computed, because this test is only about
    // whether the pixel changes afterwards.
    uint32_t seen = canvas.at(1, 1);
    EXPECT_EQ(canvas.depth_at(1, 1), 5);
    Material opaque(0x80);
    opaque->textures[1] = &other.target;
    // This triangle lies at 8, behind the depth of 5 left by the blended one, so it must be
    // rejected. Had the blended slot skipped the depth write, the texel 7 would show here.
    draw(ansiz_driver, 6, canvas, opaque.m, slot_vertex(6, 0, 0, 8), slot_vertex(6, 8, 0, 8),
         slot_vertex(6, 0, 8, 8));
    EXPECT_EQ(canvas.at(1, 1), seen);
  }
}

TEST(AnsiFill, VerticesOutsideTheTargetNeverWriteOutsideIt) {
  // A NaN fails every ordered comparison, so it can slip through range checks written as "less
  // than" or "greater than". That makes it a separate case from the large finite values.
  const float nan = std::nanf("");
  struct Case {
    const char* what;
    float ax, ay, bx, by, cx, cy;
    int draws;  // 1 draws, 0 draws nothing, -1 either
  } cases[] = {
      {"overhanging every side", -50, -40, 90, 10, 10, 120, 1},
      {"huge coordinates", -1e30f, -1e30f, 1e30f, 5, 5, 1e30f, -1},
      {"past the bottom right", 10, 10, 500, 20, 30, 400, 1},
      {"a NaN vertex", nan, 3, 20, 5, 5, 20, 0},
      {"an infinite vertex", 3, INFINITY, 20, 5, 5, 20, 0},
  };
  Texture texture(1, 1, rgba(1, 2, 3, 0));
  for (const PolygonDriver* driver : {&ansi_driver, &ansiz_driver}) {
    for (int slot : ANSI_SLOTS) {
      for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << driver->name << " slot " << slot << " " << c.what);
        Material m(key_of_slot(slot));
        m->textures[1] = m->textures[2] = &texture.target;
        Canvas canvas(32, 24, 0);
        draw(*driver, slot, canvas, m.m, slot_vertex(slot, c.ax, c.ay, 1), slot_vertex(slot, c.bx, c.by, 1),
             slot_vertex(slot, c.cx, c.cy, 1));
        EXPECT_TRUE(canvas.guards_intact());
        // For the huge coordinates float rounding decides whether a pixel is hit, so there only
        // the guards around the buffers are checked.
        if (c.draws >= 0) {
          EXPECT_EQ(canvas.count_not(0) > 0, c.draws == 1);
        }
      }
    }
  }
}

TEST(AnsiFill, MissingTexturesOrBuffersDrawNothing) {
  Material m(0x80);
  Canvas canvas(8, 8, 0);
  SlotVertex a = slot_vertex(6, 0, 0, 1), b = slot_vertex(6, 8, 0, 1), c = slot_vertex(6, 0, 8, 1);
  // The call has to return before it reads a texel, since entry 1 of this material was never set.
  ansi_driver.slots[6](&canvas.target, m.m, a.f, b.f, c.f);  // no texture in slot 1
  EXPECT_EQ(canvas.count_not(0), 0);
  Material flat(0x40000);
  // Dropping the pointer affects both calls that follow. The depth-testing driver goes first,
  // while the canvas is still blank, so that its lack of output can be seen.
  canvas.target.depth = nullptr;
  ansiz_driver.slots[0](&canvas.target, flat.m, a.f, b.f, c.f);  // no depth buffer
  EXPECT_EQ(canvas.count_not(0), 0);
  ansi_driver.slots[0](&canvas.target, flat.m, a.f, b.f, c.f);  // ansi needs none
  EXPECT_GT(canvas.count_not(0), 0);
}

}  // namespace
