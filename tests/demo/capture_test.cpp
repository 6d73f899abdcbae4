// velmora-capture as a child process: the transcript is the show's own, two
// runs write the same bytes, frames land at the chosen ticks and show what
// the display showed, the statistics lines, the log of codes and first
// frames, the progress line on a terminal, the video, and bad command lines.
#include <gtest/gtest.h>
#include <pty.h>

#include <map>
#include <regex>
#include <sstream>

#include "tests/demo/child_process.h"
#include "tests/demo/show_fixtures.h"
#include "tools/writers/png_io.h"

namespace {

const std::string CAPTURE = CAPTURE_PATH;
const std::string RUNNER = SHOW_RUNNER_PATH;

std::vector<std::string> list_dir(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(Capture, TwoRunsWriteTheSameBytesAndTheShowsOwnTranscript) {
  XmModule module = standard_show();
  ShowDir show(&module, GENERATED_SHOW);
  ShowDir out;
  std::vector<ChildResult> runs;
  for (const char* name : {"a", "b"}) {
    std::string frames = out.file(std::string("frames-") + name);
    runs.push_back(run_child({CAPTURE, "--frames", frames, "--every", "25", "--at", "1,7", "--wav",
                              out.file(std::string(name) + ".wav"), "--until", "80", show.path}));
    ASSERT_EQ(runs.back().status, 0) << runs.back().err;
  }
  EXPECT_EQ(runs[0].out, runs[1].out);
  std::vector<std::string> names = list_dir(out.file("frames-a"));
  EXPECT_EQ(names, (std::vector<std::string>{"frame-000001.png", "frame-000007.png", "frame-000025.png",
                                              "frame-000050.png", "frame-000075.png"}));
  for (const std::string& n : names)
    EXPECT_EQ(read_file(out.file("frames-a/" + n)), read_file(out.file("frames-b/" + n))) << n;
  std::vector<uint8_t> wav = read_file(out.file("a.wav"));
  EXPECT_EQ(wav, read_file(out.file("b.wav")));
  // 80 ticks of 617.4 frames, four bytes each, after the 44-byte header.
  ASSERT_GT(wav.size(), 44u);
  EXPECT_EQ(wav.size() - 44, size_t(80 * 3087 / 5) * 4);
  EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");

  // The same show ended by Escape at the same tick in the show's own runner.
  ChildResult velmora = run_child({RUNNER, "--dir", show.path, "--press", "80:27", "--"});
  EXPECT_EQ(runs[0].out, velmora.out);
  EXPECT_NE(runs[0].out.find("Framecount..: 80\n"), std::string::npos) << runs[0].out;
}

TEST(Capture, FramesShowWhatTheDisplayShowed) {
  XmModule module = standard_show();
  ShowDir show(&module, GENERATED_SHOW);
  ShowDir out;
  ChildResult r = run_child({CAPTURE, "--frames", out.file("f"), "--at", "1,30", "--until", "31", show.path});
  ASSERT_EQ(r.status, 0) << r.err;
  int w = 0, h = 0;
  std::vector<uint32_t> first, later;
  std::string error;
  ASSERT_TRUE(png_read_rgba(out.file("f/frame-000001.png"), &w, &h, &first, &error)) << error;
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
  // Nothing is current at tick 1: the screen is still black.
  for (uint32_t p : first) ASSERT_EQ(p & 0xFFFFFF, 0u);
  // At tick 30 the frame holds what the display showed then, as the show's
  // own runner reads it off the virtual display.
  ASSERT_TRUE(png_read_rgba(out.file("f/frame-000030.png"), &w, &h, &later, &error)) << error;
  ChildResult dump = run_child({RUNNER, "--dir", show.path, "--press", "31:27", "--dump", "30:" + out.file("screen.raw"), "--"});
  ASSERT_EQ(dump.status, 0) << dump.err;
  std::vector<uint8_t> raw = read_file(out.file("screen.raw"));
  ASSERT_EQ(raw.size(), later.size() * 4);
  for (size_t i = 0; i < later.size(); i++) {
    uint32_t shown = uint32_t(raw[4 * i]) | uint32_t(raw[4 * i + 1]) << 8 | uint32_t(raw[4 * i + 2]) << 16;
    ASSERT_EQ(later[i] & 0xFFFFFF, shown) << "pixel " << i % 640 << "," << i / 640;
  }
  EXPECT_EQ(r.out, dump.out);
}

TEST(Capture, StatsGiveOneLinePerPartThatRan) {
  XmModule module = standard_show();
  ShowDir show(&module, GENERATED_SHOW);
  ChildResult r = run_child({CAPTURE, "--stats", "--until", "70", show.path});
  ASSERT_EQ(r.status, 0) << r.err;
  std::regex line(
      "part \"(.+)\": frames ([0-9]+), median [0-9]+\\.[0-9]{3} ms, "
      "p99 [0-9]+\\.[0-9]{3} ms, max [0-9]+\\.[0-9]{3} ms");
  std::istringstream lines(r.err);
  std::string text;
  std::vector<std::string> parts;
  while (std::getline(lines, text)) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(text, m, line)) << text;
    parts.push_back(m[1]);
    EXPECT_GT(std::stoi(m[2]), 0);
  }
  ASSERT_FALSE(parts.empty());
  EXPECT_EQ(parts[0], "Demointro by Tamsk");
}

