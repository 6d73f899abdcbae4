// The content builder's raytracer data: it loads, it is the same on every
// run and for any thread count, and the pictures are lit and moving.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "display/output_driver.h"
#include "raytracer/rrm_scene.h"
#include "raytracer/rrm_trace.h"
#include "tools/mkdata/raytrace_data.h"

namespace {

// One 80 x 40 frame at three bytes a pixel is 9600 bytes.
constexpr size_t FRAME_BYTES = 80 * 40 * 3;

// A file that cannot be opened gives an empty vector, which the callers notice through their size
// or content checks.
std::vector<uint8_t> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Mean byte value and the share of (nearly) black pixels of RGB triples.
struct Exposure {
  double mean;
  double black;
};
// The pixel count must not be zero, as both results are divided by it. A pixel is black only if
// all three channels are below 8, so (7, 7, 7) counts and (0, 0, 8) does not.
Exposure exposure_of(const uint8_t* rgb, size_t pixels) {
  double sum = 0;
  size_t black = 0;
  for (size_t p = 0; p < pixels; p++) {
    const uint8_t* c = rgb + 3 * p;
    sum += c[0] + c[1] + c[2];
    if (c[0] < 8 && c[1] < 8 && c[2] < 8) black++;
  }
  return {sum / (3.0 * static_cast<double>(pixels)), static_cast<double>(black) / static_cast<double>(pixels)};
}

// Gives the mean absolute difference per byte: {10, 20} against {13, 16} is (3 + 4) / 2 = 3.5.
// Both ranges must hold the given number of bytes, which must not be zero.
double mean_difference(const uint8_t* a, const uint8_t* b, size_t bytes) {
  double sum = 0;
  for (size_t i = 0; i < bytes; i++) sum += std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i]));
  return sum / static_cast<double>(bytes);
}

// Builds the data once for the whole suite, and the tests then only read it. A failed build is
// kept in ok_ and error_, so the tests that need the files check ok_ first and print the reason.
class RaytraceData : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new std::filesystem::path(std::filesystem::temp_directory_path() /
                                     ("raytrace_data_" + std::to_string(getpid())));
    std::string error;
    ok_ = write_raytracer_data(dir_->string(), &error);
    error_ = new std::string(error);
  }
  static void TearDownTestSuite() {
    std::filesystem::remove_all(*dir_);
    delete dir_;
    delete error_;
  }
  static std::filesystem::path* dir_;
  static std::string* error_;
  static bool ok_;
};
std::filesystem::path* RaytraceData::dir_;
std::string* RaytraceData::error_;
bool RaytraceData::ok_;

TEST_F(RaytraceData, RealtimeSceneLoadsThroughTheDataLayer) {
  ASSERT_TRUE(ok_) << *error_;
  const std::filesystem::path old = std::filesystem::current_path();
  // The scene path is relative, so the working directory has to be the data root during the load.
  std::filesystem::current_path(*dir_);
  RrmScene* scene = rrm_load("data/rrm_vox/my_scene.rrm");
  // This comes before the asserts, because a failed ASSERT leaves the test at once and would keep
  // later tests in the wrong directory.
  std::filesystem::current_path(old);
  ASSERT_NE(scene, nullptr) << rrm_error_text();
  ASSERT_NE(scene->camera, nullptr);
  EXPECT_EQ(scene->camera->width, 40.0f);
  EXPECT_EQ(scene->camera->height, 40.0f);
  ASSERT_NE(scene->camera->track, nullptr);
  // The track must reach at least to the end of the span, so that its keys do not run out earlier;
  // the lights below have to meet the same rule.
  EXPECT_GE(scene->camera->track->last_time, REALTIME_TRACK_SPAN);
  int lights = 0, spheres = 0, planes = 0, reflective = 0;
  for (const RrmNode* n = scene->lights; n; n = n->next) {
    lights++;
    ASSERT_NE(n->item->track, nullptr);
    EXPECT_GE(n->item->track->last_time, REALTIME_TRACK_SPAN);
  }
  for (const RrmNode* n = scene->objects; n; n = n->next) {
    // A comparison adds 1 when it holds and 0 when not, so one pass over the list counts all three
    // properties.
    spheres += n->item->kind == RRM_SPHERE;
    planes += n->item->kind == RRM_PLANE;
    reflective += n->item->reflection > 0.5f;
  }
  EXPECT_EQ(lights, 2);
  EXPECT_GE(spheres, 4);
  EXPECT_GE(planes, 1);
  EXPECT_GE(reflective, 1);
  rrm_free(scene);
}

