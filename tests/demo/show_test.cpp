// Mini shows: modules made here with known sync codes drive recording parts
// through the whole program on the virtual backends; the parts' log shows
// what the dispatcher and the sequencer did, in order.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/demo/child_process.h"
#include "tests/demo/show_fixtures.h"

namespace {

// Each test writes a small module to a scratch directory, runs the show runner on it as a child
// process and checks what came back. run_mini does this for most tests: it turns the child's
// standard error into a short list of part calls plus a frame count per part. Tests compare that
// list with the codes in the module, and read the closing statistics from standard output through
// stat_line.
const std::string RUNNER = SHOW_RUNNER_PATH;

struct ShowRun {
  ChildResult result;
  std::vector<std::string> log;  // the parts' calls, loads left out, repeated frames folded
  std::vector<int> frames;       // frames per part digit
};

// The options follow the defaults, so a test can override the limit of 2000 ticks. The scratch
// directory is removed on return, by which time the child has ended and its output is held in the
// result.
ShowRun run_mini(const XmModule& module, const std::vector<std::string>& options,
                 const std::vector<std::string>& show_args = {"-gdi"}) {
  ShowDir dir(&module);
  std::vector<std::string> args = {RUNNER, "--dir", dir.path, "--record", "--tick-limit", "2000"};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back("--");
  args.insert(args.end(), show_args.begin(), show_args.end());
  ShowRun run;
  run.result = run_child(args);
  // One counter for each digit from 0 to C.
  run.frames.assign(13, 0);
  std::istringstream lines(run.result.err);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("load ", 0) == 0) continue;
    if (line.rfind("frame ", 0) == 0) {
      int digit = std::stoi(line.substr(6, 1), nullptr, 16);
      run.frames[size_t(digit)]++;
      // Cuts "frame C 2 tick 9" to "frame C". The frame was counted just before, so folding equal
      // neighbours loses no count, and the log does not depend on exact timing.
      line = line.substr(0, 7);
      if (!run.log.empty() && run.log.back() == line) continue;
    }
    // Other lines on standard error are kept too, so the runner's tick limit message would make a
    // comparison fail.
    run.log.push_back(line);
  }
  return run;
}

using Log = std::vector<std::string>;

// Returns the text from the first match to the end of its line, or an empty string. The search is
// case-sensitive, so "Count" does not match inside "Synchrocount".
std::string stat_line(const std::string& out, const std::string& name) {
  size_t at = out.find(name);
  if (at == std::string::npos) return "";
  return out.substr(at, out.find('\n', at) - at);
}

// The module sends five codes: 0x00, 0x01, 0x03, 0xC0 and 0xC1, hence Synchrocount 5. Code 0x03
// reaches part 0 as event 1. Part C's second frame returns 0, which ends the show.
TEST(MiniShow, CodesDriveThePartsInOrderAndTheEndPartEndsTheShow) {
  ShowRun run = run_mini(standard_show(), {"--frame-result", "C:2:0"});
  EXPECT_EQ(run.log, (Log{"start 0", "frame 0", "event 0 1", "frame 0", "start C", "frame 0", "frame C"}));
  EXPECT_EQ(run.frames[0xC], 2);
  EXPECT_EQ(stat_line(run.result.out, "Synchrocount"), "Synchrocount: 5");
  EXPECT_EQ(stat_line(run.result.out, "Count"), "Count.......: 1");
  EXPECT_EQ(stat_line(run.result.out, "Partcontrol"), "Partcontrol.: 0");
  EXPECT_EQ(run.result.status, 0);
}

// Calls the child directly because run_mini drops the load lines. B loads before A, so the order
// is not simply by digit.
TEST(MiniShow, PartsLoadInTheirFixedOrder) {
  ShowDir dir;
  XmModule module = standard_show();
  xm_write_file(module, dir.file("velmora.xm"));
  ChildResult r = run_child({RUNNER, "--dir", dir.path, "--record", "--frame-result", "C:1:0", "--", "-gdi"});
  std::string loads;
  std::istringstream lines(r.err);
  std::string line;
  while (std::getline(lines, line))
    if (line.rfind("load ", 0) == 0) loads += line.substr(5);
  EXPECT_EQ(loads, "0123456789BAC");
}

// Both codes of row 3 are counted, which makes six, but 0x11 replaces 0x10 before dispatch, so
// "start 1" is missing from the log.
TEST(MiniShow, OnlyTheNewestCodeOfAPassActs) {
  // Credits' start and current on one row: the start is lost.
  XmModule module = show_module({{0, {0x00}}, {1, {0x01}}, {3, {0x10, 0x11}}, {5, {0xC0}}, {6, {0xC1}}});
  ShowRun run = run_mini(module, {"--frame-result", "C:2:0"});
  EXPECT_EQ(run.log, (Log{"start 0", "frame 0", "frame 1", "start C", "frame 1", "frame C"}));
  EXPECT_EQ(stat_line(run.result.out, "Synchrocount"), "Synchrocount: 6");
  EXPECT_EQ(stat_line(run.result.out, "Count"), "Count.......: 2");
}

