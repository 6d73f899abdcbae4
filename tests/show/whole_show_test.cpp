// The whole show from the generated tree, start to end, on the virtual
// backends: every part loads (thirteen dots), the music makes each part current
// in show order and each runs its course, the end part's second cue ends the
// show with code 0 and the statistics; the packed and the loose tree give the
// same frames, and a second run the same bytes; the frames at the golden
// moments are the ones kept in tests/golden, pixel for pixel.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <regex>
#include <set>
#include <thread>

#include "tests/demo/child_process.h"
#include "tests/demo/show_fixtures.h"
#include "tests/show/golden.h"
#include "tools/mkdata/timeline.h"
#include "tools/writers/png_io.h"

namespace {

// Under the sanitizers a whole show takes minutes: play it once there, and
// leave the comparisons of three runs to the plain build.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif

const char* const PART_NAMES[13] = {
    "Demointro by Tamsk",
    "Credits by Tamsk",
    "Vector object in water by Tamsk",
    "Realtime Raytraceing by Falvern",
    "Displacement wannabe by Tamsk",
    "Picture by Dravet!",
    "FreeDirectional Tunnel & Particles by Tamsk!",
    "Fractal Zoom & Greets by Falvern!",
    "Blowjob by Tamsk!",
    "Picture by Dravet.",
    "Raytracing...  by Falvern",
    "Spline worm by Tamsk!",
    "Endpart, picture by Dravet.",
};

struct ShowRun {
  std::string frames_dir;
  ChildResult result;
};

// The tick a cue fires at, and one tick in the middle of every part's time
// as the current part (from its make-current cue to the next part's start).
long cue_tick(const TimelineCue& cue) { return std::lround(timeline_cue_frame(cue)); }

std::vector<long> middle_ticks() {
  std::vector<long> ticks;
  const std::vector<TimelineCue>& cues = timeline_cues();
  for (size_t i = 0; i < cues.size(); i++) {
    if ((cues[i].code & 0x0F) != 1) continue;
    long from = cue_tick(cues[i]), to = from + 400;
    for (size_t j = i + 1; j < cues.size(); j++)
      if ((cues[j].code & 0x0F) == 0 && (cues[j].code >> 4) != (cues[i].code >> 4)) {
        to = cue_tick(cues[j]);
        break;
      }
    ticks.push_back((from + to) / 2);
  }
  return ticks;
}

// The middle ticks and the golden moments' ticks, once each.
std::vector<long> captured_ticks() {
  std::set<long> all;
  for (long t : middle_ticks()) all.insert(t);
  for (const GoldenMoment& m : golden_moments())
    if (golden_tick(m) > 0) all.insert(golden_tick(m));
  return {all.begin(), all.end()};
}

std::string join(const std::vector<long>& ticks) {
  std::string text;
  for (long t : ticks) {
    if (!text.empty()) text += ',';
    text += std::to_string(t);
  }
  return text;
}

ShowRun capture(const std::string& show_dir, const std::vector<long>& ticks) {
  ShowRun run;
  char name[] = "/tmp/velmora-frames-XXXXXX";
  run.frames_dir = mkdtemp(name) ? name : "/tmp";
  run.result = run_child({CAPTURE_PATH, "--stats", "--frames", run.frames_dir, "--at", join(ticks), show_dir}, "",
                         {}, 1700);
  return run;
}

std::string without_workdir(const std::string& text) {
  return std::regex_replace(text, std::regex("workdir: [^\n]*\n"), "workdir: <dir>\n");
}

class WholeShow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ticks = captured_ticks();
    runs.resize(3);
    if (SANITIZED) {
      runs[0] = capture(PACKED_SHOW_DIR, ticks);
      return;
    }
    // Three whole shows side by side: the packed tree twice, the loose once.
    std::thread a([] { runs[0] = capture(PACKED_SHOW_DIR, ticks); });
    std::thread b([] { runs[1] = capture(PACKED_SHOW_DIR, ticks); });
    std::thread c([] { runs[2] = capture(LOOSE_SHOW_DIR, ticks); });
    a.join(), b.join(), c.join();
  }
  static void TearDownTestSuite() {
    std::error_code ignored;
    for (const ShowRun& run : runs)
      if (!run.frames_dir.empty()) std::filesystem::remove_all(run.frames_dir, ignored);
  }
  static std::vector<long> ticks;
  static std::vector<ShowRun> runs;
};

std::vector<long> WholeShow::ticks;
std::vector<ShowRun> WholeShow::runs;

TEST_F(WholeShow, PlaysToTheEndPartsSecondCueWithTheStatistics) {
  const ChildResult& r = runs[0].result;
  ASSERT_FALSE(r.timed_out);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("[LOADING] .............\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("[LOADING] ..............") , std::string::npos);
  EXPECT_NE(r.out.find("Running demo\nClosing MIDAS\n"), std::string::npos) << r.out;

  // The show ended through the end part: its second cue is the last code, and
  // the end part's next frame ends the show a tick or two later.
  const std::vector<TimelineCue>& cues = timeline_cues();
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.out, m, std::regex("Partcontrol\\.: 0\nCount\\.\\.\\.\\.\\.\\.\\.: 2\n"
                                                     "Synchrocount: ([0-9]+)\nSignal\\.\\.\\.\\.\\.\\.: 0\n"
                                                     "Framec\\.\\.\\.\\.\\.\\.: ([0-9]+)\\.000000\n"
                                                     "Framecount\\.\\.: ([0-9]+)\n")))
      << r.out;
  EXPECT_EQ(std::stoul(m[1]), cues.size()) << "every code of the module fired once";
  EXPECT_EQ(m[2], m[3]);
  long end_tick = std::stol(m[3]), last_cue = cue_tick(cues.back());
  EXPECT_GE(end_tick, last_cue);
  EXPECT_LE(end_tick, last_cue + 8);
  EXPECT_TRUE(std::regex_search(r.out, std::regex("Mem used [0-9]+ kb in [0-9]+ blocks\n"
                                                  "Mem leak [0-9]+ kb in [0-9]+ blocks\nStart at: 0\n"
                                                  "Velmora by Ulvan, released at [^\n]+\\.\n$")))
      << r.out;
}

