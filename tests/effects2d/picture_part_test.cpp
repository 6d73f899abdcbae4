// The picture part: load failures, the fade level sequences, recolouring in
// pairs and the placement between the two black panels.
#include "effects2d/picture_part.h"

#include <gtest/gtest.h>

#include "display/dx7_driver.h"
#include "display/output_driver.h"
#include "effects2d/light_table.h"
#include "services/alloc.h"
#include "tests/support/part_rig.h"

namespace {

// Drives the picture part through load, start, event, update and frame passes and checks its
// shared state, its printed messages and the pixels that reach the screen. Most tests build a
// Loaded fixture, which writes a picture into a scratch directory, resets the part's state and
// loads it, then unloads it on destruction. The part's state is a single object outside the
// fixture, so the reset has to come before each test that reads levels. Time moves only when a
// test advances or sets the rig's frame clock.
const char* const PATH = "data/picvisa/pic.vio";

// The top byte is 0x80, so no pixel is 0, and a 0 in a buffer means that nothing was written
// there. The three channels vary at different rates, so that a shifted or swapped pixel shows up
// as a wrong colour.
uint32_t pattern(int x, int y) { return 0x80000000u | pixel_rgb((x * 7) & 0xFF, (y * 13) & 0xFF, (x + 3 * y) & 0xFF); }

// start and the sequencer never reset these; each test begins from the
// values the program starts with.
void fresh_state() {
  PicturePartState* state = picture_part_state();
  state->level = 63;
  // A negative clock marks that no update has run yet: the next one records the time and leaves
  // the level alone.
  state->last_clock = -1.0f;
  state->fade_out = 0;
}

// The scratch directory is declared first because the picture is written into it, and it is
// therefore removed last, after the destructor body has unloaded the part through the still living
// rig.
struct Loaded {
  ScratchDir data;
  PartRig rig;
  int result = 0;
  explicit Loaded(const VioImage& image) {
    write_picture(PATH, image);
    fresh_state();
    result = picture_part.load(&rig.context);
  }
  ~Loaded() {
    // A failed load has already released what it took, so unload runs only after a result of 1.
    if (result == 1) picture_part.unload(&rig.context);
  }
};

TEST(PicturePart, LoadFailsQuietlyWithoutAUsablePicture) {
  VioImage palette_only = index_picture(4, 4, {});
  struct Case {
    const char* what;
    bool write;
    VioImage image;
  } cases[] = {{"missing file", false, {}}, {"no rgba block", true, palette_only}};
  for (const Case& c : cases) {
    ScratchDir data;
    PartRig rig;
    if (c.write) write_picture(PATH, c.image);
    // Counted after the rig and the file exist, so the difference can come only from load.
    const int32_t blocks = mem_live_blocks();
    testing::internal::CaptureStdout();
    EXPECT_EQ(picture_part.load(&rig.context), 0) << c.what;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.what;
    EXPECT_EQ(mem_live_blocks(), blocks) << c.what << ": what load took is released";
  }
}

// Buffers from outside the counted heap, so that a heap limit hits only the
// picture's blocks and the table.
PixelBuffer* plain_create(int width, int height) {
  auto* buffer = new PixelBuffer{};
  buffer->width = width;
  buffer->height = height;
  // The trailing parentheses zero the pixels, as new alone would leave them undefined.
  buffer->pixels = new uint32_t[size_t(width) * height]();
  buffer->rows = new int32_t[height]();
  buffer->driver = &dx7_driver;
  return buffer;
}
void plain_free(PixelBuffer* buffer) {
  if (!buffer) return;
  // The driver must not keep a pointer to a buffer that is about to be deleted.
  if (dx7_driver.current == buffer) dx7_driver.current = nullptr;
  delete[] buffer->pixels;
  delete[] buffer->rows;
  delete buffer;
}

TEST(PicturePart, LoadReportsATableThatCannotBeAllocated) {
  ScratchDir data;
  PartRig rig;
  // A copy of the real driver in which only the creation and release of buffers are replaced; the
  // shared driver object stays as it was.
  OutputDriver plain = dx7_driver;
  plain.create_buffer = plain_create;
  plain.free_buffer = plain_free;
  rig.context.driver = &plain;
  write_picture(PATH, rgba_picture(2, 2, pattern));
  // One byte less than the table needs, while the 2 x 2 picture still fits, so load gets past the
  // picture and fails at the table.
  heap_set_limit(sizeof(LightTable) - 1);
  testing::internal::CaptureStdout();
  const int result = picture_part.load(&rig.context);
  const std::string output = testing::internal::GetCapturedStdout();
  // The limit is global, so it is lifted before any expectation runs and before the next test
  // allocates.
  heap_set_limit(SIZE_MAX);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(output, "Unable to allocate lighttable!\n");
}

TEST(PicturePart, FadeInRunsFrom63To32AndHolds) {
  Loaded part(rgba_picture(4, 2, pattern));
  ASSERT_EQ(part.result, 1);
  picture_part.start(&part.rig.context);
  std::vector<int> levels;
  for (int pass = 0; pass < 40; ++pass) {
    part.rig.pass(picture_part);
    levels.push_back(picture_part_state()->level);
    part.rig.advance(1.0f);
  }
  // The first update only starts the clock, so the first frame uses row 63.
  for (int pass = 0; pass < 40; ++pass) EXPECT_EQ(levels[pass], pass <= 31 ? 63 - pass : 32) << "pass " << pass;
}

TEST(PicturePart, FadeOutRunsTo0AndASecondCueChangesNothing) {
  Loaded part(rgba_picture(4, 2, pattern));
  ASSERT_EQ(part.result, 1);
  PicturePartState* state = picture_part_state();
  // Level 32 is reached at pass 31; the remaining passes show that it holds there until the cue.
  for (int pass = 0; pass < 35; ++pass, part.rig.advance(1.0f)) part.rig.pass(picture_part);
  ASSERT_EQ(state->level, 32);
  picture_part.event(&part.rig.context, 1);
  std::vector<int> levels;
  for (int pass = 0; pass < 40; ++pass) {
    // The loop above ended with an advance, so the first step here spans two clock units: 32 - 2 *
    // 0.5 = 31. A single unit would give 31.5, which is cut to 31 as well.
    part.rig.advance(1.0f);
    // The second cue comes in mid-fade, at level 22; a restart of the fade would break the run of
    // levels expected below.
    if (pass == 10) picture_part.event(&part.rig.context, 1);
    part.rig.pass(picture_part);
    levels.push_back(state->level);
  }
  for (int pass = 0; pass < 40; ++pass) EXPECT_EQ(levels[pass], pass < 32 ? 31 - pass : 0) << "pass " << pass;
  // Row 0 maps every channel to 16: dark grey.
  EXPECT_EQ(state->work->pixels[0] & 0xFFFFFFu, pixel_rgb(16, 16, 16));
}

TEST(PicturePart, OtherCuesDoNotFade) {
  Loaded part(rgba_picture(4, 2, pattern));
  ASSERT_EQ(part.result, 1);
  for (int cue : {0, 2, 3, 4, 5}) picture_part.event(&part.rig.context, cue);
  EXPECT_EQ(picture_part_state()->fade_out, 0);
}

// The fade-in loses 0.25 a clock unit and the fade-out 0.5, and the result is cut to a whole
// number. That is why a step of 0.5 from 63 gives 62.875 and so 62. The limits apply afterwards:
// 33 - 2 = 31 is raised to 32, and 1 - 2.5 = -1.5 to 0.
TEST(PicturePart, ClockDifferencesStepTheLevel) {
  struct Case {
    int level, fade_out;
    float dt;
    int expected;
  } cases[] = {
      {63, 0, 1.0f, 62}, {63, 0, 5.0f, 61},  // 63 - 1.25 = 61.75
      {63, 0, 0.0f, 63}, {63, 0, 4.0f, 62},  // the fade-in keeps its pace up to dt = 4
      {33, 0, 8.0f, 32}, {32, 1, 1.0f, 31},  // held at 32; fade-out from 32
      {32, 1, 3.0f, 30}, {1, 1, 5.0f, 0},    // 32 - 1.5 = 30.5; held at 0
      {63, 0, 0.5f, 62},                     // any positive step lowers it by one
  };
  Loaded part(rgba_picture(2, 2, pattern));
  ASSERT_EQ(part.result, 1);
  PicturePartState* state = picture_part_state();
  for (const Case& c : cases) {
    state->level = c.level;
    state->fade_out = c.fade_out;
    // Any clock that is not negative makes update take a difference at once instead of only
    // recording the time.
    state->last_clock = 100.0f;
    part.rig.context.frame_clock = 100.0f + c.dt;
    picture_part.update(&part.rig.context);
    EXPECT_EQ(state->level, c.expected) << "level " << c.level << " fade " << c.fade_out << " dt " << c.dt;
    EXPECT_EQ(state->last_clock, 100.0f + c.dt);
  }
}

TEST(PicturePart, ShowsTheRecolouredPictureBetweenBlackPanels) {
  // A width of 380 fills the space between the panels exactly: 320 - 190 = 130, so the picture
  // covers columns 130 to 509.
  Loaded part(rgba_picture(380, 480, pattern));
  ASSERT_EQ(part.result, 1);
  // The screen starts in a colour other than black, so black panels prove that they were drawn.
  part.rig.fill_screen(pixel_rgb(1, 2, 3));
  picture_part.start(&part.rig.context);
  const int waits = rig_wait_count();
  EXPECT_EQ(part.rig.pass(picture_part), 1);
  EXPECT_EQ(rig_wait_count(), waits + 1);
  // A second table built here gives the expected colours without relying on the one the part
  // holds.
  LightTable* table = light_table_create(255, 16);
  for (int y : {0, 239, 479}) {
    EXPECT_EQ(part.rig.screen(0, y), 0u);
    EXPECT_EQ(part.rig.screen(129, y), 0u);
    EXPECT_EQ(part.rig.screen(510, y), 0u);
    EXPECT_EQ(part.rig.screen(639, y), 0u);
    for (int x : {0, 1, 200, 379})
      EXPECT_EQ(part.rig.screen(130 + x, y), light_pixel(table, 63, pattern(x, y))) << x << ", " << y;
  }
  light_table_free(table);
}

TEST(PicturePart, NarrowPictureLeavesTheGapsAlone) {
  Loaded part(rgba_picture(101, 2, pattern));
  ASSERT_EQ(part.result, 1);
  const uint32_t marker = pixel_rgb(1, 2, 3);
  part.rig.fill_screen(marker);
  picture_part.start(&part.rig.context);
  part.rig.pass(picture_part);
  // The halved width is cut to 50, so the picture covers columns 270 to 370 and column 371 is the
  // first one to its right.
  const int left = 320 - 101 / 2;  // 270
  EXPECT_EQ(part.rig.screen_rgb(left - 1, 0), marker);
  EXPECT_EQ(part.rig.screen_rgb(left + 101, 0), marker);
  EXPECT_EQ(part.rig.screen_rgb(300, 2), marker);
  EXPECT_EQ(part.rig.screen_rgb(130, 0), marker);
  LightTable* table = light_table_create(255, 16);
  EXPECT_EQ(part.rig.screen(left, 0), light_pixel(table, 63, pattern(0, 0)));
  // 202 pixels go in 101 pairs: the last one is recoloured too.
  EXPECT_EQ(part.rig.screen(left + 100, 1), light_pixel(table, 63, pattern(100, 1)));
  light_table_free(table);
}

TEST(PicturePart, OddPixelCountLeavesTheLastWorkPixel) {
  Loaded part(rgba_picture(3, 1, pattern));
  // Three pixels make one pair and a remainder. The third source pixel is not 0, so a 0 in the
  // work buffer shows that it was skipped.
  ASSERT_EQ(part.result, 1);
  part.rig.pass(picture_part);
  const PixelBuffer* work = picture_part_state()->work;
  EXPECT_NE(work->pixels[1], 0u);
  EXPECT_EQ(work->pixels[2], 0u);
}

TEST(PicturePart, ASecondShowingGoesOnFromTheLevelReached) {
  Loaded part(rgba_picture(2, 2, pattern));
  ASSERT_EQ(part.result, 1);
  // The first of the 11 passes only starts the clock, which leaves ten steps: 63 - 10 = 53.
  for (int pass = 0; pass < 11; ++pass, part.rig.advance(1.0f)) part.rig.pass(picture_part);
  ASSERT_EQ(picture_part_state()->level, 53);
  picture_part.start(&part.rig.context);
  // With the advance that ended the loop, four units have passed since the last update: 53 - 4 *
  // 0.25 = 52. A start that reset the level or the clock would give another value.
  part.rig.advance(3.0f);
  part.rig.pass(picture_part);
  EXPECT_EQ(picture_part_state()->level, 52);
}

TEST(PicturePart, UnloadReleasesEverything) {
  ScratchDir data;
  PartRig rig;
  write_picture(PATH, rgba_picture(8, 8, pattern));
  fresh_state();
  const int32_t blocks = mem_live_blocks(), bytes = mem_live_bytes();
  ASSERT_EQ(picture_part.load(&rig.context), 1);
  // Shows that load does take counted blocks, without which the equal counts after unload would
  // prove nothing.
  EXPECT_GT(mem_live_blocks(), blocks);
  picture_part.unload(&rig.context);
  EXPECT_EQ(mem_live_blocks(), blocks);
  EXPECT_EQ(mem_live_bytes(), bytes);
}

TEST(PicturePart, NameString) { EXPECT_STREQ(picture_part.name, "Picture by Dravet."); }

}  // namespace