// The log: every code in the order the show acted on it, each part's run
// from its first frame (in the pass after its make-current code) to its last
// (the one before the part that replaced it), song seconds on the clock.
TEST(Capture, LogHasTheCodesActedOnAndEachPartsRun) {
  XmModule module = standard_show();
  ShowDir show(&module, GENERATED_SHOW);
  ShowDir out;
  ChildResult r = run_child({CAPTURE, "--log", out.file("show.log"), "--until", "200", show.path});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<uint8_t> bytes = read_file(out.file("show.log"));
  std::istringstream lines(std::string(bytes.begin(), bytes.end()));
  std::regex line("tick ([0-9]+) song ([0-9]+\\.[0-9]{4}) (code 0x([0-9A-F]{2})|part ([0-9A-C]) (first|last) frame)");
  std::vector<int> codes;
  std::vector<std::string> runs;
  std::map<std::string, long> ticks;
  std::string text;
  long previous = 0;
  while (std::getline(lines, text)) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(text, m, line)) << text;
    long tick = std::stol(m[1]);
    EXPECT_NEAR(std::stod(m[2]), tick * 0.014, 0.0151) << text;  // the music keeps the clock's pace
    if (m[4].matched) {
      EXPECT_GE(tick, previous) << text;
      previous = tick;
      codes.push_back(std::stoi(m[4], nullptr, 16));
      ticks["code " + std::string(m[4])] = tick;
    } else {
      runs.push_back(std::string(m[5]) + " " + std::string(m[6]));
      ticks[runs.back()] = tick;
    }
  }
  EXPECT_EQ(codes, (std::vector<int>{0x00, 0x01, 0x03, 0xC0, 0xC1}));
  EXPECT_EQ(runs, (std::vector<std::string>{"0 first", "0 last", "C first", "C last"}));
  EXPECT_EQ(ticks["0 first"], ticks["code 01"]);
  EXPECT_EQ(ticks["C first"], ticks["code C1"]);
  EXPECT_EQ(ticks["0 last"], ticks["C first"] - 1);
  EXPECT_EQ(ticks["C last"], 199);
}

// On a terminal, frames and videos show how far the show is and erase the
// line before the transcript goes on; off a terminal they say nothing.
TEST(Capture, ProgressLineOnlyOnATerminal) {
  XmModule module = standard_show();
  ShowDir show(&module, GENERATED_SHOW);
  ShowDir out;
  ChildResult piped = run_child({CAPTURE, "--frames", out.file("f"), "--every", "50", "--until", "100", show.path});
  ASSERT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.err, "");

  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(slave, 2);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    close(master);
    execl(CAPTURE.c_str(), CAPTURE.c_str(), "--frames", out.file("g").c_str(), "--every", "50", "--until", "100",
          show.path.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(slave);
  std::string seen;
  char buffer[4096];
  for (;;) {
    ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;  // EIO once the child has closed the terminal
    seen.append(buffer, size_t(n));
  }
  close(master);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << seen;
  EXPECT_TRUE(std::regex_search(seen, std::regex("\rvelmora-capture: +[0-9]+% of the show, [0-9]+ frames a second, "
                                                 "[0-9]+:[0-9]{2} left\x1b\\[K")))
      << seen;
  EXPECT_GE(seen.size(), 4u);
  EXPECT_EQ(seen.substr(seen.size() - 4), "\r\x1b[K") << seen;  // erased at the end
}

TEST(Capture, WritesAnMp4WithTheMusic) {
  if (system("command -v ffmpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg is not installed";
  XmModule module = standard_show();
  ShowDir show(&module, GENERATED_SHOW);
  ShowDir out;
  ChildResult r = run_child({CAPTURE, "--video", out.file("show.mp4"), "--until", "40", show.path});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<uint8_t> mp4 = read_file(out.file("show.mp4"));
  ASSERT_GT(mp4.size(), 1000u);
  EXPECT_EQ(std::string(mp4.begin() + 4, mp4.begin() + 8), "ftyp");
  EXPECT_EQ(list_dir(out.path), (std::vector<std::string>{"data", "show.mp4"}));  // no leftovers
}

TEST(Capture, BadCommandLinesGiveTheUsageAndCode2) {
  XmModule module = standard_show();
  ShowDir show(&module);
  const std::vector<std::vector<std::string>> cases = {
      {"--bogus", show.path},
      {"--every", "0", "--frames", "/tmp", show.path},
      {"--every", "x", "--frames", "/tmp", show.path},
      {"--at", "3,,4", "--frames", "/tmp", show.path},
      {"--at", "0", "--frames", "/tmp", show.path},
      {"--frames", "/tmp", show.path},
      {"--every", "5", show.path},
      {"--until", "-5", show.path},
      {"--until", "99999999999999999999", show.path},
      {"--wav"},
      {show.path, show.path},
      {show.path + "/not-there"},
      {show.file("velmora.xm")},
      {"--stats=1", show.path},
      {"--log", "", show.path},
      {"--log", "/tmp/x.wav", "--wav", "/tmp/x.wav", show.path},
  };
  for (const auto& args : cases) {
    std::vector<std::string> argv = {CAPTURE};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildResult r = run_child(argv);
    SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : ""));
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("usage: velmora-capture"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

TEST(Capture, AShowThatFailsEndsTheCaptureWithItsCode) {
  ShowDir show;  // no module
  ChildResult r = run_child({CAPTURE, "--until", "5", show.path});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("MIDAS error: "), std::string::npos) << r.out;
}

}  // namespace
