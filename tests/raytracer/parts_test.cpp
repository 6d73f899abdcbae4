/*
 * Drives the two raytracing parts through load, update, start, frame and unload on a recording
 * test driver, and compares its log, screen and blitted images with expected ones. The fixture
 * gives each test its own directory, since the parts open their data by relative path, and resets
 * both parts afterwards because their state outlives a test. Image content is checked by repeating
 * the work outside the part: animate and trace, or cross-fade, then upscale. A frame shows the
 * image built by the frame before it, so image n is looked for in blit n + 1.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "display/output_driver.h"
#include "raytracer/grid_upscale.h"
#include "raytracer/realtime_part.h"
#include "raytracer/rrm_scene.h"
#include "raytracer/rrm_trace.h"
#include "raytracer/second_part.h"
#include "services/alloc.h"
#include "tests/raytracer/test_driver.h"

namespace {

// Red sits in the low byte of a pixel, so this colour appears in the driver's log as 401018.
constexpr uint32_t BACKGROUND = pixel_rgb(0x18, 0x10, 0x40);
constexpr uint32_t WHITE = pixel_rgb(255, 255, 255);

// A small scene whose camera moves, so consecutive frames differ.
const char* const MOVING_SCENE =
    "__rrm__\n"
    "camera { width 40 height 40 zoom 40\n"
    "  anim { infoch 6 key 0 0 2 -20 0 0 0 0 0 0 key 10 8 2 -20 0 0 0 0 0 0 } }\n"
    "object { type plane position 0 -2 0 normal 0 1 0 color 60 120 200 diffuse 0.8 reflection 0.3 }\n"
    "object { type sphere position 0 0 0 radius 3 color 250 80 40 diffuse 0.9 specular 0.5 n_value 12 }\n"
    "light { position 10 20 -20 color 255 255 255 }\n";

// Runs each test in a fresh directory holding the data files it writes.
class PartTest : public testing::Test {
 protected:
  // The driver is reset first, so that the log and the list of failing sizes start afresh for each
  // test.
  void SetUp() override {
    test_driver_reset();
    old_dir_ = std::filesystem::current_path();
    // The process id and the test name keep directories apart when several test processes run at
    // once.
    dir_ = std::filesystem::temp_directory_path() /
           ("rt_parts_" + std::to_string(getpid()) + "_" + testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    std::filesystem::current_path(dir_);
    context_.driver = &test_driver;
    context_.wait_frame = test_wait_frame;
    context_.frame_clock = 0.0f;
  }
  void TearDown() override {
    // The parts must give their buffers back before the live count is read, so a buffer that a
    // part or a test still holds fails the test here.
    realtime_part_reset();
    second_part_reset();
    EXPECT_EQ(test_driver_state.live_buffers, 0);
    // Leave the directory before it is deleted, so that the process is not left with a working
    // directory that no longer exists.
    std::filesystem::current_path(old_dir_);
    std::filesystem::remove_all(dir_);
  }
  // The path needs a directory part, such as data/trace2/trace2.dat, because its parent
  // directories are created first.
  void write(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }
  // Calls a part operation and returns (result, what it printed).
  template <typename F>
  std::pair<int, std::string> captured(F&& operation) {
    // Output is captured just for the length of the call, so the messages can be compared as exact
    // text next to the result code.
    testing::internal::CaptureStdout();
    const int result = operation();
    fflush(stdout);
    return {result, testing::internal::GetCapturedStdout()};
  }
  // The log entries from index `from` on.
  std::vector<std::string> log_since(size_t from) {
    // Tests take the log size as a mark before a call and pass it here, which leaves out the
    // entries of earlier calls.
    return std::vector<std::string>(test_driver_state.log.begin() + static_cast<long>(from), test_driver_state.log.end());
  }
  uint32_t screen(int x, int y) { return test_driver_state.screen[static_cast<size_t>(y) * 640 + x]; }

  DemoContext context_{};
  std::filesystem::path old_dir_, dir_;
};

// ---- realtime part ----

TEST_F(PartTest, RealtimeLoadFailures) {
  // The rows follow the order in which load can fail: file, parse, camera, camera size, then the
  // five buffers as they are created. A buffer is made to fail by its size, which works because
  // the five sizes differ. The pair {0, 0} matches none of them, so those rows fail through the
  // scene alone.
  struct Case {
    const char* what;
    const char* scene;  // null: no file
    std::pair<int, int> failing;
    const char* out;
  } cases[] = {
      {"missing file", nullptr, {0, 0}, "FATAL! Unable to load my_scene.rrm.\n[Error]: [RRM] Unable to open file\n"},
      {"parse error", "__rrm__ object { type cone }", {0, 0},
       "FATAL! Unable to load my_scene.rrm.\n[Error]: [RRM] [PARSE] Bad or no objecttype\n"},
      {"no camera", "__rrm__ object { type sphere radius 1 }", {0, 0}, "FATAL! my_scene.rrm has no camera.\n"},
      {"camera too wide", "__rrm__ camera { width 41 height 40 }", {0, 0},
       "FATAL! my_scene.rrm: a camera of 41 x 40 rays does not fit the 40 x 40 grid.\n"},
      {"default camera", "__rrm__ camera { }", {0, 0},
       "FATAL! my_scene.rrm: a camera of 60 x 60 rays does not fit the 40 x 40 grid.\n"},
      {"no grid", MOVING_SCENE, {40, 40}, "grid, unable to open buffer...\n"},
      {"no view", MOVING_SCENE, {160, 160}, "view, unable to open buffer...\n"},
      {"no band", MOVING_SCENE, {640, 80}, "band, unable to open buffer...\n"},
      {"no h_line", MOVING_SCENE, {640, 1}, "h_line, unable to open buffer...\n"},
      {"no v_line", MOVING_SCENE, {1, 480}, "v_line, unable to open buffer...\n"},
  };
  for (const Case& c : cases) {
    // Removing the data directory keeps the scene of one case from being found by the next.
    std::filesystem::remove_all("data");
    if (c.scene) write("data/rrm_vox/my_scene.rrm", c.scene);
    test_driver_reset();
    test_driver_state.failing_sizes.insert(c.failing);
    auto [result, out] = captured([&] { return realtime_raytracing_part.load(&context_); });
    EXPECT_EQ(result, 0) << c.what;
    EXPECT_EQ(out, c.out) << c.what;
    // A load that fails halfway may already have created buffers, so the part is reset before the
    // next case resets the driver.
    realtime_part_reset();
  }
}

TEST_F(PartTest, RealtimeLoadPreparesBuffers) {
  write("data/rrm_vox/my_scene.rrm", MOVING_SCENE);
  auto [result, out] = captured([&] { return realtime_raytracing_part.load(&context_); });
  ASSERT_EQ(result, 1);
  EXPECT_EQ(out, "");
  EXPECT_STREQ(realtime_raytracing_part.name, "Realtime Raytraceing by Falvern");
  // The grid, the band and the two lines are cleared after creation, but the view is not. That is
  // why the view still holds zero below while the grid holds the background, and why the first
  // frame shows black.
  const std::vector<std::string> expected = {
      "create 40x40",  "select 40x40",    "clear 401018",   "create 160x160", "create 640x80",
      "select 640x80", "clear 401018",    "create 640x1",   "create 1x480",   "select 640x1",
      "clear ffffff",  "select 1x480",    "clear ffffff"};
  EXPECT_EQ(test_driver_state.log, expected);
  const RealtimePartState* s = realtime_part_state();
  EXPECT_EQ(s->grid->pixels[0], BACKGROUND);
  EXPECT_EQ(s->view->pixels[0], 0u);
}

TEST_F(PartTest, RealtimeStartShowsTheBands) {
  write("data/rrm_vox/my_scene.rrm", MOVING_SCENE);
  ASSERT_EQ(realtime_raytracing_part.load(&context_), 1);
  const size_t mark = test_driver_state.log.size();
  EXPECT_EQ(realtime_raytracing_part.start(&context_), 1);
  // One 80-row band is shown twice, over rows 0 to 79 and rows 400 to 479, and the 320 rows
  // between them stay untouched.
  EXPECT_EQ(log_since(mark), (std::vector<std::string>{"select 640x80", "show 640x80 0 0", "show 640x80 0 400"}));
  for (int y : {0, 79, 400, 479}) EXPECT_EQ(screen(320, y), BACKGROUND) << y;
  EXPECT_EQ(screen(320, 80), 0u);
}

TEST_F(PartTest, RealtimeFrameOrderPhasesAndLatency) {
  write("data/rrm_vox/my_scene.rrm", MOVING_SCENE);
  ASSERT_EQ(realtime_raytracing_part.load(&context_), 1);
  realtime_raytracing_part.start(&context_);
  for (int n = 0; n < 6; n++) {
    const size_t mark = test_driver_state.log.size();
    context_.frame_clock = static_cast<float>(n * 10);
    realtime_raytracing_part.update(&context_);
    EXPECT_EQ(realtime_raytracing_part.frame(&context_), 1);
    // The lines are placed partly off the screen so that each ends at a window corner. The
    // 640-pixel line at x -159 reaches x 480, and the 480-pixel line at y -80 reaches y 399. The
    // blit comes last and carries the phase n % 4, and afterwards the stored phase has already
    // moved on to the next one.
    const std::vector<std::string> expected = {
        "wait",
        "select 640x1", "clear ffffff", "show 640x1 -159 79", "show 640x1 159 400",
        "select 1x480", "clear ffffff", "show 1x480 159 -80", "show 1x480 480 80",
        "select 160x160", "blit 160x160 160 80 " + std::to_string(n % 4) + " 1"};
    EXPECT_EQ(log_since(mark), expected) << "frame " << n;
    EXPECT_EQ(realtime_part_state()->phase, (n + 1) % 4);
  }
  // The first frame shows the view as created; each later one shows the
  // image traced in the frame before it.
  ASSERT_EQ(test_driver_state.blitted.size(), 6u);
  for (uint32_t p : test_driver_state.blitted[0]) ASSERT_EQ(p, 0u);

  // A second copy of the scene, with its own buffers, replays the work outside the part, so the
  // two share no animation state.
  RrmScene* scene = rrm_load("data/rrm_vox/my_scene.rrm");
  ASSERT_NE(scene, nullptr);
  PixelBuffer* grid = test_driver.create_buffer(40, 40);
  PixelBuffer* view = test_driver.create_buffer(160, 160);
  // The time is summed step by step in float, because a single product such as n * 10 *
  // REALTIME_RATE could round differently and the images are compared pixel for pixel.
  float time = 0.0f;
  for (int n = 0; n < 5; n++) {
    // Each update after the first adds 10 ticks' worth, as the part sums it.
    if (n > 0) time += 10.0f * REALTIME_RATE;
    rrm_animate(scene, time);
    rrm_trace_image(scene->camera, scene, grid);
    upscale_grid(grid, view);
    EXPECT_TRUE(std::equal(view->pixels, view->pixels + 160 * 160, test_driver_state.blitted[n + 1].begin()))
        << "frame " << n + 1;
  }
  EXPECT_NE(test_driver_state.blitted[1], test_driver_state.blitted[5]);  // the camera moved
  // These buffers count as live in the driver too, so they must be freed before TearDown checks
  // for zero.
  test_driver.free_buffer(grid);
  test_driver.free_buffer(view);
  rrm_free(scene);

  // The frame lines run on to the screen edges.
  for (int x : {0, 480}) EXPECT_EQ(screen(x, 79), WHITE);
  EXPECT_EQ(screen(481, 79), BACKGROUND);
  for (int x : {159, 639}) EXPECT_EQ(screen(x, 400), WHITE);
  EXPECT_EQ(screen(158, 400), BACKGROUND);
  for (int y : {0, 399}) EXPECT_EQ(screen(159, y), WHITE);
  for (int y : {80, 479}) EXPECT_EQ(screen(480, y), WHITE);
}

// The scene time grows by the clock difference times 0.038, whatever value the clock starts from:
// 500 to 510 adds 0.38. Start sets the time to zero but keeps the last clock value, so the step to
// 511 adds one tick and not 511.
TEST_F(PartTest, RealtimeClock) {
  write("data/rrm_vox/my_scene.rrm", MOVING_SCENE);
  ASSERT_EQ(realtime_raytracing_part.load(&context_), 1);
  const RealtimePartState* s = realtime_part_state();
  context_.frame_clock = 500.0f;
  realtime_raytracing_part.update(&context_);
  EXPECT_EQ(s->time, 0.0f);  // the first call only records the clock
  context_.frame_clock = 510.0f;
  realtime_raytracing_part.update(&context_);
  EXPECT_FLOAT_EQ(s->time, 10.0f * 0.038f);
  realtime_raytracing_part.start(&context_);
  EXPECT_EQ(s->time, 0.0f);
  context_.frame_clock = 511.0f;
  realtime_raytracing_part.update(&context_);  // the previous clock survives start
  EXPECT_FLOAT_EQ(s->time, 0.038f);
}

// ---- second part ----

std::string make_frames(int count) {
  // Frames lie back to back, three bytes to a pixel. Byte c of pixel p in frame k is k * 40 + p +
  // c * 7 modulo 256, so k = 1, p = 2, c = 1 gives 49. Frames, pixels and channels all get
  // different values, which makes a wrong offset or swapped channels show up.
  std::string bytes(static_cast<size_t>(count) * TRACE2_FRAME_BYTES, '\0');
  for (int k = 0; k < count; k++)
    for (int p = 0; p < TRACE2_WIDTH * TRACE2_HEIGHT; p++)
      for (int c = 0; c < 3; c++)
        bytes[static_cast<size_t>(k) * TRACE2_FRAME_BYTES + p * 3 + c] = static_cast<char>((k * 40 + p + c * 7) & 0xFF);
  return bytes;
}

TEST_F(PartTest, SecondLoadFailures) {
  struct Case {
    const char* what;
    int bytes;  // -1: no file
    const char* out;
  } cases[] = {
      {"missing file", -1, "[Trace 2]: [RRM] Unable to open file\n"},
      {"no whole frame", TRACE2_FRAME_BYTES - 1, "[Trace 2]: data/trace2/trace2.dat holds no whole frame.\n"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all("data");
    if (c.bytes >= 0) write("data/trace2/trace2.dat", std::string(static_cast<size_t>(c.bytes), '\x7f'));
    auto [result, out] = captured([&] { return second_raytracing_part.load(&context_); });
    EXPECT_EQ(result, 0) << c.what;
    EXPECT_EQ(out, c.out) << c.what;
    second_part_reset();
  }
}

TEST(SecondCrossFade, Blends) {
  // Four frames; every byte of frame k is value[k].
  const uint8_t value[4] = {10, 255, 0, 101};
  std::vector<uint8_t> frames(4 * TRACE2_FRAME_BYTES);
  for (int k = 0; k < 4; k++) std::fill_n(frames.begin() + k * TRACE2_FRAME_BYTES, TRACE2_FRAME_BYTES, value[k]);
  // The whole part of the time picks a frame and the fraction is the weight of the next one. At
  // 0.25 the result is 10 + 0.25 * 245 = 71.25, cut to 71. Times before the first frame or past
  // the last one hold that frame, so no frame beyond the end may be read.
  struct Case {
    float time;
    uint32_t byte;
  } cases[] = {
      {0.0f, 10},   {1.0f, 255}, {2.0f, 0},     {1.5f, 127},  // 255 and 0 at 0.5
      {2.5f, 50},   {0.25f, 71}, {3.0f, 101},   {3.7f, 101},  // held at the last frame
      {1e9f, 101},  {-2.0f, 10},
  };
  for (const Case& c : cases) {
    // The fourth byte is filled beforehand because the cross-fade has to leave it as it was,
    // unlike fill_block4, which sets it to zero.
    std::vector<uint32_t> pixels(TRACE2_WIDTH * TRACE2_HEIGHT, 0xAB000000u);
    trace2_cross_fade(frames.data(), 4, c.time, pixels.data());
    for (uint32_t p : pixels) ASSERT_EQ(p, 0xAB000000u | pixel_rgb(c.byte, c.byte, c.byte)) << "time " << c.time;
  }
}

TEST(SecondCrossFade, PerByteTruncatedMean) {
  const std::string frames = make_frames(4);
  const auto* bytes = reinterpret_cast<const uint8_t*>(frames.data());
  std::vector<uint32_t> pixels(TRACE2_WIDTH * TRACE2_HEIGHT);
  // A whole time must give frame 2 back unchanged, with nothing mixed in from frame 3.
  trace2_cross_fade(bytes, 4, 2.0f, pixels.data());
  for (int p = 0; p < TRACE2_WIDTH * TRACE2_HEIGHT; p++) {
    const uint8_t* a = bytes + 2 * TRACE2_FRAME_BYTES + p * 3;
    ASSERT_EQ(pixels[p], pixel_rgb(a[0], a[1], a[2]));
  }
  // Halfway, each channel is the mean of frames 2 and 3, taken after the values have wrapped: for
  // pixel 140 red is 220 and 4, which gives 112.
  trace2_cross_fade(bytes, 4, 2.5f, pixels.data());
  for (int p = 0; p < TRACE2_WIDTH * TRACE2_HEIGHT; p++) {
    const uint8_t* a = bytes + 2 * TRACE2_FRAME_BYTES + p * 3;
    const uint8_t* b = a + TRACE2_FRAME_BYTES;
    ASSERT_EQ(pixels[p], pixel_rgb((a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2)) << p;
  }
}

TEST_F(PartTest, SecondFramesPhasesLatencyAndUnload) {
  // The four extra bytes must be ignored, which leaves a frame count of 3.
  write("data/trace2/trace2.dat", make_frames(3) + "tail");  // trailing bytes are not a frame
  auto [result, out] = captured([&] { return second_raytracing_part.load(&context_); });
  ASSERT_EQ(result, 1);
  EXPECT_EQ(out, "");
  EXPECT_STREQ(second_raytracing_part.name, "Raytracing...  by Falvern");
  const SecondPartState* s = second_part_state();
  EXPECT_EQ(s->frame_count, 3);
  EXPECT_EQ(test_driver_state.log, (std::vector<std::string>{"create 80x40", "create 320x160", "select 80x40",
                                                             "clear 401018"}));
  EXPECT_EQ(second_raytracing_part.start(&context_), 1);
  for (int n = 0; n < 5; n++) {
    const size_t mark = test_driver_state.log.size();
    context_.frame_clock = static_cast<float>(n * 10);
    second_raytracing_part.update(&context_);
    EXPECT_EQ(second_raytracing_part.frame(&context_), 1);
    // Unlike the realtime part, this one draws no frame lines, so a frame is just the wait and the
    // blit at the left edge.
    EXPECT_EQ(log_since(mark), (std::vector<std::string>{"wait", "select 320x160",
                                                         "blit 320x160 0 80 " + std::to_string(n % 4) + " 1"}))
        << n;
  }
  ASSERT_EQ(test_driver_state.blitted.size(), 5u);
  for (uint32_t p : test_driver_state.blitted[0]) ASSERT_EQ(p, 0u);
  // Each frame shows what the one before it built.
  PixelBuffer* small = test_driver.create_buffer(80, 40);
  PixelBuffer* large = test_driver.create_buffer(320, 160);
  const std::string frames = make_frames(3);
  float time = 0.0f;
  for (int n = 0; n < 4; n++) {
    // Ten ticks add half a frame, so the four images are taken at times 0, 0.5, 1 and 1.5 and
    // cover both plain and blended frames.
    if (n > 0) time += 10.0f * TRACE2_RATE;
    trace2_cross_fade(reinterpret_cast<const uint8_t*>(frames.data()), 3, time, small->pixels);
    upscale_grid(small, large);
    EXPECT_TRUE(std::equal(large->pixels, large->pixels + 320 * 160, test_driver_state.blitted[n + 1].begin()))
        << "frame " << n + 1;
  }
  test_driver.free_buffer(small);
  test_driver.free_buffer(large);

  const size_t mark = test_driver_state.log.size();
  second_raytracing_part.unload(&context_);
  // Unload frees the two buffers in the reverse order of their creation.
  EXPECT_EQ(log_since(mark), (std::vector<std::string>{"free 320x160", "free 80x40"}));
  EXPECT_NE(s->frames, nullptr);  // the frame data stays
}

// One frame lasts 20 ticks, so going from 70 to 90 adds exactly 1. The time runs on although the
// file holds a single frame, since holding the last frame is left to the cross-fade. As in the
// realtime part, start clears the time but keeps the last clock value, so 90 to 92 adds 0.1.
TEST_F(PartTest, SecondClock) {
  write("data/trace2/trace2.dat", make_frames(1));
  ASSERT_EQ(second_raytracing_part.load(&context_), 1);
  const SecondPartState* s = second_part_state();
  context_.frame_clock = 70.0f;
  second_raytracing_part.update(&context_);
  EXPECT_EQ(s->time, 0.0f);
  context_.frame_clock = 90.0f;
  second_raytracing_part.update(&context_);
  EXPECT_FLOAT_EQ(s->time, 1.0f);
  second_raytracing_part.start(&context_);
  EXPECT_EQ(s->time, 0.0f);
  context_.frame_clock = 92.0f;
  second_raytracing_part.update(&context_);
  EXPECT_FLOAT_EQ(s->time, 0.1f);
}

}  // namespace