// Key 32 at tick 20 repeats code 0x00: part 0 starts again and stays current. Synchrocount rises
// from 5 to 6, while Count stays at 1.
TEST(MiniShow, SpaceResendsCodeZero) {
  for (const char* driver : {"-gdi", "-dx7"}) {
    SCOPED_TRACE(driver);
    ShowRun run = run_mini(standard_show(), {"--frame-result", "C:2:0", "--press", "20:32"}, {driver});
    EXPECT_EQ(run.log, (Log{"start 0", "frame 0", "start 0", "frame 0", "event 0 1", "frame 0", "start C", "frame 0",
                            "frame C"}));
    EXPECT_EQ(stat_line(run.result.out, "Synchrocount"), "Synchrocount: 6");
    EXPECT_EQ(stat_line(run.result.out, "Count"), "Count.......: 1");
  }
}

// Results 0 and 2 both stop the part after its fifth frame. The event still reaches part 0
// afterwards, so a cue does not need its part to be current.
TEST(MiniShow, APartThatEndsBeforeTheEndCueLeavesTheShowRunning) {
  for (const char* result : {"0:5:0", "0:5:2"}) {
    SCOPED_TRACE(result);
    ShowRun run = run_mini(standard_show(), {"--frame-result", result, "--frame-result", "C:2:0"});
    EXPECT_EQ(run.log, (Log{"start 0", "frame 0", "event 0 1", "start C", "frame C"}));
    EXPECT_EQ(run.frames[0], 5);
    EXPECT_EQ(run.result.status, 0);
  }
}

// Frame 40 falls after 0xC0 and before 0xC1, so four codes are counted and part C is started but
// gets no frame.
TEST(MiniShow, AfterTheEndCueTheCurrentPartEndingEndsTheShow) {
  // The intro ends between the end part's start (row 5) and its current (row 6).
  ShowRun run = run_mini(standard_show(), {"--frame-result", "0:40:0"});
  EXPECT_EQ(run.log, (Log{"start 0", "frame 0", "event 0 1", "frame 0", "start C", "frame 0"}));
  EXPECT_EQ(run.frames[0], 40);
  EXPECT_EQ(run.frames[0xC], 0);
  EXPECT_EQ(stat_line(run.result.out, "Synchrocount"), "Synchrocount: 4");
  EXPECT_EQ(run.result.status, 0);
}

// Code 0x52 carries digit 5 while part 0 is the one running, and part 0 still stops: no "frame 0"
// follows "start C".
TEST(MiniShow, AStopCodeStopsWhicheverPartIsCurrent) {
  XmModule module = show_module({{0, {0x00}}, {1, {0x01}}, {3, {0x52}}, {5, {0xC0}}, {6, {0xC1}}});
  ShowRun run = run_mini(module, {"--frame-result", "C:2:0"});
  EXPECT_EQ(run.log, (Log{"start 0", "frame 0", "start C", "frame C"}));
  EXPECT_EQ(stat_line(run.result.out, "Partcontrol"), "Partcontrol.: 0");
}

TEST(MiniShow, EscapeAmongOtherKeysEndsTheShow) {
  for (const char* driver : {"-gdi", "-dx7"}) {
    SCOPED_TRACE(driver);
    ShowRun run = run_mini(standard_show(), {"--press", "15:65", "--press", "15:27", "--press", "15:66"}, {driver});
    EXPECT_EQ(run.log, (Log{"start 0", "frame 0"}));
    // The newline in the text pins the whole number; without it 150 would match as well.
    EXPECT_NE(run.result.out.find("Framecount..: 15\n"), std::string::npos) << run.result.out;
    EXPECT_EQ(run.result.status, 0);
  }
}

// Nine codes arrive in all. "frame 0" after "start C" shows that 0x02 did not stop the intro,
// unlike 0x52 in the stop test.
TEST(MiniShow, CodesWithoutAnEntryAreCountedAndDoNothing) {
  XmModule module = show_module({{0, {0x00}}, {1, {0x01}}, {2, {0x02}}, {3, {0x14, 0x95}}, {4, {0xFF, 0xC3}},
                                 {5, {0xC0}}, {6, {0xC1}}});
  ShowRun run = run_mini(module, {"--frame-result", "C:2:0"});
  EXPECT_EQ(run.log, (Log{"start 0", "frame 0", "start C", "frame 0", "frame C"}));
  EXPECT_EQ(stat_line(run.result.out, "Synchrocount"), "Synchrocount: 9");
}

}  // namespace
