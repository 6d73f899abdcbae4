// The polygon-driver registry: built-in drivers, selection by name, the
// 32-driver table and the key-to-slot dispatch.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "engine/fill_ansi.h"
#include "engine/fill_ansiz.h"
#include "engine/fill_mmx256z.h"
#include "engine/polygon_driver.h"
#include "raster_fixtures.h"

namespace {

// A driver whose every slot records its own number.
int last_slot = -1;
// Tells a dispatch that calls nothing, or calls twice, from one that calls once; last_slot alone
// could not show a repeated call.
int slot_calls = 0;

// A filler gets no slot number among its arguments, so each slot needs its own function with the
// number compiled in as N.
template <int N>
void probe_slot(RenderTarget*, const RenderMaterial*, const float*, const float*, const float*) {
  last_slot = N;
  ++slot_calls;
}

// The pack expands to probe_slot<0>, probe_slot<1> and so on, so position in the slots array and
// recorded number agree.
template <int... N>
constexpr PolygonDriver make_probe(std::integer_sequence<int, N...>) {
  return {"probe", "records the slot", 0, {probe_slot<N>...}, 0};
}
// Sized by POLYGON_SLOT_COUNT, so the probe leaves no slot null, and even slots no built-in driver
// implements can be observed.
const PolygonDriver probe = make_probe(std::make_integer_sequence<int, POLYGON_SLOT_COUNT>{});

// The registry is global state, so it is emptied on both sides of a test: no test depends on the
// order of the others or leaves a driver selected.
struct Registry : ::testing::Test {
  void SetUp() override { polygon_registry_reset(); }
  void TearDown() override { polygon_registry_reset(); }
};

TEST_F(Registry, BuiltInsAreRegisteredOnceOnFirstSelection) {
  EXPECT_EQ(polygon_registered_count(), 0);
  EXPECT_EQ(polygon_current(), nullptr);
  ASSERT_EQ(polygon_select("ansiz"), 1);
  EXPECT_EQ(polygon_registered_count(), 3);
  EXPECT_EQ(polygon_current(), &ansiz_driver);
  // The later selections must find the built-ins already present; registering them again would
  // raise the count above 3.
  ASSERT_EQ(polygon_select("ansi"), 1);
  ASSERT_EQ(polygon_select("mmx256z"), 1);
  EXPECT_EQ(polygon_registered_count(), 3);
  EXPECT_EQ(polygon_current(), &mmx256z_driver);

  struct Expected {
    const PolygonDriver* driver;
    const char* name;
    const char* description;
    uint32_t capabilities;
  } expected[] = {
      {&ansi_driver, "ansi", "ANSI (arbitary tsize) software polygondrawer", 0x8000},
      {&ansiz_driver, "ansiz", "ANSI zbuffered (arbitary tsize) software polygondrawer", 0x8080},
      {&mmx256z_driver, "mmx256z", "Inline MMX, z-buffer, 256x256 texture / v1.0 / Oskibar & Tamsk of Ulvan",
       0x94},
  };
  for (const Expected& e : expected) {
    EXPECT_STREQ(e.driver->name, e.name);
    EXPECT_STREQ(e.driver->description, e.description);
    EXPECT_EQ(e.driver->capabilities, e.capabilities);
    EXPECT_EQ(e.driver->trailing, 0u);
    // Unimplemented slots hold polygon_stub_fill rather than null.
    for (PolygonFiller slot : e.driver->slots) EXPECT_NE(slot, nullptr);
  }
}

TEST_F(Registry, ImplementedSlots) {
  struct Expected {
    const PolygonDriver* driver;
    std::vector<int> slots;
  } expected[] = {
      {&ansi_driver, {0, 2, 6, 7, 8, 9, 10, 11, 15, 16, 18, 20, 24}},
      {&ansiz_driver, {0, 2, 6, 7, 8, 9, 10, 11, 15, 16, 18, 20, 24}},
      {&mmx256z_driver, {0, 6, 7, 9, 11, 15, 16, 18, 20}},
      {&mmx256z_scalar_driver, {0, 6, 7, 9, 11, 15, 16, 18, 20}},
  };
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.driver->name);
    for (int s = 0; s < POLYGON_SLOT_COUNT; ++s) {
      bool implemented = std::find(e.slots.begin(), e.slots.end(), s) != e.slots.end();
      // Compared as booleans, so a slot that is missing and a slot that is filled unexpectedly
      // both fail.
      EXPECT_EQ(e.driver->slots[s] != polygon_stub_fill, implemented) << "slot " << s;
    }
  }
}

