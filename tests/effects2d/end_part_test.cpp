// The end part: load failures for missing or too small pictures, the washed
// strip with its text in true colours, the 124-tick fade and the ending cue.
#include "effects2d/end_part.h"

#include <gtest/gtest.h>

#include "display/output_driver.h"
#include "effects2d/light_table.h"
#include "services/alloc.h"
#include "tests/support/part_rig.h"

namespace {

const char* const BACKGROUND = "data/endpart/bgpic.vio";
const char* const TEXT = "data/endpart/scr_text.vio";

uint32_t background_colour(int x, int y) { return 0x40000000u | pixel_rgb(x & 0xFF, y & 0xFF, (x ^ y) & 0xFF); }

// Text pixels (index 2) in a block at columns 20..39, rows 100..109; index 1
// elsewhere in row 0 so that only the value 2 counts.
bool is_text(int x, int y) { return x >= 20 && x < 40 && y >= 100 && y < 110; }

// The size is a parameter so that tests can make the picture a pixel too small, or larger than
// what is read.
VioImage text_mask(int width, int height) {
  std::vector<uint8_t> indices(size_t(width) * height, 0);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) indices[size_t(y) * width + x] = is_text(x, y) ? 2 : (y == 0 ? 1 : 0);
  return index_picture(width, height, indices);
}

// The state outlives a test, so it is put back by hand: level 63 is the washed row, -1 stands for
// no clock yet, and no cue has come.
void fresh_state() {
  EndPartState* state = end_part_state();
  state->level = 63.0f;
  state->last_clock = -1.0f;
  state->fade_out = 0;
  state->finished = 0;
}

struct Loaded {
  ScratchDir data;
  PartRig rig;
  // The test's own table for working out expected pixels: row 63 washes a colour out and row 32
  // leaves it as it is.
  LightTable* table = light_table_create(255, 16);
  int result = 0;
  Loaded() {
    write_picture(BACKGROUND, rgba_picture(640, 480, background_colour));
    write_picture(TEXT, text_mask(160, 480));
    fresh_state();
    result = end_part.load(&rig.context);
  }
  ~Loaded() {
    if (result == 1) end_part.unload(&rig.context);
    light_table_free(table);
  }
  // The strip as frame composes it with the given row.
  void expect_strip(int row, const char* when) {
    // The strip covers screen columns 240 to 399. The columns checked are its two edges, the
    // text's first and last, and 40 just outside the text. Row 0 carries index 1, which has to be
    // washed like 0.
    for (int y : {0, 100, 105, 300, 479})
      for (int x : {0, 20, 39, 40, 159}) {
        const uint32_t source = background_colour(x + 240, y);
        const uint32_t expected = is_text(x, y) ? source : light_pixel(table, row, source);
        ASSERT_EQ(rig.screen(240 + x, y), expected) << when << " at " << x << ", " << y;
      }
  }
};

TEST(EndPart, LoadFailsQuietlyWithoutPicturesCoveringWhatIsRead) {
  // The part reads 640 x 480 of background and 160 x 480 of text, so one pixel less in either
  // direction must be refused, as must a picture of the right size with the wrong kind of data.
  struct Case {
    const char* what;
    bool background, text;
    VioImage background_image, text_image;
  } cases[] = {
      {"no background", false, true, {}, text_mask(160, 480)},
      {"no text", true, false, rgba_picture(640, 480, background_colour), {}},
      {"background 639 wide", true, true, rgba_picture(639, 480, background_colour), text_mask(160, 480)},
      {"background 479 high", true, true, rgba_picture(640, 479, background_colour), text_mask(160, 480)},
      {"background without rgba", true, true, text_mask(640, 480), text_mask(160, 480)},
      {"text 159 wide", true, true, rgba_picture(640, 480, background_colour), text_mask(159, 480)},
      {"text 479 high", true, true, rgba_picture(640, 480, background_colour), text_mask(160, 479)},
      {"text without indices", true, true, rgba_picture(640, 480, background_colour),
       solid_picture(160, 480, 2)},
  };
  for (const Case& c : cases) {
    ScratchDir data;
    PartRig rig;
    if (c.background) write_picture(BACKGROUND, c.background_image);
    if (c.text) write_picture(TEXT, c.text_image);
    // The blocks are counted after the pictures are written, so the comparison covers what load
    // allocates. A failure at one picture must also give back what was taken for the other.
    const int32_t blocks = mem_live_blocks();
    testing::internal::CaptureStdout();
    EXPECT_EQ(end_part.load(&rig.context), 0) << c.what;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.what;
    EXPECT_EQ(mem_live_blocks(), blocks) << c.what;
  }
}

TEST(EndPart, LargerPicturesAreReadFromTheirTopLeft) {
  ScratchDir data;
  PartRig rig;
  write_picture(BACKGROUND, rgba_picture(700, 500, background_colour));
  write_picture(TEXT, text_mask(170, 490));
  fresh_state();
  ASSERT_EQ(end_part.load(&rig.context), 1);
  end_part.start(&rig.context);
  rig.pass(end_part);
  LightTable* table = light_table_create(255, 16);
  // Rows must be stepped by the picture's own width: row 479 starts at pixel 479 x 700 = 335300,
  // while a step of 640 would start it at 306560 and show another colour.
  EXPECT_EQ(rig.screen(0, 479), background_colour(0, 479));
  EXPECT_EQ(rig.screen(639, 479), background_colour(639, 479));
  EXPECT_EQ(rig.screen(240 + 25, 105), background_colour(265, 105));
  EXPECT_EQ(rig.screen(240 + 100, 200), light_pixel(table, 63, background_colour(340, 200)));
  light_table_free(table);
  end_part.unload(&rig.context);
}

