// The intro: load failures, the swirl tables, the opening fade's threshold,
// the title fade's floor and step, the reveal (its wipe band, its swirl, its
// cap and a group picture too large for its place), the backdrop's
// truncated scroll, the scene's doubled refresh and the title screens.
#include "effects3d/intro.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "display/output_driver.h"
#include "effects2d/light_table.h"
#include "engine/key_track.h"
#include "engine/scene.h"
#include "services/alloc.h"
#include "services/picture.h"
#include "tests/effects3d/fx3d_data.h"
#include "tests/support/part_rig.h"

namespace {

// load does not reset these; each test begins from a fresh program's values.
void fresh_state() {
  IntroState* s = intro_state();
  s->reveal_progress = 0;
  s->wipe_edge = 610;
  s->refresh_phase = 0;
  s->backdrop_row = 0;
  s->backdrop_column = 0;
  s->backdrop_shift = 0;
  s->show_title = 0;
  s->fading_title = 0;
  s->title_level = 63;
  s->last_clock = 0.0f;
}

struct Loaded {
  ScratchDir data;
  PartRig rig;
  LoadResult load{};
  explicit Loaded(const std::function<void()>& adjust = nullptr) {
    write_intro_data(MeshDetail::small);
    if (adjust) adjust();
    fresh_state();
    load = load_captured(intro_part, &rig.context);
  }
  ~Loaded() {
    if (load.result == 1) intro_part.unload(&rig.context);
  }
  IntroState* state() const { return intro_state(); }
  uint32_t screen_buffer(int x, int y) const { return state()->screen->pixels[y * 640 + x]; }
};

TEST(Intro, LoadFailuresPrintTheirMessageAndKeepNothing) {
  // The meshes' textures stay in the process-wide texture cache from their
  // first load on: fill it before counting.
  { Loaded warm; }
  expect_load_failures(intro_part, [] {
    write_intro_data(MeshDetail::small);
    fresh_state();
  }, {
      {"scene missing", [] { std::filesystem::remove("data/intro/lady/test2.v3d"); },
       "[!] - [V3D] Unable to open file\n"},
      {"scene object missing", [] { std::filesystem::remove("data/intro/lady/orb.v3o"); },
       "[!] - [V3D] - [OBJECT] - [V3O] Unable to open file..\n"},
      {"title missing", [] { std::filesystem::remove("data/intro/images/velmora.vio"); },
       "Unable to load data/intro/images/velmora.vio\n"},
      {"title one row short", [] { write_picture("data/intro/images/velmora.vio", solid_picture(640, 79, 1)); },
       "Unable to load data/intro/images/velmora.vio\n"},
      {"opening missing", [] { std::filesystem::remove("data/intro/images/velm.vio"); },
       "unable to load data/intro/images/velm.vio\n"},
      {"opening without rgba", [] { write_picture("data/intro/images/velm.vio", index_picture(64, 64, {})); },
       "unable to load data/intro/images/velm.vio\n"},
      {"backdrop missing", [] { std::filesystem::remove("data/intro/lady/back.vio"); },
       "Unable to load data/intro/lady/back.vio\n"},
      {"backdrop one row short", [] { write_picture("data/intro/lady/back.vio", solid_picture(256, 255, 1)); },
       "Unable to load data/intro/lady/back.vio\n"},
      {"group missing", [] { std::filesystem::remove("data/intro/images/ulvan2.vio"); },
       "unable to load data/intro/images/ulvan2.vio\n"},
  });
}

TEST(Intro, BufferFailures) {
  expect_resource_failures(intro_part, [] {
    write_intro_data(MeshDetail::small);
    fresh_state();
  }, {{1, SIZE_MAX, "Unable to open buffer...\n"}, {2, SIZE_MAX, ""}, {3, SIZE_MAX, ""}, {4, SIZE_MAX, ""}});
}

TEST(Intro, SwirlRadiusAndTables) {
  struct Radius {
    int k, r;
  } radii[] = {{0, 16}, {1, 15}, {64, 15}, {65, 14}, {128, 14}, {129, 13}, {896, 2}, {897, 1}, {960, 1}, {961, 0}, {1023, 0}};
  for (const Radius& r : radii) EXPECT_EQ(intro_swirl_radius(r.k), r.r) << r.k;
  Loaded loaded;
  ASSERT_EQ(loaded.load.result, 1) << loaded.load.output;
  const IntroState* s = loaded.state();
  struct Entry {
    int k, x, y;
  } entries[] = {{0, 16, 0}, {32, 0, 15}, {64, -15, 0}, {96, 0, -14}, {961, 0, 0}, {1023, 0, 0}};
  for (const Entry& e : entries) {
    EXPECT_EQ(s->swirl_x[e.k], e.x) << e.k;
    EXPECT_EQ(s->swirl_y[e.k], e.y) << e.k;
  }
  EXPECT_EQ(s->swirl_x[16], int(std::cos(M_PI / 4) * 15)) << "truncated toward zero: 10";
  EXPECT_EQ(s->swirl_y[80], int(std::sin(80 * M_PI / 64) * 14)) << "negative, truncated toward zero: -9";
  EXPECT_EQ(s->swirl_y[80], -9);
}

TEST(Intro, OpeningFadeDrawsThroughRow63AndTurnsWhiteAbove) {
  struct Case {
    float level;
    bool white;
  } cases[] = {{32.0f, false}, {48.5f, false}, {63.0f, false}, {63.25f, true}};
  for (const Case& c : cases) {
    Loaded loaded;
    ASSERT_EQ(loaded.load.result, 1);
    intro_part.start(&loaded.rig.context);
    IntroState* s = loaded.state();
    intro_part.frame(&loaded.rig.context);  // the first frame puts up the opening picture
    s->fading_opening = 1;
    s->opening_level = c.level;
    intro_part.frame(&loaded.rig.context);
    const uint32_t original = s->opening->rgba[100 * 640 + 200];
    const uint32_t expected = c.white ? INTRO_WHITE : light_pixel(s->light_table, int(c.level), original);
    EXPECT_EQ(loaded.screen_buffer(200, 100), expected) << c.level;
    EXPECT_EQ(loaded.rig.screen(200, 140), expected) << c.level << ": shown in that same frame";
    EXPECT_EQ(s->fading_opening, c.white ? 0 : 1) << c.level;
    if (c.white) {
      EXPECT_EQ(s->opening_level, 65.0f);
    }
  }
}

TEST(Intro, OpeningPictureIsClippedToTheScreenBuffer) {
  Loaded loaded([] { write_picture("data/intro/images/velm.vio", counting_picture(700, 450)); });
  ASSERT_EQ(loaded.load.result, 1);
  intro_part.start(&loaded.rig.context);
  intro_part.frame(&loaded.rig.context);
  EXPECT_EQ(loaded.screen_buffer(639, 399), uint32_t(399 * 700 + 639));
  EXPECT_EQ(loaded.screen_buffer(0, 1), 700u);
  EXPECT_EQ(loaded.rig.screen(639, 439), uint32_t(399 * 700 + 639));
  EXPECT_EQ(loaded.rig.screen_rgb(5, 20), 0u) << "the black bar";
}

TEST(Intro, TitleLevelStepsDownByTruncationAndStopsAtZero) {
  Loaded loaded;
  ASSERT_EQ(loaded.load.result, 1);
  IntroState* s = loaded.state();
  loaded.rig.set_clock(100.0f);
  intro_part.update(&loaded.rig.context);
  intro_part.event(&loaded.rig.context, 5);
  struct Case {
    float dt;
    int level;
  } cases[] = {{1, 62}, {0, 62}, {1, 61}, {4, 59}, {200, 0}, {1, 0}};
  for (const Case& c : cases) {
    loaded.rig.advance(c.dt);
    intro_part.update(&loaded.rig.context);
    EXPECT_EQ(s->title_level, c.level) << c.dt;
  }
  // The fading frame shows the strip recoloured by the previous frame, then
  // recolours it through the current level.
  intro_part.start(&loaded.rig.context);
  s->title_level = 40;
  intro_part.frame(&loaded.rig.context);
  EXPECT_EQ(s->title->pixels[123], light_pixel(s->light_table, 40, s->title_picture->rgba[123]));
  s->title_level = 0;
  intro_part.frame(&loaded.rig.context);
  EXPECT_EQ(loaded.rig.screen(123, 200), light_pixel(s->light_table, 40, s->title_picture->rgba[123]));
  EXPECT_EQ(s->title->pixels[123] & 0xFFFFFF, 0u) << "row 0 is black";
}

// A group picture whose pixel i is the word i, revealed at a chosen progress.
struct Reveal : Loaded {
  Reveal() : Loaded([] { write_picture("data/intro/images/ulvan2.vio", counting_picture(200, 120)); }) {}
  void frame_at(int progress, int edge) {
    IntroState* s = state();
    s->first_frame = 0;
    s->revealing = 1;
    s->reveal_progress = progress;
    s->wipe_edge = edge;
    std::memset(s->screen->pixels, 0, 640 * 400 * 4);
    intro_part.frame(&rig.context);
  }
  // Screen buffer pixel of picture pixel (j, i): y0 = 200 - 60 - 32.
  uint32_t at(int j, int i) const { return screen_buffer(88 + j, 108 + i); }
};

TEST(Intro, RevealDrawsBehindTheWipeEdgeAndSwirlsAroundThePixel) {
  Reveal reveal;
  ASSERT_EQ(reveal.load.result, 1) << reveal.load.output;
  intro_part.start(&reveal.rig.context);
  const IntroState* s = reveal.state();
  const int progress = 100, edge = 200;
  reveal.frame_at(progress, edge);
  struct Case {
    int j, i;
  } cases[] = {{16, 16}, {100, 50}, {150, 40}, {151, 40}, {120, 70}, {167, 87}, {60, 87}, {100, 20}};
  for (const Case& c : cases) {
    const int d = edge - c.i - c.j;
    int k = progress + c.i + c.j - 32;
    if (k > 1023) k = 1023;
    uint32_t expected = 0;
    if (d < 63) {
      const uint32_t source = uint32_t((c.i + s->swirl_y[k]) * 200 + c.j + s->swirl_x[k]);
      expected = light_pixel(s->light_table, d > 32 ? d : 32, source);
    }
    EXPECT_EQ(reveal.at(c.j, c.i), expected) << c.j << "," << c.i << " d " << d;
  }
  // With the wipe past every pixel, only the border of 16 pixels at the top
  // and left and 32 at the bottom and right stays undrawn.
  reveal.frame_at(progress, -1000);
  EXPECT_NE(reveal.at(16, 50), 0u);
  EXPECT_NE(reveal.at(167, 87), 0u);
  EXPECT_EQ(reveal.at(15, 50), 0u);
  EXPECT_EQ(reveal.at(50, 15), 0u);
  EXPECT_EQ(reveal.at(168, 50), 0u);
  EXPECT_EQ(reveal.at(50, 88), 0u);
  EXPECT_EQ(s->revealing, 1);
}

// Every pixel of the reveal against the rule written out plainly: not drawn
// ahead of the band, brightened in it, swirled behind it, settled late.
TEST(Intro, RevealMatchesThePlainRuleEverywhere) {
  Reveal reveal;
  ASSERT_EQ(reveal.load.result, 1);
  intro_part.start(&reveal.rig.context);
  const IntroState* s = reveal.state();
  struct Case {
    int progress, edge;
  } cases[] = {{0, 610}, {100, 200}, {400, 150}, {900, 120}, {950, 60}, {1023, 100}, {1023, -5000}};
  for (const Case& c : cases) {
    reveal.frame_at(c.progress, c.edge);
    for (int i = 0; i < 120; ++i)
      for (int j = 0; j < 200; ++j) {
        uint32_t expected = 0;
        const int d = c.edge - i - j;
        if (i >= 16 && i <= 87 && j >= 16 && j <= 167 && d < 63) {
          int k = c.progress + i + j - 32;
          if (k > 1023) k = 1023;
          const uint32_t source = uint32_t((i + s->swirl_y[k]) * 200 + j + s->swirl_x[k]);
          expected = light_pixel(s->light_table, d > 32 ? d : 32, source);
        }
        ASSERT_EQ(reveal.at(j, i), expected) << c.progress << "/" << c.edge << " at " << j << "," << i;
      }
  }
}

TEST(Intro, RevealSettlesAtProgress1023) {
  Reveal reveal;
  ASSERT_EQ(reveal.load.result, 1);
  intro_part.start(&reveal.rig.context);
  IntroState* s = reveal.state();
  intro_part.event(&reveal.rig.context, 2);
  reveal.rig.advance(5000.0f);
  intro_part.update(&reveal.rig.context);
  EXPECT_EQ(s->reveal_progress, 1023);
  EXPECT_EQ(s->wipe_edge, 610 - 5000);
  reveal.frame_at(1023, -4390);
  for (int i = 16; i <= 87; i += 7)
    for (int j = 16; j <= 167; j += 9) ASSERT_EQ(reveal.at(j, i), uint32_t(i * 200 + j)) << j << "," << i;
  EXPECT_EQ(s->revealing, 0) << "the last reveal frame ends it";
  reveal.rig.advance(10.0f);
  intro_part.update(&reveal.rig.context);
  EXPECT_EQ(s->reveal_progress, 1023);
}

TEST(Intro, GroupPictureTooLargeForItsPlaceIsClipped) {
  Loaded loaded([] { write_picture("data/intro/images/ulvan2.vio", counting_picture(900, 700)); });
  ASSERT_EQ(loaded.load.result, 1);
  intro_part.start(&loaded.rig.context);
  IntroState* s = loaded.state();
  s->first_frame = 0;
  s->revealing = 1;
  s->reveal_progress = 1023;
  s->wipe_edge = -5000;
  intro_part.frame(&loaded.rig.context);
  // y0 = 200 - 350 - 32 = -182: picture row 182 lands on buffer row 0.
  EXPECT_EQ(loaded.screen_buffer(88 + 16, 0), uint32_t(182 * 900 + 16));
  EXPECT_EQ(loaded.screen_buffer(639, 399), uint32_t((399 + 182) * 900 + 551));
}

TEST(Intro, EventsSwitchScreensAndOthersChangeNothing) {
  Loaded loaded;
  ASSERT_EQ(loaded.load.result, 1);
  IntroState* s = loaded.state();
  auto flags = [s] {
    return std::vector<float>{float(s->first_frame), float(s->fading_opening), s->opening_level, float(s->revealing),
                              float(s->reveal_progress), float(s->wipe_edge), float(s->scene_running),
                              float(s->show_title), float(s->fading_title), float(s->title_level)};
  };
  const std::vector<float> before = flags();
  for (int cue : {0, 6, -1, 99}) intro_part.event(&loaded.rig.context, cue);
  EXPECT_EQ(flags(), before);
  loaded.rig.set_clock(42.0f);
  intro_part.event(&loaded.rig.context, 1);
  EXPECT_EQ(s->fading_opening, 1);
  intro_part.event(&loaded.rig.context, 2);
  EXPECT_EQ(s->revealing, 1);
  EXPECT_EQ(s->fading_opening, 0);
  EXPECT_EQ(s->reveal_start, 42.0f);
  intro_part.event(&loaded.rig.context, 3);
  EXPECT_EQ(s->scene_running, 1);
  intro_part.event(&loaded.rig.context, 4);
  EXPECT_EQ(s->show_title, 1);
  EXPECT_EQ(s->scene_running, 0);
  EXPECT_EQ(s->revealing, 0);
  intro_part.event(&loaded.rig.context, 5);
  EXPECT_EQ(s->fading_title, 1);
}

TEST(Intro, UpdateAdvancesTheSceneAndTheOpeningLevel) {
  Loaded loaded;
  ASSERT_EQ(loaded.load.result, 1);
  IntroState* s = loaded.state();
  intro_part.start(&loaded.rig.context);
  EXPECT_EQ(s->scene->time, 1.0f);
  // The last clock is 0 in a fresh program: the first step is the whole clock.
  intro_part.event(&loaded.rig.context, 3);
  intro_part.event(&loaded.rig.context, 1);
  loaded.rig.set_clock(10.0f);
  intro_part.update(&loaded.rig.context);
  EXPECT_FLOAT_EQ(s->scene->time, 1.0f + 1.4f);
  EXPECT_FLOAT_EQ(s->opening_level, 37.0f);
  loaded.rig.advance(1.0f);
  intro_part.update(&loaded.rig.context);
  EXPECT_FLOAT_EQ(s->scene->time, 1.0f + 1.54f);
  EXPECT_FLOAT_EQ(s->opening_level, 37.5f);
}

// The intro over a counting backdrop (texel value = its index), past the cue
// that starts the scene, with the camera's tracks the test's to set.
struct BackdropScene {
  Loaded loaded{[] { write_picture("data/intro/lady/back.vio", counting_picture(256, 256)); }};
  SceneCamera* camera = nullptr;
  BackdropScene() {
    if (loaded.load.result != 1) return;
    intro_part.start(&loaded.rig.context);
    intro_part.event(&loaded.rig.context, 3);
    camera = loaded.state()->scene->camera;
  }
  bool ready() const { return camera && camera->target; }
  // The camera at (0, 0, -4) looking at (x, y, 0).
  void look_at(float x, float y) const {
    float* eye = camera->track->values;
    float* target = camera->target->track->values;
    eye[0] = 0, eye[1] = 0, eye[2] = -4;
    target[0] = x, target[1] = y, target[2] = 0;
  }
};

TEST(Intro, BackdropRowIsTruncatedTowardZeroAfterEachStep) {
  BackdropScene scene;
  ASSERT_TRUE(scene.ready());
  IntroState* s = scene.loaded.state();
  struct Case {
    float target_y;  // camera at (0, 0, -4), target at (0, target_y, 0)
    int32_t row_before, row_after;
  } cases[] = {
      {0.02f, 0, 0},     // 16 * v.y = -0.08: a row of 0 never moves
      {0.02f, 5, 4},     // toward zero
      {0.02f, -5, -5},   // away from zero: truncated back
      {-0.02f, -5, -4},  // toward zero from below
      {4.0f, 0, -11},    // v.y = -0.707: -11.3 truncated
      {-4.0f, 3, 14},
  };
  for (const Case& c : cases) {
    s->backdrop_row = c.row_before;
    s->backdrop_column = 0;
    scene.look_at(0, c.target_y);
    intro_part.frame(&scene.loaded.rig.context);
    EXPECT_EQ(s->backdrop_row, c.row_after) << c.target_y << " from " << c.row_before;
    // The view's corner shows the tiled backdrop (the scene's objects sit in
    // the middle of the view).
    EXPECT_EQ(s->view->pixels[0], uint32_t(((c.row_after & 255) * 256))) << c.target_y;
  }
}

// The four phases of a refresh cycle sample one backdrop, so a star drawn
// into the doubled view stays a point; the texture turns only as a cycle
// begins, by at most one texel, following the camera's horizontal look.
TEST(Intro, BackdropTurnsOnlyAsARefreshCycleBegins) {
  BackdropScene scene;
  ASSERT_TRUE(scene.ready());
  IntroState* s = scene.loaded.state();
  struct Case {
    float target_x;  // camera at (0, 0, -4), target at (target_x, 0, 0)
    int32_t column_step;  // the offset's change per frame
  } cases[] = {{-40.0f, 15}, {40.0f, -15}, {-4.0f, 11}, {0.0f, 0}};
  for (const Case& c : cases) {
    s->refresh_phase = 0;
    s->backdrop_row = 0;
    s->backdrop_column = 0;
    s->backdrop_shift = 0;
    int32_t previous_shift = 0;
    for (int frame = 0; frame < 24; ++frame) {
      SCOPED_TRACE(testing::Message() << "target x " << c.target_x << ", frame " << frame);
      scene.look_at(c.target_x, 0);
      const int phase = s->refresh_phase;
      intro_part.frame(&scene.loaded.rig.context);
      EXPECT_EQ(s->backdrop_column, c.column_step * (frame + 1));
      EXPECT_EQ(s->backdrop_shift, phase == 0 ? s->backdrop_column >> 6 : previous_shift);
      EXPECT_LE(std::abs(s->backdrop_shift - previous_shift), 1);
      EXPECT_EQ(s->view->pixels[0], uint32_t(s->backdrop_shift & 255));
      previous_shift = s->backdrop_shift;
    }
  }
}

TEST(Intro, SceneFramesRefreshOnePhaseOfTheDoubledView) {
  Loaded loaded;
  ASSERT_EQ(loaded.load.result, 1);
  IntroState* s = loaded.state();
  intro_part.start(&loaded.rig.context);
  s->first_frame = 0;
  intro_part.event(&loaded.rig.context, 3);
  loaded.rig.fill_screen(0x00121212);
  for (int phase = 0; phase < 4; ++phase) {
    EXPECT_EQ(s->refresh_phase, phase);
    const uint32_t before = loaded.rig.screen_rgb(phase == 1 || phase == 2 ? 1 : 0, phase >= 2 ? 41 : 40);
    intro_part.frame(&loaded.rig.context);
    EXPECT_EQ(s->view->depth[0], 0x7FFFFFFF);
    const int x = phase == 1 || phase == 2 ? 1 : 0, y = phase >= 2 ? 41 : 40;
    EXPECT_NE(loaded.rig.screen_rgb(x, y), before) << "phase " << phase << " writes its pixel";
  }
  EXPECT_EQ(s->refresh_phase, 0);
  // Something of the scene lands in the middle of the view.
  int scene_pixels = 0;
  for (int y = 80; y < 120; ++y)
    for (int x = 140; x < 180; ++x) scene_pixels += s->view->pixels[y * 320 + x] != s->backdrop->rgba[((s->backdrop_row + y) & 255) * 256 + ((x + s->backdrop_shift) & 255)];
  EXPECT_GT(scene_pixels, 400);
}

TEST(Intro, TitleCueBlanksTheScreenAndShowsTheStrip) {
  Loaded loaded([] { write_picture("data/intro/images/velmora.vio", counting_picture(640, 80)); });
  ASSERT_EQ(loaded.load.result, 1);
  IntroState* s = loaded.state();
  intro_part.start(&loaded.rig.context);
  s->first_frame = 0;
  loaded.rig.fill_screen(0x00777777);
  intro_part.event(&loaded.rig.context, 4);
  intro_part.frame(&loaded.rig.context);
  EXPECT_EQ(s->show_title, 0);
  EXPECT_EQ(loaded.rig.screen_rgb(0, 40), 0u);
  EXPECT_EQ(loaded.rig.screen_rgb(639, 439), 0u);
  EXPECT_EQ(loaded.rig.screen(10, 200), 10u);
  EXPECT_EQ(loaded.rig.screen(639, 279), uint32_t(79 * 640 + 639));
  EXPECT_EQ(loaded.rig.screen_rgb(0, 20), 0x00777777u) << "the bars were shown by start, before the fill";
}

}  // namespace