TEST_F(Registry, SelectionIsExactAndCaseSensitive) {
  ASSERT_EQ(polygon_select("ansi"), 1);
  // Near misses: other case, a cut-off name, trailing whitespace and the empty string.
  for (const char* name : {"MMX256Z", "Mmx256z", "mmx256", "mmx256z ", "ansi\t", "", "none"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(polygon_select(name), 0);
    EXPECT_EQ(polygon_error(), POLYGON_ERROR_NOT_FOUND);
    EXPECT_EQ(polygon_current(), &ansi_driver);  // a failed selection keeps the driver
  }
  EXPECT_EQ(polygon_select(nullptr), 0);
  EXPECT_EQ(polygon_current(), &ansi_driver);
}

TEST_F(Registry, FirstRegisteredNameWins) {
  PolygonDriver twin = probe;
  twin.name = "ansi";
  ASSERT_EQ(polygon_select("ansi"), 1);
  ASSERT_EQ(polygon_register(&twin), 1);
  ASSERT_EQ(polygon_select("ansi"), 1);
  // Both drivers are named "ansi", so only the address shows which one was selected.
  EXPECT_EQ(polygon_current(), &ansi_driver);
}

TEST_F(Registry, TheThirtyThirdRegistrationFails) {
  ASSERT_EQ(polygon_select("ansi"), 1);  // three built-ins
  // Duplicates are accepted and each takes an entry: 3 built-ins plus 29 probes make 32.
  for (int i = 3; i < POLYGON_MAX_DRIVERS; ++i) ASSERT_EQ(polygon_register(&probe), 1) << i;
  EXPECT_EQ(polygon_registered_count(), 32);
  EXPECT_EQ(polygon_register(&probe), 0);
  EXPECT_EQ(polygon_error(), POLYGON_ERROR_FULL);
  EXPECT_EQ(polygon_registered_count(), 32);
  EXPECT_EQ(polygon_register(nullptr), 0);
  // Registering before the first selection leaves room for the built-ins
  // only while the table has it.
  polygon_registry_reset();
  // With 32 probes in place the first selection finds no room for the built-ins, so "ansi" is not
  // found while "probe" still is.
  for (int i = 0; i < POLYGON_MAX_DRIVERS; ++i) ASSERT_EQ(polygon_register(&probe), 1);
  EXPECT_EQ(polygon_select("ansi"), 0);
  EXPECT_EQ(polygon_select("probe"), 1);
}

TEST_F(Registry, DispatchKeys) {
  ASSERT_EQ(polygon_register(&probe), 1);
  ASSERT_EQ(polygon_select("probe"), 1);
  struct Case {
    uint32_t flags;
    int slot;  // -1: nothing is called
  } cases[] = {
      {0x80, 6},    {0x87, 6},       {0x1000080, 6}, {0x84, 6},     {0x100080, -1}, {0x40004, 0},
      {0x40000, 0}, {0x8, 0},        {0x9, 0},       {0x0, -1},     {0x7, -1},      {0x18, 1},
      {0x28, 2},    {0x40020, 2},    {0x98, 8},      {0xA0, 9},     {0x2080, 10},   {0x400A0, 11},
      {0x280, 15},  {0x40280, 16},   {0x2A0, 18},    {0x402A0, 20}, {0x1280, 24},   {0x1398, 41},
      {0x100, -1},  {0xFF000080, 6}, {0x800080, -1}, {0x40080, 7},  {0x88, 7},      {0x43280, 30},
  };
  // Zero vertices and a null target are enough here, because the probe fillers read none of their
  // arguments.
  float v[RENDER_MAX_VERTEX_FLOATS] = {};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "flags 0x" << c.flags);
    Material m(c.flags);
    last_slot = -1;
    slot_calls = 0;
    // The result is 1 even when no filler is called, so it cannot show whether the key had a slot;
    // last_slot and slot_calls do that.
    EXPECT_EQ(polygon_dispatch(nullptr, m.m, v, v, v), 1);
    EXPECT_EQ(last_slot, c.slot);
    EXPECT_EQ(slot_calls, c.slot < 0 ? 0 : 1);
    // The direct lookup takes a masked key, while dispatch gets the whole flags. Both must agree:
    // 0x87 and 0xFF000080 reach slot 6 just like 0x80, but 0x800080 reaches none.
    EXPECT_EQ(polygon_slot_for_key(c.flags & POLYGON_KEY_MASK), c.slot);
  }
}

// After the reset in SetUp no driver is current, and dispatch still returns 1.
TEST_F(Registry, DispatchWithoutADriverDoesNothing) {
  Material m(0x80);
  float v[RENDER_MAX_VERTEX_FLOATS] = {};
  EXPECT_EQ(polygon_dispatch(nullptr, m.m, v, v, v), 1);
}

TEST_F(Registry, SmoothTextureReachesAnsiButNotMmx256z) {
  // Key 0x98: texture x smooth colour, slot 8.
  Texture texture(1, 1, rgba(200, 200, 200, 0));
  // The added 0x4 does not alter the slot, just as 0x84 and 0x80 share slot 6 in DispatchKeys.
  Material m(0x98 | 0x4);
  m->textures[1] = &texture.target;
  auto draw = [&](const char* driver) {
    // A fresh canvas for each driver, so pixels from the first draw cannot count for the second.
    Canvas canvas(16, 16, 0);
    EXPECT_EQ(polygon_select(driver), 1);
    // Slot 8 layout: x, y, z, u, v, then three colour values; the last two floats stay zero.
    float a[10] = {0, 0, 1, 0, 0, 1, 1, 1}, b[10] = {16, 0, 1, 1, 0, 1, 1, 1},
          c[10] = {0, 16, 1, 0, 1, 1, 1, 1};
    polygon_dispatch(&canvas.target, m.m, a, b, c);
    return canvas.count_not(0);
  };
  // The triangle covers half of 16 x 16, about 128 pixels; the lower bound leaves room for how
  // edge pixels are counted.
  EXPECT_GT(draw("ansi"), 100);
  // Slot 8 of mmx256z is the stub, so selection succeeds but the canvas stays untouched.
  EXPECT_EQ(draw("mmx256z"), 0);
}

}  // namespace
