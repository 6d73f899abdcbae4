// The fractal zoom: the ring and sector offsets, the computed palette, the
// zoom through the ring table and its end, greeting scaling and keying, and
// every load failure with its message.
#include "effects2d/fractal_zoom.h"

#include <gtest/gtest.h>

#include <string>

#include "display/output_driver.h"
#include "services/alloc.h"
#include "tests/support/part_rig.h"

namespace {

// The order is the slot order: slot 0 is "zephan" and slot 8 is "grona". Tests paint a slot by
// writing its file and then look for it at that slot's place, so the names cannot be reordered
// freely.
const char* const GREETINGS[FRACTAL_GREETINGS] = {"zephan", "lurdo", "wimsa", "kelt", "orbane",
                                                  "tivex",  "sarnum", "pelkio", "grona"};
// Lies inside the transparent range (red 241 to 255, green and blue at most 9), so a greeting
// filled with it leaves the view untouched.
constexpr uint32_t KEY = pixel_rgb(250, 0, 0);
constexpr uint32_t GREEN = pixel_rgb(0, 200, 0);

std::string greeting_path(int slot) { return std::string("data/fzoom/images/") + GREETINGS[slot] + ".vio"; }

// The contents of a ring table file. The defaults give 64 * 400 = 25600 table bytes and a ratio of
// 0.97, for which the view spans 171 rings, so the zoom can shift by up to 400 - 171 = 229 rings.
struct Circles {
  int width = 320, height = 160, sectors = 64, rings = 400, numerator = 97, denominator = 100;
  int missing_bytes = 0;  // table bytes left off the end
  // Gives the byte at position ring * sectors + sector, which the part uses as a palette index. It
  // is a plain function pointer, so a lambda assigned here cannot capture. The default paints the
  // whole zoom in palette entry 0, against which greeting pixels are easy to tell apart.
  uint8_t (*value)(int index) = [](int) -> uint8_t { return 0; };
};

std::vector<uint8_t> circles_file(const Circles& c) {
  std::vector<uint8_t> bytes;
  // The header is six 16-bit numbers, high byte first: 320 is written as 0x01, 0x40.
  for (int field : {c.width, c.height, c.sectors, c.rings, c.numerator, c.denominator}) {
    bytes.push_back(uint8_t(field >> 8));
    bytes.push_back(uint8_t(field));
  }
  // Zero rings or zero sectors make this 0, which leaves a file of just the 12 header bytes.
  const int count = c.rings * c.sectors - c.missing_bytes;
  for (int i = 0; i < count; ++i) bytes.push_back(c.value(i));
  return bytes;
}

// Every file the part reads: a 16 x 16 palette picture, keyed-out 2 x 2
// greetings (slot 0 a solid 20 x 10 block) and the ring table.
void write_data(const Circles& circles = {}) {
  // The 0x7F fourth byte and the colour (9, 9, 9) let the palette test see that load replaces the
  // colour but keeps the fourth byte.
  write_picture("data/fzoom/images/palette.vio", solid_picture(16, 16, 0x7F000000u | pixel_rgb(9, 9, 9)));
  write_picture(greeting_path(0), solid_picture(20, 10, GREEN));
  for (int slot = 1; slot < FRACTAL_GREETINGS; ++slot) write_picture(greeting_path(slot), solid_picture(2, 2, KEY));
  write_bytes("data/fzoom/circles.dat", circles_file(circles));
}

// The part's state outlives a single test, and start leaves the zoom alone, so each test resets it
// before loading. A previous_clock of -1 makes the next update record the clock without moving the
// zoom.
void fresh_state() {
  FractalZoomState* state = fractal_zoom_state();
  state->zoom = 0.0f;
  state->c = 0;
  state->previous_clock = -1.0f;
  state->phase = 0;
}

// Loads the part on fixture files and unloads it at scope end. The member order matters: data
// exists before write_data uses relative paths, and it is destroyed last, after the destructor
// body has unloaded the part and rig is gone.
struct Loaded {
  ScratchDir data;
  PartRig rig;
  int result = 0;
  explicit Loaded(const Circles& circles = {}) {
    write_data(circles);
    fresh_state();
    // Kept for the test to assert on, because the fatal ASSERT macros cannot be used in a
    // constructor.
    result = fractal_zoom_part.load(&rig.context);
  }
  ~Loaded() {
    // A load that failed is not followed by an unload.
    if (result == 1) fractal_zoom_part.unload(&rig.context);
  }
  FractalZoomState* state() const { return fractal_zoom_state(); }
  // An offset is ring * sectors + sector, so tests divide by sectors to get the ring and take the
  // remainder to get the sector.
  int32_t offset(int x, int y) const { return state()->offsets[y * FRACTAL_VIEW_WIDTH + x]; }
  uint32_t view(int x, int y) const { return state()->view->pixels[y * FRACTAL_VIEW_WIDTH + x]; }
};

// Spells the header out by hand instead of calling circles_file, so a matching byte-order mistake
// in the helper and the loader could not cancel out.
TEST(FractalZoom, ReadsTheRingTableHeaderFromLiteralBytes) {
  ScratchDir data;
  PartRig rig;
  write_data();
  // W 320, H 160, S 4, R 200, ratio 97 / 100, then 800 table bytes.
  std::vector<uint8_t> bytes = {0x01, 0x40, 0x00, 0xA0, 0x00, 0x04, 0x00, 0xC8, 0x00, 0x61, 0x00, 0x64};
  for (int i = 0; i < 800; ++i) bytes.push_back(uint8_t(i % 7));
  write_bytes("data/fzoom/circles.dat", bytes);
  fresh_state();
  ASSERT_EQ(fractal_zoom_part.load(&rig.context), 1);
  const FractalZoomState* state = fractal_zoom_state();
  EXPECT_EQ(state->width, 320);
  EXPECT_EQ(state->height, 160);
  EXPECT_EQ(state->sectors, 4);
  EXPECT_EQ(state->ring_count, 200);
  EXPECT_FLOAT_EQ(state->ratio, 0.97f);
  // The last of the 4 * 200 bytes: 799 % 7 is 1, while a table read one byte early or late would
  // give 0 or 2.
  EXPECT_EQ(state->circles[799], 799 % 7);
  fractal_zoom_part.unload(&rig.context);
}

TEST(FractalZoom, OffsetsRunFromRingZeroAtTheCornersToTheCentre) {
  Loaded part;
  ASSERT_EQ(part.result, 1);
  const int s = part.state()->sectors;
  // ln(1 / 178.885) / ln(0.97) = 170.29
  EXPECT_EQ(part.state()->rings, 170);
  // Only (0, 0) is the full 178.885 from the centre (160, 80). The corner (319, 159) is 159 and 79
  // away, a distance of 177.54, which works out at about a quarter of a ring and still counts as
  // ring 0.
  for (auto [x, y] : {std::pair{0, 0}, {319, 0}, {0, 159}, {319, 159}}) EXPECT_EQ(part.offset(x, y) / s, 0) << x << ", " << y;
  EXPECT_EQ(part.offset(160, 80) / s, part.state()->rings);
  int largest = 0;
  for (int p = 0; p < FRACTAL_VIEW_WIDTH * FRACTAL_VIEW_HEIGHT; ++p) {
    largest = std::max(largest, part.state()->offsets[p] / s);
    ASSERT_GE(part.state()->offsets[p], 0);
    // This bound is what the end of the zoom relies on: at shift c the view reads rings c to c +
    // rings, so it stays inside the table while c + rings is below ring_count.
    ASSERT_LT(part.state()->offsets[p], (part.state()->rings + 1) * s);
  }
  EXPECT_EQ(largest, part.state()->rings);
}

TEST(FractalZoom, SectorsCountTheAngleFromTheRight) {
  Loaded part;
  ASSERT_EQ(part.result, 1);
  const int s = part.state()->sectors;  // 64
  // Each of the 64 sectors is 5.625 degrees, counted from the right through the top, although y
  // grows downwards. The point (190, 50) is 30 right and 30 up, 45 degrees, hence sector 8.
  struct Case {
    const char* where;
    int x, y, sector;
  } cases[] = {
      {"right", 200, 80, 0},      {"left", 100, 80, s / 2},  {"below", 160, 120, 3 * s / 4},
      {"above", 160, 30, s / 4},  {"centre", 160, 80, s / 4},  // r taken as 1, dx 0: a quarter turn
      {"up right", 190, 50, s / 8}, {"down left", 130, 110, 5 * s / 8},
  };
  for (const Case& c : cases) EXPECT_EQ(part.offset(c.x, c.y) % s, c.sector) << c.where;
}

TEST(FractalZoom, PaletteIsComputedKeepingTheFourthByte) {
  Loaded part;
  ASSERT_EQ(part.result, 1);
  const uint32_t* palette = part.state()->palette->pixels;
  // Entry 33 tells cutting from rounding: its green falls just short of 128 and must become 127,
  // where rounding would give 128.
  struct Case {
    int n;
    uint32_t rgb;
  } cases[] = {
      {0, pixel_rgb(0, 0, 0)},
      {1, pixel_rgb(195, 128, 140)},  // 64 + 8 sin(pi/8) + 128; 128; 64 sin(pi/16) + 128
      {33, pixel_rgb(67, 127, 190)},  // green: 128 + 64 sin(2 pi) lies just below 128
  };
  for (const Case& c : cases) EXPECT_EQ(palette[c.n], 0x7F000000u | c.rgb) << "entry " << c.n;
  // Entries past 255 keep the picture's colour.
  EXPECT_EQ(part.state()->palette->width * part.state()->palette->height, 256);
}

TEST(FractalZoom, ViewPixelsComeFromTheShiftedRing) {
  Circles circles;
  // Values run from 1 to 251, so they fit a byte and differ from the default 0. Neighbouring rings
  // are 64 positions apart, which is no multiple of 251, so a shift that is off by one ring picks
  // another index.
  circles.value = [](int index) -> uint8_t { return uint8_t(index % 251 + 1); };
  Loaded part(circles);
  ASSERT_EQ(part.result, 1);
  const int s = part.state()->sectors;
  // The last shift is 229, where the centre pixel on ring 170 reads ring 399, the final one of
  // 400.
  for (int c : {0, 1, 57, 400 - 170 - 1}) {
    part.state()->c = c;
    ASSERT_EQ(fractal_zoom_part.frame(&part.rig.context), 1);
    for (auto [x, y] : {std::pair{0, 0}, {160, 80}, {17, 150}, {319, 3}, {250, 100}}) {
      // For the centre at c 1: its offset is 170 * 64 + 16 = 10896, plus 64 is 10960, and 10960 %
      // 251 + 1 = 168, so palette entry 168 is expected.
      const int index = (part.offset(x, y) + s * c) % 251 + 1;
      // Greeting slot 0 covers (150..169, 55..64) only while 100 <= c < 200.
      EXPECT_EQ(part.view(x, y), part.state()->palette->pixels[index]) << x << ", " << y << " at c " << c;
    }
  }
}

TEST(FractalZoom, TheZoomEndsThePartWhenTheNextShiftWouldLeaveTheTable) {
  Loaded part;
  ASSERT_EQ(part.result, 1);
  FractalZoomState* state = part.state();
  const int last = state->ring_count - state->rings - 1;  // 229
  state->c = last;
  EXPECT_EQ(fractal_zoom_part.frame(&part.rig.context), 1);
  // The update that moves c past the end is followed by a frame that ends it.
  state->zoom = float(last) + 0.5f;
  state->previous_clock = 10.0f;
  part.rig.context.frame_clock = 11.0f;
  const int waits = rig_wait_count();
  EXPECT_EQ(part.rig.pass(fractal_zoom_part), 0);
  EXPECT_EQ(state->c, last + 1);
  // The pass that ends the part still waits for one frame.
  EXPECT_EQ(rig_wait_count(), waits + 1);
}

TEST(FractalZoom, ATableWithFewerRingsThanTheViewNeedsEndsAtOnce) {
  Circles circles;
  circles.rings = 100;  // the view needs 171
  Loaded part(circles);
  // A short table is no load error; the part loads and the first frame reports the end.
  ASSERT_EQ(part.result, 1);
  EXPECT_EQ(fractal_zoom_part.frame(&part.rig.context), 0);
}

TEST(FractalZoom, UpdateAdvancesThreeQuarterRingsPerTick) {
  Loaded part;
  ASSERT_EQ(part.result, 1);
  FractalZoomState* state = part.state();
  part.rig.context.frame_clock = 5.0f;
  fractal_zoom_part.update(&part.rig.context);
  // Were the -1 treated as a real clock, this update would count 6 ticks and move the zoom to 4.5.
  EXPECT_EQ(state->zoom, 0.0f) << "the first update only records the clock";
  // c is the zoom cut to a whole number, so it stays at 3 for two ticks. Multiples of 0.75 are
  // exact in a float, so no tolerance is needed.
  const float expected_c[] = {0, 1, 2, 3, 3, 4};  // 0.75, 1.5, 2.25, 3, 3.75, 4.5
  for (float c : expected_c) {
    part.rig.advance(1.0f);
    fractal_zoom_part.update(&part.rig.context);
    EXPECT_EQ(state->c, int(c));
  }
  EXPECT_FLOAT_EQ(state->zoom, 4.5f);
  state->phase = 3;
  fractal_zoom_part.start(&part.rig.context);
  EXPECT_EQ(state->phase, 0);
  EXPECT_FLOAT_EQ(state->zoom, 4.5f) << "start does not reset the zoom";
}

// Slot 0 is a 20 x 10 block centred on (160, 60).
TEST(FractalZoom, GreetingsShrinkFromFullSizeToNothing) {
  // The size is the full size times (200 - c) / 100, cut to whole pixels, and the corner is the
  // centre less half that size, also cut. At c 150 the block is 10 x 5, so left is 160 - 5 = 155
  // and top is 60 - 2 = 58.
  struct Case {
    int c, left, top, width, height;
  } cases[] = {
      {100, 150, 55, 20, 10},  // full size at the start step
      {150, 155, 58, 10, 5},   // half way
      {190, 159, 60, 2, 1},
      {199, 0, 0, 0, 0},       // 20 * 1 / 100 = 0 columns, 10 * 1 / 100 = 0 rows
      {200, 0, 0, 0, 0},       // the end step shows nothing
      {99, 0, 0, 0, 0},
  };
  Loaded part;
  ASSERT_EQ(part.result, 1);
  for (const Case& c : cases) {
    part.state()->c = c.c;
    ASSERT_EQ(fractal_zoom_part.frame(&part.rig.context), 1);
    int count = 0;
    for (int y = 0; y < FRACTAL_VIEW_HEIGHT; ++y)
      for (int x = 0; x < FRACTAL_VIEW_WIDTH; ++x) {
        const bool inside = x >= c.left && x < c.left + c.width && y >= c.top && y < c.top + c.height;
        if (part.view(x, y) == GREEN) ++count;
        ASSERT_EQ(part.view(x, y) == GREEN, inside) << x << ", " << y << " at c " << c.c;
      }
    EXPECT_EQ(count, c.width * c.height) << "c " << c.c;
  }
}

TEST(FractalZoom, KeyColourIsTransparentWithinNine) {
  // The distance from (250, 0, 0) is taken per channel: red 241 is 9 away and transparent, red 240
  // is 10 away and drawn. The fourth byte plays no part, being 0xFF here.
  struct Case {
    int r, g, b, transparent;
  } cases[] = {
      {250, 0, 0, 1}, {255, 5, 4, 1},  {241, 9, 9, 1}, {240, 0, 0, 0},
      {250, 10, 0, 0}, {250, 0, 10, 0}, {0, 0, 0, 0},  {255, 255, 255, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(greeting_transparent(0xFF000000u | pixel_rgb(c.r, c.g, c.b)), c.transparent) << c.r << "," << c.g << "," << c.b;
}

TEST(FractalZoom, KeyedGreetingPixelsLetTheZoomThrough) {
  ScratchDir data;
  PartRig rig;
  write_data();
  VioImage slot0 = solid_picture(2, 1, 0);
  // The left pixel is within the key range, the right one just outside it. The two entries must
  // match the 2 x 1 size.
  slot0.rgba = {pixel_rgb(255, 5, 4), pixel_rgb(240, 0, 0)};
  write_picture(greeting_path(0), slot0);
  fresh_state();
  ASSERT_EQ(fractal_zoom_part.load(&rig.context), 1);
  fractal_zoom_state()->c = 100;
  fractal_zoom_part.frame(&rig.context);
  const uint32_t* view = fractal_zoom_state()->view->pixels;
  // At c 100 the picture has its full size, so its left edge is 160 - 1 = 159 and its row is 60 -
  // 0 = 60. The keyed pixel shows palette entry 0 because the ring table is all zeros.
  EXPECT_EQ(view[60 * 320 + 159], fractal_zoom_state()->palette->pixels[0]);
  EXPECT_EQ(view[60 * 320 + 160], pixel_rgb(240, 0, 0));
  fractal_zoom_part.unload(&rig.context);
}

TEST(FractalZoom, GreetingsPastTheEdgesAreClippedToTheView) {
  ScratchDir data;
  PartRig rig;
  Circles circles;
  // Step 720 needs rings up to 720 + 170 = 890; with the default 400 the frame would end the part
  // instead of drawing.
  circles.rings = 1000;  // long enough to reach the later slots
  write_data(circles);
  // Slot 2 centred on (140, 40) and slot 8 on (165, 125): 300 x 200 blocks
  // reach past every edge of the view.
  write_picture(greeting_path(2), solid_picture(300, 200, GREEN));
  write_picture(greeting_path(8), solid_picture(300, 200, GREEN));
  fresh_state();
  ASSERT_EQ(fractal_zoom_part.load(&rig.context), 1);
  const uint32_t* view = nullptr;
  struct Case {
    int c, left, top;  // the block's top-left in the view
  } cases[] = {{240, -10, -60}, {720, 15, 25}};
  for (const Case& c : cases) {
    fractal_zoom_state()->c = c.c;
    ASSERT_EQ(fractal_zoom_part.frame(&rig.context), 1);
    view = fractal_zoom_state()->view->pixels;
    for (int y = 0; y < FRACTAL_VIEW_HEIGHT; ++y)
      for (int x = 0; x < FRACTAL_VIEW_WIDTH; ++x) {
        const bool inside = x >= c.left && x < c.left + 300 && y >= c.top && y < c.top + 200;
        ASSERT_EQ(view[y * FRACTAL_VIEW_WIDTH + x] == GREEN, inside) << x << ", " << y << " at c " << c.c;
      }
  }
  fractal_zoom_part.unload(&rig.context);
}

// Each greeting as a 20 x 10 block of its own colour: whole and centred on
// its place at its start step, gone the step before and at its end step.
TEST(FractalZoom, EveryGreetingHasItsPlaceAndItsSteps) {
  ScratchDir data;
  PartRig rig;
  Circles circles;
  // The last end step, 820, reads up to ring 990.
  circles.rings = 1000;  // long enough to reach the last slot's end
  write_data(circles);
  // Slots overlap in time, for example 0 and 1 from step 170 to 200, so each needs a distinct
  // colour to be counted alone. Green at 200 keeps them all clear of the key.
  auto colour = [](int slot) { return pixel_rgb(uint8_t(10 + 20 * slot), 200, uint8_t(40 + slot)); };
  for (int slot = 0; slot < FRACTAL_GREETINGS; ++slot) write_picture(greeting_path(slot), solid_picture(20, 10, colour(slot)));
  fresh_state();
  ASSERT_EQ(fractal_zoom_part.load(&rig.context), 1);
  struct Slot {
    int start, end, x, y;
  } slots[FRACTAL_GREETINGS] = {
      {100, 200, 160, 60}, {170, 270, 200, 110}, {240, 340, 140, 40}, {340, 440, 220, 50}, {420, 520, 120, 100},
      {495, 595, 235, 125}, {570, 670, 160, 80}, {645, 745, 240, 80}, {720, 820, 165, 125},
  };
  for (int slot = 0; slot < FRACTAL_GREETINGS; ++slot) {
    const Slot& s = slots[slot];
    for (int c : {s.start - 1, s.start, s.end}) {
      fractal_zoom_state()->c = c;
      ASSERT_EQ(fractal_zoom_part.frame(&rig.context), 1);
      const uint32_t* view = fractal_zoom_state()->view->pixels;
      int inside = 0, outside = 0;
      for (int y = 0; y < FRACTAL_VIEW_HEIGHT; ++y)
        for (int x = 0; x < FRACTAL_VIEW_WIDTH; ++x) {
          if (view[y * FRACTAL_VIEW_WIDTH + x] != colour(slot)) continue;
          // The bounds are half open, giving exactly 20 * 10 = 200 pixels.
          const bool in_block = x >= s.x - 10 && x < s.x + 10 && y >= s.y - 5 && y < s.y + 5;
          (in_block ? inside : outside)++;
        }
      EXPECT_EQ(inside, c == s.start ? 200 : 0) << "slot " << slot << " at c " << c;
      EXPECT_EQ(outside, 0) << "slot " << slot << " at c " << c;
    }
  }
  fractal_zoom_part.unload(&rig.context);
}

TEST(FractalZoom, ShowsThePreviousImageDoubledAndInterlaced) {
  Circles circles;
  // A single colour over the whole zoom makes the result independent of which image a pixel came
  // from.
  circles.value = [](int) -> uint8_t { return 1; };
  Loaded part(circles);
  ASSERT_EQ(part.result, 1);
  fractal_zoom_part.start(&part.rig.context);
  part.rig.fill_screen(pixel_rgb(1, 1, 1));
  const uint32_t colour = part.state()->palette->pixels[1];
  // Each frame writes one pixel of every 2 x 2 cell. The first pass, at phase 0, has no earlier
  // image to show, so that phase has to come round again: five frames, not four.
  for (int frame = 0; frame < 5; ++frame) ASSERT_EQ(fractal_zoom_part.frame(&part.rig.context), 1);
  // Frame 1 showed the first image at phase 1 (top-right of each cell), and
  // so on; after five frames every pixel of the band has been written.
  for (auto [x, y] : {std::pair{0, 80}, {1, 80}, {1, 81}, {0, 81}, {639, 399}}) EXPECT_EQ(part.rig.screen(x, y), colour);
  // The 160 view rows doubled fill screen rows 80 to 399, so the rows on either side keep the fill
  // colour.
  EXPECT_EQ(part.rig.screen_rgb(0, 79), pixel_rgb(1, 1, 1));
  EXPECT_EQ(part.rig.screen_rgb(0, 400), pixel_rgb(1, 1, 1));
}

// Each entry spoils one file of the set write_data has already put in place and gives the exact
// text expected. A bad greeting prints two lines, the first with the path in quotes.
const std::vector<LoadFailure> FAILURES = {
    {"palette missing", [] { std::filesystem::remove("data/fzoom/images/palette.vio"); },
     "Unable to load data/fzoom/images/palette.vio\n"},
    {"palette of 255 pixels",
     [] { write_picture("data/fzoom/images/palette.vio", solid_picture(15, 17, 0)); },
     "Unable to load data/fzoom/images/palette.vio\n"},
    {"palette without rgba",
     [] { write_picture("data/fzoom/images/palette.vio", index_picture(16, 16, {})); },
     "Unable to load data/fzoom/images/palette.vio\n"},
    {"first greeting missing", [] { std::filesystem::remove(greeting_path(0)); },
     "Unable to load 'data/fzoom/images/zephan.vio'\nUnable to load data/fzoom/images/zephan.vio\n"},
    {"last greeting without rgba", [] { write_picture(greeting_path(8), index_picture(4, 4, {})); },
     "Unable to load 'data/fzoom/images/grona.vio'\nUnable to load data/fzoom/images/grona.vio\n"},
    {"ring table missing", [] { std::filesystem::remove("data/fzoom/circles.dat"); },
     "Unable to open circles.dat for input!\n"},
    {"offset table 321 wide",
     [] {
       Circles c;
       c.width = 321;
       write_bytes("data/fzoom/circles.dat", circles_file(c));
     },
     "Unable to create offset table!\n"},
    {"offset table 159 high",
     [] {
       Circles c;
       c.height = 159;
       write_bytes("data/fzoom/circles.dat", circles_file(c));
     },
     "Unable to create offset table!\n"},
    {"ratio 1",
     [] {
       // 100 / 100 has a logarithm of 0, and the ring number is a division by that logarithm.
       Circles c;
       c.numerator = 100;
       write_bytes("data/fzoom/circles.dat", circles_file(c));
     },
     "Unable to create offset table!\n"},
    {"ratio above 1",
     [] {
       // Above 1 the logarithm turns positive, which would make the ring numbers negative.
       Circles c;
       c.numerator = 101;
       write_bytes("data/fzoom/circles.dat", circles_file(c));
     },
     "Unable to create offset table!\n"},
    {"ratio 0",
     [] {
       Circles c;
       c.numerator = 0;
       write_bytes("data/fzoom/circles.dat", circles_file(c));
     },
     "Unable to create offset table!\n"},
    {"denominator 0",
     [] {
       Circles c;
       c.denominator = 0;
       write_bytes("data/fzoom/circles.dat", circles_file(c));
     },
     "Unable to create offset table!\n"},
    {"header cut short", [] { write_bytes("data/fzoom/circles.dat", {0x01, 0x40, 0x00, 0xA0, 0x00, 0x40}); },
     "Unable to create offset table!\n"},
    {"table one byte short",
     [] {
       // The header is good, so the offset table is no obstacle; 25599 of 25600 bytes then fail
       // with the circle table's own message.
       Circles c;
       c.missing_bytes = 1;
       write_bytes("data/fzoom/circles.dat", circles_file(c));
     },
     "Unable to create circle table!\n"},
    {"no sectors",
     [] {
       Circles c;
       c.sectors = 0;
       write_bytes("data/fzoom/circles.dat", circles_file(c));
     },
     "Unable to create circle table!\n"},
    {"no rings",
     [] {
       Circles c;
       c.rings = 0;
       write_bytes("data/fzoom/circles.dat", circles_file(c));
     },
     "Unable to create circle table!\n"},
};

TEST(FractalZoom, LoadFailuresPrintTheirMessages) {
  expect_load_failures(fractal_zoom_part, [] {
    write_data();
    fresh_state();
  }, FAILURES);
}

TEST(FractalZoom, UnloadReleasesEverything) {
  expect_unload_releases_everything(fractal_zoom_part, [] {
    write_data();
    fresh_state();
  });
}

TEST(FractalZoom, NameAndEmptyEvent) {
  EXPECT_STREQ(fractal_zoom_part.name, "Fractal Zoom & Greets by Falvern!");
  // No load comes first, so the event has to be harmless on a part that holds no pictures or
  // tables.
  PartRig rig;
  fresh_state();
  fractal_zoom_part.event(&rig.context, 1);
  EXPECT_EQ(fractal_zoom_state()->zoom, 0.0f);
}

}  // namespace