TEST_F(RaytraceData, RealtimeSceneIsLitAndMovesSmoothly) {
  RrmScene* scene = rrm_parse_text(raytracer_realtime_scene().c_str());
  ASSERT_NE(scene, nullptr);
  std::vector<uint32_t> pixels(40 * 40);
  PixelBuffer image{};
  image.width = image.height = 40;
  image.pixels = pixels.data();
  // Poses the shared scene at time t, traces it into the one image and returns the pixels as RGB
  // bytes. The result is a copy, so it stays valid when the next call overwrites the image.
  auto trace_at = [&](float t) {
    rrm_animate(scene, t);
    rrm_trace_image(scene->camera, scene, &image);
    std::vector<uint8_t> rgb;
    for (uint32_t p : pixels) {
      rgb.push_back(p & 0xFF);
      rgb.push_back((p >> 8) & 0xFF);
      rgb.push_back((p >> 16) & 0xFF);
    }
    return rgb;
  };
  std::vector<uint8_t> previous;
  // One part frame advances the scene by 0.038: sample every 100 frames, and
  // ten frames after each sample for the motion between nearby frames.
  for (float t = 0.0f; t <= REALTIME_TRACK_SPAN; t += 3.8f) {
    const std::vector<uint8_t> rgb = trace_at(t);
    const Exposure e = exposure_of(rgb.data(), pixels.size());
    EXPECT_GT(e.mean, 35.0) << "too dark at time " << t;
    EXPECT_LT(e.mean, 190.0) << "too bright at time " << t;
    EXPECT_LT(e.black, 0.12) << "too much black at time " << t;
    // The later pose stays in the scene, which does no harm since the next call poses it again
    // from its own time.
    const std::vector<uint8_t> soon = trace_at(t + 0.38f);
    EXPECT_LT(mean_difference(rgb.data(), soon.data(), rgb.size()), 12.0) << "jumps after time " << t;
    // The first sample has nothing before it to compare with. The limits work as a pair: nearby
    // frames may differ by less than 12 on average, while samples 100 frames apart must differ by
    // more than 1.
    if (!previous.empty()) {
      EXPECT_GT(mean_difference(previous.data(), rgb.data(), rgb.size()), 1.0) << "still at " << t;
    }
    previous = rgb;
  }
  rrm_free(scene);
}

TEST_F(RaytraceData, FramesAreWholeLitAndSmooth) {
  ASSERT_TRUE(ok_) << *error_;
  const std::vector<uint8_t> frames = read_file(*dir_ / "data" / "trace2" / "trace2.dat");
  // The size must match exactly, which also makes the frame pointers below stay inside the data.
  ASSERT_EQ(frames.size(), FRAME_BYTES * TRACE2_FRAMES);
  for (int f = 0; f < TRACE2_FRAMES; f++) {
    const uint8_t* frame = frames.data() + FRAME_BYTES * f;
    const Exposure e = exposure_of(frame, 80 * 40);
    EXPECT_GT(e.mean, 35.0) << "frame " << f;
    EXPECT_LT(e.mean, 190.0) << "frame " << f;
    EXPECT_LT(e.black, 0.05) << "frame " << f;
    if (f > 0) {
      // Neighbours are cross-faded by the part, so they must be close.
      const double d = mean_difference(frame - FRAME_BYTES, frame, FRAME_BYTES);
      EXPECT_GT(d, 0.2) << "frame " << f << " does not move";
      EXPECT_LT(d, 12.0) << "frame " << f << " jumps";
    }
  }
}

TEST_F(RaytraceData, SameBytesForAnyThreadCount) {
  ASSERT_TRUE(ok_) << *error_;
  const std::vector<uint8_t> frames = read_file(*dir_ / "data" / "trace2" / "trace2.dat");
  ASSERT_EQ(frames.size(), FRAME_BYTES * TRACE2_FRAMES);
  std::vector<uint8_t> one(FRAME_BYTES);
  // The first, middle and last frames are each made alone by a direct call and must equal their
  // slice of the written file, so a frame may not depend on which frames were made before it.
  for (int f : {0, TRACE2_FRAMES / 2, TRACE2_FRAMES - 1}) {
    ASSERT_TRUE(raytracer_trace2_frame(f, one.data()));
    EXPECT_TRUE(std::equal(one.begin(), one.end(), frames.begin() + static_cast<long>(FRAME_BYTES) * f))
        << "frame " << f;
  }
  // And the scene text is the same every time it is made.
  EXPECT_EQ(raytracer_realtime_scene(), raytracer_realtime_scene());
  // The file must hold exactly the generated text, with nothing added or changed in writing.
  const std::vector<uint8_t> text = read_file(*dir_ / "data" / "rrm_vox" / "my_scene.rrm");
  EXPECT_EQ(std::string(text.begin(), text.end()), raytracer_realtime_scene());
}

TEST(RaytraceDataWrite, ReportsAnUnwritableDirectory) {
  std::string error;
  // On Linux ordinary directories cannot be created under /proc, even by root, so the write fails
  // whatever rights the test runs with.
  EXPECT_FALSE(write_raytracer_data("/proc/raytrace_data_cannot_be_here", &error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
