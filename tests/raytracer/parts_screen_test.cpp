// Both raytracing parts on the full-screen driver's screen image: where the
// doubled, interlaced view lands and what the frame lines look like.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "demo/demo_part.h"
#include "display/dx7_driver.h"
#include "display/output_driver.h"
#include "raytracer/realtime_part.h"
#include "raytracer/second_part.h"

namespace {

constexpr uint32_t BACKGROUND = pixel_rgb(0x18, 0x10, 0x40);
constexpr uint32_t WHITE = pixel_rgb(255, 255, 255);

void no_wait() {}

class ScreenTest : public testing::Test {
 protected:
  void SetUp() override {
    old_ = std::filesystem::current_path();
    dir_ = std::filesystem::temp_directory_path() /
           ("rt_screen_" + std::to_string(getpid()) + "_" + testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_ / "data" / "rrm_vox");
    std::filesystem::create_directories(dir_ / "data" / "trace2");
    std::filesystem::current_path(dir_);
    dx7_drop_screen_image();
    ASSERT_EQ(dx7_driver.setup(), 1);
    context_.driver = &dx7_driver;
    context_.wait_frame = no_wait;
  }
  void TearDown() override {
    realtime_part_reset();
    second_part_reset();
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
  }
  uint32_t screen(int x, int y) { return dx7_screen_image()[y * 640 + x] & 0xFFFFFF; }
  void run(DemoPart* part, int frames) {
    part->start(&context_);
    for (int n = 0; n < frames; n++) {
      context_.frame_clock = static_cast<float>(n);
      part->update(&context_);
      ASSERT_EQ(part->frame(&context_), 1);
    }
  }
  DemoContext context_{};
  std::filesystem::path old_, dir_;
};

TEST_F(ScreenTest, RealtimeWindowLinesAndBands) {
  // A still camera looking at a lit wall: every traced pixel is the same.
  std::ofstream("data/rrm_vox/my_scene.rrm")
      << "__rrm__ camera { width 40 height 40 zoom 40 }"
         " object { type plane position 0 0 10 normal 0 0 -1 color 200 120 40 diffuse 1 }"
         " light { position 0 0 -50 color 0 0 0 }";
  ASSERT_EQ(realtime_raytracing_part.load(&context_), 1);
  run(&realtime_raytracing_part, 5);
  // After five frames every phase has shown a traced image: the window
  // (columns 160-479, rows 80-399) holds the wall, shaded by the angle.
  const uint32_t centre = screen(320, 240);
  EXPECT_EQ(centre & 0xFF, 199u);  // 200 * cos(small angle), truncated
  for (int y = 80; y < 400; y += 7)
    for (int x = 160; x < 480; x += 7) EXPECT_NE(screen(x, y), 0u) << x << "," << y;
  // Frame lines just outside the window, each running on to a screen edge.
  for (int x = 0; x <= 480; x++) EXPECT_EQ(screen(x, 79), WHITE) << x;
  EXPECT_EQ(screen(481, 79), BACKGROUND);
  for (int x = 159; x < 640; x++) EXPECT_EQ(screen(x, 400), WHITE) << x;
  EXPECT_EQ(screen(158, 400), BACKGROUND);
  for (int y = 0; y < 400; y++) EXPECT_EQ(screen(159, y), WHITE) << y;
  for (int y = 80; y < 480; y++) EXPECT_EQ(screen(480, y), WHITE) << y;
  // The bands from start, and the untouched sides of the middle rows.
  EXPECT_EQ(screen(600, 10), BACKGROUND);
  EXPECT_EQ(screen(10, 470), BACKGROUND);
  EXPECT_EQ(screen(10, 240), 0u);
  EXPECT_EQ(screen(600, 240), 0u);
}

TEST_F(ScreenTest, SecondPartFillsTheMiddleBand) {
  std::string frames(static_cast<size_t>(TRACE2_FRAME_BYTES) * 2, '\0');
  for (size_t i = 0; i < frames.size(); i += 3) {
    frames[i] = 10;
    frames[i + 1] = 100;
    frames[i + 2] = static_cast<char>(200);
  }
  std::ofstream("data/trace2/trace2.dat", std::ios::binary) << frames;
  ASSERT_EQ(second_raytracing_part.load(&context_), 1);
  run(&second_raytracing_part, 5);
  for (int y = 80; y < 400; y += 5)
    for (int x = 0; x < 640; x += 5) ASSERT_EQ(screen(x, y), pixel_rgb(10, 100, 200)) << x << "," << y;
  EXPECT_EQ(screen(320, 79), 0u);
  EXPECT_EQ(screen(320, 400), 0u);
}

}  // namespace
