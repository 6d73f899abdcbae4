// Buffers of both drivers (fields, clearing through the driver, failures,
// release) and the 1:1 and doubled copies into the full-screen driver's
// screen image, compared with plain models, clipping included.
#include <cstring>

#include "tests/display/display_fixture.h"

namespace {

// The tests work through the function slots of the two global drivers, looping over DRIVERS where
// both must behave alike. Pixel copies are checked by covering a destination with a known picture,
// making the same copy with the code and with a model, and asking first_difference for an empty
// string. The full-screen driver's image is read back directly, while the bottom-up layout is
// tested by handing a ScreenTarget to the copy functions. Because the drivers outlive each test, a
// test has to free its buffers and put back any slot or heap limit it changed.
struct DriverCase {
  const char* label;
  OutputDriver* driver;
  // What error_text() must give on the first read after a failed create_buffer.
  const char* allocation_text;
};

const DriverCase DRIVERS[] = {
    {"dx7", &dx7_driver, "[DX7] Ambiguous error..."},
    {"gdi", &gdi_driver, "[Win32gdi] Unable to allocate memory"},
};

using Buffers = DisplayTest;

TEST_F(Buffers, CreateFillsEveryFieldAndLeavesCurrentAlone) {
  for (const DriverCase& c : DRIVERS) {
    SCOPED_TRACE(c.label);
    OutputDriver* d = c.driver;
    // Selected first so that there is a selection to lose: creating another buffer has to leave
    // this one current.
    PixelBuffer* before = d->create_buffer(4, 4);
    d->select_buffer(before);
    PixelBuffer* b = d->create_buffer(320, 160);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(d->current, before);
    EXPECT_EQ(b->width, 320);
    EXPECT_EQ(b->height, 160);
    EXPECT_EQ(b->centre_x, 160);
    EXPECT_EQ(b->centre_y, 80);
    EXPECT_EQ(b->clip_left, 0);
    // Clip edges are inclusive, so the right edge is 320 - 1 and the bottom edge 160 - 1.
    EXPECT_EQ(b->clip_right, 319);
    EXPECT_EQ(b->clip_top, 0);
    EXPECT_EQ(b->clip_bottom, 159);
    EXPECT_EQ(b->driver, d);
    EXPECT_EQ(b->shade_table, nullptr);
    EXPECT_EQ(b->renderer_word, 0u);
    // A new buffer has no depth plane; the tests that need one attach it themselves.
    EXPECT_EQ(b->depth, nullptr);
    // Row offsets count pixels, not bytes: row 2 starts at 640.
    for (int r = 0; r < 160; r++) ASSERT_EQ(b->rows[r], r * 320) << "row " << r;
    for (int i = 0; i < 320 * 160; i++) ASSERT_EQ(b->pixels[i], 0u) << "pixel " << i;
    // Odd sizes pin the rounding: 7 / 2 gives centre 3 and 5 / 2 gives 2.
    PixelBuffer* odd = d->create_buffer(7, 5);
    EXPECT_EQ(odd->centre_x, 3);
    EXPECT_EQ(odd->centre_y, 2);
    d->free_buffer(odd);
    d->free_buffer(b);
    d->free_buffer(before);
  }
}

// create_buffer clears the new buffer with the driver's own clear slot, the
// new buffer selected for the moment.
PixelBuffer* seen_current = nullptr;
// Starts at 1 so that the expected 0 can only come from a call to the spy.
uint32_t seen_colour = 1;
// The clear slot is a plain function pointer that receives only a colour, so the spy learns which
// driver it stands in for from here. It must be set before the slot is replaced.
OutputDriver* spied = nullptr;
void spy_clear(uint32_t colour) {
  seen_current = spied->current;
  seen_colour = colour;
}

TEST_F(Buffers, CreateClearsThroughTheDriversOwnClear) {
  for (const DriverCase& c : DRIVERS) {
    SCOPED_TRACE(c.label);
    OutputDriver* d = c.driver;
    spied = d;
    seen_current = nullptr;
    seen_colour = 1;
    PixelBuffer* other = d->create_buffer(2, 2);
    d->select_buffer(other);
    // The slot belongs to a global driver. It is put back right after the one create_buffer under
    // test; left in place, the spy would make later clears do nothing.
    void (*own_clear)(uint32_t) = d->clear;
    d->clear = spy_clear;
    PixelBuffer* b = d->create_buffer(8, 8);
    d->clear = own_clear;
    EXPECT_EQ(seen_current, b);
    EXPECT_EQ(seen_colour, 0u);
    EXPECT_EQ(d->current, other);
    d->free_buffer(b);
    d->free_buffer(other);
  }
}

// Covers sizes that must be refused and allocations that fail at two depths. 65536 x 65536 is 2^32
// pixels, which wraps to 0 in 32 bits and must not pass as a tiny buffer.
TEST_F(Buffers, FailedCreateReturnsNoneSetsTheCodeAndKeepsNothing) {
  struct Case {
    int width, height;
    size_t heap_limit;
  } cases[] = {
      {0, 10, SIZE_MAX}, {10, 0, SIZE_MAX}, {-4, 10, SIZE_MAX}, {1 << 16, 1 << 16, SIZE_MAX},
      {320, 160, 1000},  // the record fits, the pixels do not
      {320, 160, 16},    // not even the record
  };
  for (const DriverCase& c : DRIVERS) {
    for (const Case& k : cases) {
      SCOPED_TRACE(testing::Message() << c.label << " " << k.width << "x" << k.height << " limit " << k.heap_limit);
      // Taken before the attempt, so a record allocated before its pixels failed (the limit of
      // 1000 against 204800 bytes of pixels) shows up as a leak.
      int32_t blocks = mem_live_blocks(), bytes = mem_live_bytes();
      heap_set_limit(k.heap_limit);
      PixelBuffer* b = c.driver->create_buffer(k.width, k.height);
      // Lifted before the checks, so that neither they nor later cases run short of memory.
      heap_set_limit(SIZE_MAX);
      EXPECT_EQ(b, nullptr);
      EXPECT_EQ(mem_live_blocks(), blocks);
      EXPECT_EQ(mem_live_bytes(), bytes);
      // Reading the error resets it, so the order of these two checks matters: the first read must
      // match and the second must not.
      EXPECT_STREQ(c.driver->error_text(), c.allocation_text);
      EXPECT_STRNE(c.driver->error_text(), c.allocation_text);  // read once, then reset
    }
  }
}

TEST_F(Buffers, FreeReleasesEverythingAndUnselects) {
  for (const DriverCase& c : DRIVERS) {
    SCOPED_TRACE(c.label);
    OutputDriver* d = c.driver;
    int32_t blocks = mem_live_blocks(), bytes = mem_live_bytes();
    PixelBuffer* b = d->create_buffer(64, 32);
    // Comes from counted_alloc because free_buffer releases the depth plane along with the buffer,
    // and the live counts must return to where they began.
    b->depth = static_cast<int32_t*>(counted_alloc(64 * 32 * 4));
    d->select_buffer(b);
    d->free_buffer(b);
    // Freeing the selected buffer must clear the selection, or current would point at released
    // memory. Freeing an unselected one, further down, must leave it alone.
    EXPECT_EQ(d->current, nullptr);
    EXPECT_EQ(mem_live_blocks(), blocks);
    EXPECT_EQ(mem_live_bytes(), bytes);
    PixelBuffer* kept = d->create_buffer(4, 4);
    PixelBuffer* gone = d->create_buffer(4, 4);
    d->select_buffer(kept);
    d->free_buffer(gone);
    EXPECT_EQ(d->current, kept);
    // Freeing null has to be harmless; the selection made above is still in place here.
    d->free_buffer(nullptr);
    d->free_buffer(kept);
  }
}

TEST_F(Buffers, ClearFillsPixelsAndDepthAndNeedsASelection) {
  for (const DriverCase& c : DRIVERS) {
    SCOPED_TRACE(c.label);
    OutputDriver* d = c.driver;
    // 33 x 17 is 561 pixels, an odd number, so a fill that works in pairs or larger blocks has to
    // handle the remainder.
    PixelBuffer* b = d->create_buffer(33, 17);
    b->depth = static_cast<int32_t*>(counted_alloc(33 * 17 * 4));
    d->select_buffer(b);
    d->clear(0x12345678u);
    for (int i = 0; i < 33 * 17; i++) {
      ASSERT_EQ(b->pixels[i], 0x12345678u);
      // Depth goes to the far value whatever the colour is.
      ASSERT_EQ(b->depth[i], DEPTH_FAR);
    }
    d->show_and_clear(0, 0, 0xABCDEFu);
    // The last pixel, index 560, shows that the clear after the copy reaches the end of the
    // buffer.
    EXPECT_EQ(b->pixels[33 * 17 - 1], 0xABCDEFu);
    d->select_buffer(nullptr);
    d->clear(1);  // nothing selected: nothing happens
    d->show(0, 0);
    d->blit_mode(0, 0, 0, 0);
    EXPECT_EQ(b->pixels[0], 0xABCDEFu);
    d->free_buffer(b);
  }
}

// Screen image as the model sees it, after covering it with a known picture.
struct Dx7Screen {
  std::vector<uint32_t> model = std::vector<uint32_t>(640 * 480);
  // Leaves screen and model holding the same picture, so a copy that writes outside its area is
  // caught as well as one that misses pixels. Its cover is freed while selected, so a test must
  // select its own buffer afterwards.
  Dx7Screen() {
    dx7_driver.setup();
    PixelBuffer* cover = dx7_driver.create_buffer(640, 480);
    fill_distinct(cover, 77);
    dx7_driver.select_buffer(cover);
    dx7_driver.show(0, 0);
    std::memcpy(model.data(), cover->pixels, 640 * 480 * 4);
    dx7_driver.free_buffer(cover);
  }
};

struct Place {
  int w, h, x, y;
};

// Whole, partly clipped and fully hidden positions. 320x160 at 630,470 leaves 10x10 pixels, and
// 7x3 at -6,-2 leaves one. The last extreme place has its right edge at 2147483600 + 50, beyond a
// 32-bit int, so clipping must not depend on that sum wrapping.
const Place SHOW_PLACES[] = {
    {640, 480, 0, 0},   {640, 480, -10, 0},  {640, 480, 0, -479}, {320, 160, 160, 80},
    {320, 160, 630, 470}, {7, 3, -6, -2},    {7, 3, 639, 479},    {100, 100, -100, 0},
    {100, 100, 640, 0}, {100, 100, 0, 480},  {1, 1, 0, 0},        {2000, 1, -1000, 240},
    {50, 50, -2147483600, 0}, {50, 50, 2147483600, 2147483600},   {9, 2, 3, 5},
};

// Sizes are before doubling: 400x300 at -81,-61 covers 800x600 and is cut on all four sides. Odd
// positions cut through a doubled pixel: at -3, source column 1 covers screen columns -1 and 0, so
// only its right half is visible.
const Place BLIT_PLACES[] = {
    {320, 240, 0, 0},  {320, 160, 0, 80},  {160, 160, 160, 80}, {5, 3, -3, -1},   {5, 3, -4, -2},
    {5, 3, 633, 474},  {5, 3, 634, 475},   {320, 240, 1, 1},    {400, 300, -81, -61},
    {10, 10, -20, 0},  {10, 10, 640, 480}, {1, 1, 639, 479},    {1, 1, -1, -1},
    {30, 30, -2147483640, 5}, {30, 30, 2147483600, 5},          {13, 4, 7, 3},    {13, 4, 6, 2},
};

TEST_F(Buffers, ShowMatchesTheModelAndClipsToTheScreen) {
  for (const Place& k : SHOW_PLACES) {
    SCOPED_TRACE(testing::Message() << k.w << "x" << k.h << " at " << k.x << "," << k.y);
    // A fresh screen for each place, so that pixels left by an earlier copy cannot hide a missing
    // one.
    Dx7Screen screen;
    PixelBuffer* b = dx7_driver.create_buffer(k.w, k.h);
    fill_distinct(b, 5);
    dx7_driver.select_buffer(b);
    dx7_driver.show(k.x, k.y);
    model_show(screen.model, 640, 480, b, k.x, k.y);
    EXPECT_EQ(first_difference(dx7_screen_image(), screen.model, 640), "");
    dx7_driver.free_buffer(b);
  }
}

// Checks the sense of a negative x by plain arithmetic, without the model: source column 10 lands
// on screen column 0, 630 columns are written, and the last ten keep the cover picture.
TEST_F(Buffers, ShowOfAWideBufferAtMinusTenTakesColumnsTenOn) {
  Dx7Screen screen;
  PixelBuffer* b = dx7_driver.create_buffer(640, 1);
  for (int i = 0; i < 640; i++) b->pixels[i] = uint32_t(i);
  dx7_driver.select_buffer(b);
  dx7_driver.show(-10, 0);
  const uint32_t* s = dx7_screen_image();
  for (int x = 0; x < 630; x++) ASSERT_EQ(s[x], uint32_t(x + 10)) << x;
  for (int x = 630; x < 640; x++) ASSERT_EQ(s[x], screen.model[size_t(x)]) << x;
  dx7_driver.free_buffer(b);
}

TEST_F(Buffers, BlitModeMatchesTheModelForEveryModeAndPhase) {
  for (const Place& p : BLIT_PLACES)
    for (int mode = 0; mode <= 3; mode++)
      for (int phase = -1; phase <= 4; phase++) {
        // Mode 0 runs with a single phase, the others with six, making 19 copies per place. Phases
        // -1 and 4 lie just outside the four that fill the doubled area.
        if (mode == 0 && phase != 0) continue;
        SCOPED_TRACE(testing::Message() << p.w << "x" << p.h << " at " << p.x << "," << p.y << " mode "
                                        << mode << " phase " << phase);
        Dx7Screen screen;
        PixelBuffer* b = dx7_driver.create_buffer(p.w, p.h);
        // The seed differs for every mode and phase pair run here, from 3 up to 37, and never
        // equals the cover's 77.
        fill_distinct(b, uint32_t(mode * 10 + phase + 3));
        dx7_driver.select_buffer(b);
        dx7_driver.blit_mode(p.x, p.y, phase, mode);
        model_blit(screen.model, 640, 480, b, p.x, p.y, phase, mode);
        EXPECT_EQ(first_difference(dx7_screen_image(), screen.model, 640), "");
        dx7_driver.free_buffer(b);
      }
}

// The window driver's bitmap: rows bottom-up, bytes blue, green, red, and a
// fourth byte that every copy leaves as it was. What the model wrote
// (top row first; 0 where it wrote nothing, which no fill_distinct pixel is)
// goes over the bitmap as it was before.
std::vector<uint32_t> bitmap_after(const std::vector<uint32_t>& before, const std::vector<uint32_t>& written) {
  std::vector<uint32_t> after = before;
  for (int y = 0; y < 480; y++)
    for (int x = 0; x < 640; x++) {
      uint32_t w = written[size_t(y * 640 + x)];
      // Turns the rows over: model row 0 lands in bitmap row 479, so x = 5 in the top row is index
      // 306565.
      uint32_t& at = after[size_t((479 - y) * 640 + x)];
      // Swaps the outer colour bytes and keeps the old top byte: 0x112233 over 0xAB000000 gives
      // 0xAB332211.
      if (w) at = (at & 0xFF000000u) | (w & 0xFF00u) | (w >> 16 & 0xFFu) | (w & 0xFFu) << 16;
    }
  return after;
}

TEST_F(Buffers, TheBottomUpBitmapGetsTheSamePixelsInItsOwnLayout) {
  std::vector<uint32_t> before(640 * 480);
  // The multiplier is odd, so all the products differ modulo 2^32 and a misplaced or missed write
  // shows.
  for (size_t k = 0; k < before.size(); k++) before[k] = uint32_t(k) * 0x9E3779B1u;  // fourth bytes vary
  auto check = [&](const Place& p, int phase, int mode, bool blit) {
    // Both start over on each call; written begins as zeros, which bitmap_after reads as
    // untouched.
    std::vector<uint32_t> bitmap = before, written(640 * 480, 0);
    PixelBuffer* b = dx7_driver.create_buffer(p.w, p.h);
    fill_distinct(b, uint32_t(mode * 10 + phase + 3));
    ScreenTarget target = {bitmap.data(), 640, 480, SCREEN_BOTTOM_UP_BGR};
    if (blit) {
      screen_blit_mode(target, b, p.x, p.y, phase, mode);
      model_blit(written, 640, 480, b, p.x, p.y, phase, mode);
    } else {
      screen_show(target, b, p.x, p.y);
      model_show(written, 640, 480, b, p.x, p.y);
    }
    EXPECT_EQ(first_difference(bitmap.data(), bitmap_after(before, written), 640), "");
    dx7_driver.free_buffer(b);
  };
  for (const Place& p : SHOW_PLACES) {
    SCOPED_TRACE(testing::Message() << "show " << p.w << "x" << p.h << " at " << p.x << "," << p.y);
    // A plain show has no phase or mode; the zeros only feed the seed.
    check(p, 0, 0, false);
  }
  for (const Place& p : BLIT_PLACES)
    for (int mode = 0; mode <= 3; mode++)
      for (int phase = -1; phase <= 4; phase++) {
        if (mode == 0 && phase != 0) continue;
        SCOPED_TRACE(testing::Message() << "blit " << p.w << "x" << p.h << " at " << p.x << "," << p.y
                                        << " mode " << mode << " phase " << phase);
        check(p, phase, mode, true);
      }
}

TEST_F(Buffers, FourPhasesFillTheDoubledAreaOncePixelEach) {
  Dx7Screen screen;
  PixelBuffer* b = dx7_driver.create_buffer(320, 160);
  fill_distinct(b, 9);
  dx7_driver.select_buffer(b);
  std::vector<int> writes(640 * 480, 0);
  // The screen as last seen, brought up to date after each phase so that only new changes count.
  std::vector<uint32_t> last(dx7_screen_image(), dx7_screen_image() + 640 * 480);
  for (int phase = 0; phase < 4; phase++) {
    dx7_driver.blit_mode(0, 80, phase, 1);
    const uint32_t* s = dx7_screen_image();
    for (int k = 0; k < 640 * 480; k++)
      if (s[k] != last[size_t(k)]) {
        // Counts changes of value rather than writes, so it relies on the buffer's picture
        // differing from the cover.
        writes[size_t(k)]++;
        last[size_t(k)] = s[k];
      }
  }
  for (int y = 0; y < 480; y++)
    for (int x = 0; x < 640; x++)
      ASSERT_EQ(writes[size_t(y * 640 + x)], (y >= 80 && y < 400) ? 1 : 0) << x << "," << y;
  dx7_driver.free_buffer(b);
}

}  // namespace