TEST_F(WholeShow, EveryPartIsMadeCurrentInShowOrderAndRunsItsCourse) {
  const ChildResult& r = runs[0].result;
  ASSERT_EQ(r.status, 0) << r.err;
  // One statistics line per part that ran, in the order they first ran.
  std::regex line("part \"([^\"]+)\": frames ([0-9]+), median [0-9.]+ ms, p99 [0-9.]+ ms, max [0-9.]+ ms\n");
  std::vector<std::pair<std::string, long>> parts;
  for (auto it = std::sregex_iterator(r.err.begin(), r.err.end(), line); it != std::sregex_iterator(); ++it)
    parts.emplace_back((*it)[1], std::stol((*it)[2]));
  ASSERT_EQ(parts.size(), 13u) << r.err;
  for (int digit = 0; digit < 13; digit++) {
    // The show order is the digit order.
    EXPECT_EQ(parts[digit].first, PART_NAMES[digit]);
    // Each part drew a frame on most ticks of its section: the parts are
    // stopped a few rows before the next one starts, the water and the zoom
    // end themselves shortly before, and the show ends a bar before the end
    // part's section (which holds the song's last notes).
    double section = 0;
    for (const TimelineSection& s : timeline_sections())
      if (s.part == digit) section = s.bars * TIMELINE_ROWS_PER_BAR * timeline_row_frames();
    EXPECT_GT(parts[digit].second, 0.7 * section) << PART_NAMES[digit];
  }
}

TEST_F(WholeShow, EachPartShowsAPictureInTheMiddleOfItsTime) {
  ASSERT_EQ(runs[0].result.status, 0);
  for (long tick : middle_ticks()) {
    const std::string name = "/" + golden_frame_file(tick);
    int w = 0, h = 0;
    std::vector<uint32_t> pixels;
    std::string error;
    ASSERT_TRUE(png_read_rgba(runs[0].frames_dir + name, &w, &h, &pixels, &error)) << error;
    ASSERT_EQ(w, 640);
    ASSERT_EQ(h, 480);
    // Not a blank or flat screen: the middle band holds many colours.
    std::set<uint32_t> colours(pixels.begin() + 640 * 80, pixels.begin() + 640 * 400);
    EXPECT_GT(colours.size(), 64u) << "tick " << tick;
  }
}

TEST_F(WholeShow, PackedAndLooseTreesAndASecondRunGiveTheSameBytes) {
  if (SANITIZED) GTEST_SKIP() << "compared in the plain build";
  for (const ShowRun& run : runs) ASSERT_EQ(run.result.status, 0) << run.result.err;
  EXPECT_EQ(runs[0].result.out, runs[1].result.out);
  EXPECT_EQ(without_workdir(runs[0].result.out), without_workdir(runs[2].result.out));
  for (long tick : ticks) {
    const std::string name = "/" + golden_frame_file(tick);
    std::vector<uint8_t> first = read_file(runs[0].frames_dir + name);
    ASSERT_FALSE(first.empty()) << name;
    EXPECT_EQ(first, read_file(runs[1].frames_dir + name)) << "second run, tick " << tick;
    EXPECT_EQ(first, read_file(runs[2].frames_dir + name)) << "loose tree, tick " << tick;
  }
}

// Every preset must give these pixels: a difference that only an optimised
// or a sanitized build shows is a fault (undefined behaviour, or arithmetic
// that depends on how it is compiled). After an intended change of the
// picture: cmake --build --preset default --target update_goldens.
TEST_F(WholeShow, FramesAtTheGoldenMomentsAreTheGoldens) {
  ASSERT_EQ(runs[0].result.status, 0) << runs[0].result.err;
  std::error_code ignored;
  std::filesystem::remove_all(GOLDEN_FAILURE_DIR, ignored);  // what an earlier run left
  for (const GoldenMoment& m : golden_moments()) {
    const long tick = golden_tick(m);
    if (tick < 1) {
      ADD_FAILURE() << "golden frame " << m.name << " follows cue 0x" << std::hex << int(m.code) << std::dec << " #"
                    << m.occurrence << ", which the timeline does not have";
      continue;
    }
    std::string message;
    if (!golden_compare(m, std::string(GOLDEN_DIR) + "/" + m.name + ".png",
                        runs[0].frames_dir + "/" + golden_frame_file(tick), GOLDEN_FAILURE_DIR, &message))
      ADD_FAILURE() << message << "\n  tick " << tick
                    << "; if the change is meant: cmake --build --preset default --target update_goldens";
  }
}

}  // namespace