TEST(EndPart, BeforeTheFirstCueEveryFrameIsWashedButTheText) {
  Loaded part;
  ASSERT_EQ(part.result, 1);
  end_part.start(&part.rig.context);
  for (int pass = 0; pass < 5; ++pass) {
    EXPECT_EQ(part.rig.pass(end_part), 1);
    part.expect_strip(63, "before the cue");
    part.rig.advance(1.0f);
  }
  // Outside the strip the screen keeps what start showed.
  for (int y : {0, 240, 479})
    for (int x : {0, 239, 400, 639}) EXPECT_EQ(part.rig.screen(x, y), background_colour(x, y));
}

TEST(EndPart, TheFadeTakes124TicksWhateverTheFrameRate) {
  struct Case {
    float step;  // ticks per pass
  } cases[] = {{1.0f}, {1.5f}, {0.5f}};  // each divides 123
  for (const Case& c : cases) {
    Loaded part;
    ASSERT_EQ(part.result, 1);
    end_part.start(&part.rig.context);
    part.rig.pass(end_part);
    end_part.event(&part.rig.context, 1);
    float ticks = 0.0f;
    // The steps are exact in binary, so the sum reaches 123 without rounding: 82 passes of 1.5 or
    // 246 of 0.5. The level falls by a quarter a tick and its whole part is the row, so one tick
    // takes 63 to 62.75 and row 62.
    while (ticks + c.step <= 123.0f) {
      part.rig.advance(c.step);
      ticks += c.step;
      part.rig.pass(end_part);
      const int row = static_cast<int>(63.0f - ticks * 0.25f);
      ASSERT_EQ(static_cast<int>(end_part_state()->level), row) << ticks;
    }
    // Level 32.25 already picks row 32. Tick 124 brings the level to exactly 32, since 31 x 4 =
    // 124, and ten more ticks must not take it lower.
    part.expect_strip(32, "after 123 ticks");
    EXPECT_FLOAT_EQ(end_part_state()->level, 32.25f);
    part.rig.advance(1.0f);
    part.rig.pass(end_part);
    EXPECT_FLOAT_EQ(end_part_state()->level, 32.0f);
    part.rig.advance(10.0f);
    part.rig.pass(end_part);
    EXPECT_FLOAT_EQ(end_part_state()->level, 32.0f);
    part.expect_strip(32, "faded");
    // Row 32 is the identity: the whole picture in true colours.
    EXPECT_EQ(part.rig.screen(300, 300), background_colour(300, 300));
  }
}

TEST(EndPart, TheSecondCueEndsThePartAtItsNextFrame) {
  Loaded part;
  ASSERT_EQ(part.result, 1);
  end_part.start(&part.rig.context);
  EXPECT_EQ(part.rig.pass(end_part), 1);
  end_part.event(&part.rig.context, 1);
  EXPECT_EQ(part.rig.pass(end_part), 1);
  // The first cue started the fade; this one asks for the end. The frame after it still runs in
  // full but returns 0 in place of 1.
  end_part.event(&part.rig.context, 1);
  const int waits = rig_wait_count();
  EXPECT_EQ(part.rig.pass(end_part), 0);
  EXPECT_EQ(rig_wait_count(), waits + 1) << "the last frame still waits and shows";
}

TEST(EndPart, CuesBeforeThePartIsCurrentStillCount) {
  // The cues come before start, so start must leave their marks in the state alone. What counts is
  // how many came, not their numbers: 4 and then 2 end the part just as 1 and 1 do.
  struct Case {
    const char* what;
    std::vector<int> cues;
    int first_frame;
  } cases[] = {
      {"one cue: fading, goes on", {1}, 1},
      {"two cues: ends at its first frame", {1, 1}, 0},
      {"the cue number is not looked at", {4, 2}, 0},
      {"more cues end it as well", {1, 1, 1}, 0},
  };
  for (const Case& c : cases) {
    Loaded part;
    ASSERT_EQ(part.result, 1);
    for (int cue : c.cues) end_part.event(&part.rig.context, cue);
    end_part.start(&part.rig.context);
    EXPECT_EQ(part.rig.pass(end_part), c.first_frame) << c.what;
  }
}

TEST(EndPart, UnloadReleasesEverything) {
  // The setup resets the state as well as writing the pictures, so that nothing from an earlier
  // test carries over.
  expect_unload_releases_everything(end_part, [] {
    write_picture(BACKGROUND, rgba_picture(640, 480, background_colour));
    write_picture(TEXT, text_mask(160, 480));
    fresh_state();
  });
}

TEST(EndPart, NameString) { EXPECT_STREQ(end_part.name, "Endpart, picture by Dravet."); }

}  // namespace
