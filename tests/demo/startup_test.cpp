// The whole program's console transcript and exit code, one child process per
// case on the virtual backends: every kind of command line, every start-up
// failure, a normal end, Escape, and the statistics.
#include <gtest/gtest.h>

#include <regex>

#include "tests/demo/child_process.h"
#include "tests/demo/show_fixtures.h"

namespace {

// Each test writes a show directory, starts the runner on it as a child process and compares what
// the child printed with text joined from shared pieces: banner, argument echo, start-up text,
// then a failure message or the statistics. run_show builds the command line for all tests but the
// last, which needs a directory of its own making. Output that ends in statistics must pass
// through mark_ticks first, because statistics() holds the same marker in place of the two
// clock-dependent lines. Failures are injected by runner options, so the show's own arguments stay
// what a user would type.
const std::string RUNNER = SHOW_RUNNER_PATH;

// The "--" divides the two lists: options before it steer the runner, words after it reach the
// show. It is added even when show_args is empty.
ChildResult run_show(const ShowDir& dir, const std::vector<std::string>& runner_options,
                     const std::vector<std::string>& show_args) {
  std::vector<std::string> args = {RUNNER, "--dir", dir.path};
  args.insert(args.end(), runner_options.begin(), runner_options.end());
  args.push_back("--");
  args.insert(args.end(), show_args.begin(), show_args.end());
  return run_child(args);
}

// Numbers start at 1, so {"-gdi", "-dx7"} gives "1, -gdi" and "2, -dx7" on two lines. An empty
// argument still gets its line, "1, " with nothing after it, and an empty list gives no text.
std::string echo_lines(const std::vector<std::string>& args) {
  std::string text;
  for (size_t i = 0; i < args.size(); i++) text += std::to_string(i + 1) + ", " + args[i] + "\n";
  return text;
}

// The statistics block and closing line, with the two tick lines checked for
// agreement and replaced by a marker (their value depends on the clock).
std::string statistics(int part_control, int count, int synchro_count, int used_kb, int used_blocks,
                       int leak_kb, int leak_blocks) {
  // The fixed text and seven ints of full width stay well below 512 bytes, so snprintf cuts
  // nothing off.
  char text[512];
  // Signal and Start at are fixed at 0 here, so a run compared with this text must report 0 for
  // both.
  std::snprintf(text, sizeof text,
                "Partcontrol.: %i\nCount.......: %i\nSynchrocount: %i\nSignal......: 0\n<ticks>"
                "Mem used %i kb in %i blocks\nMem leak %i kb in %i blocks\nStart at: 0\n"
                "Velmora by Ulvan, released at Saltmarsh Party 1999.\n",
                part_control, count, synchro_count, used_kb, used_blocks, leak_kb, leak_blocks);
  return text;
}

// Lines reading 57.000000 and 57 become one marker, and *ticks is set to 57. If the lines are
// missing or disagree, the text comes back unchanged and *ticks is not written; the caller's
// comparison then fails because the marker is absent.
std::string mark_ticks(const std::string& out, long* ticks) {
  // The first count must end in .000000, so a fractional value does not match. Both line ends
  // belong to the match, which is why the marker in statistics() has no newline after it.
  static const std::regex lines("Framec\\.\\.\\.\\.\\.\\.: ([0-9]+)\\.000000\nFramecount\\.\\.: ([0-9]+)\n");
  std::smatch m;
  if (!std::regex_search(out, m, lines)) return out;
  if (m[1] != m[2]) return out;  // the two must count the same ticks
  *ticks = std::stol(m[2]);
  return std::string(m.prefix()) + "<ticks>" + std::string(m.suffix());
}

// Every driver fails to open, so the message names the driver chosen.
const std::vector<std::string> NO_DISPLAY = {"--record", "--fail-window", "create", "--fail-fullscreen", "load"};
const char* const DX7_FAILS = "[!] Error: Unable to initilize dx7 driver driver.([DX7] ddraw.dll missing)\n";
const char* const GDI_FAILS = "[!] Error: Unable to initilize win32gdi driver.([Win32gdi] Failed opening window)\n";

struct OptionCase {
  const char* label;
  std::vector<std::string> args;
  std::string after_echo;  // what follows the echo lines
  // Usage, information and a failed display all end with 1, so only the text tells these rows
  // apart.
  int status;
};

TEST(StartUp, CommandLines) {
  XmModule module = standard_show();
  ShowDir dir(&module);
  // Serves twice: as the expected text of rows that reach start-up and, further down, as the test
  // for which rows those are. It contains the directory, so it has to be built after dir.
  const std::string started = start_up_text(dir.path);
  const OptionCase cases[] = {
      {"no options: full screen", {}, started + DX7_FAILS, 1},
      {"dash gdi", {"-gdi"}, started + GDI_FAILS, 1},
      {"slash gdi", {"/gdi"}, started + GDI_FAILS, 1},
      {"dash dx7", {"-dx7"}, started + DX7_FAILS, 1},
      {"the later driver wins", {"-gdi", "-dx7"}, started + DX7_FAILS, 1},
      {"the later driver wins again", {"/dx7", "-gdi"}, started + GDI_FAILS, 1},
      {"case matters", {"-GDI"}, std::string("GDI - Unknown option!\n") + USAGE, 1},
      {"driver then info", {"-gdi", "-info"}, INFORMATION, 1},
      {"info stops before later options", {"/info", "-gdi"}, INFORMATION, 1},
      {"a bare letter", {"x"}, std::string("x - Unknown option!\n") + USAGE, 1},
      {"a letter after a dash", {"-x"}, std::string("x - Unknown option!\n") + USAGE, 1},
      {"help is not an option word", {"-help"}, std::string("help - Unknown option!\n") + USAGE, 1},
      {"h", {"-h"}, USAGE, 1},
      {"question mark", {"/?"}, USAGE, 1},
      {"a dash alone", {"-"}, std::string(" - Unknown option!\n") + USAGE, 1},
      {"an empty argument", {""}, std::string(" - Unknown option!\n") + USAGE, 1},
      {"a longer word", {"-gdix"}, std::string("gdix - Unknown option!\n") + USAGE, 1},
      {"usage stops at the first bad option", {"-gdi", "bad", "-info"},
       std::string("bad - Unknown option!\n") + USAGE, 1},
  };
  for (const OptionCase& c : cases) {
    SCOPED_TRACE(c.label);
    ChildResult r = run_show(dir, NO_DISPLAY, c.args);
    std::vector<std::string> echoed = c.args;
    // The usage or information screen ends it before start-up.
    if (c.after_echo.compare(0, started.size(), started) != 0) {
      // Only the arguments up to the one that ended the process are echoed.
      size_t n = 0;
      // Finds the argument that stopped the show. For {"-gdi", "bad", "-info"} the first passes,
      // "bad" has neither dash nor slash, and the loop leaves with n = 1.
      for (; n < c.args.size(); n++) {
        const std::string& a = c.args[n];
        if (a.empty() || (a[0] != '-' && a[0] != '/')) break;
        std::string w = a.substr(1);
        // Only these two exact words let reading go on; "GDI", "gdix", "info" and the nothing
        // after a lone dash all stop it.
        if (w != "gdi" && w != "dx7") break;
      }
      // Keeps the stopping argument itself, which is echoed before it is judged: n = 1 leaves two
      // lines. A row that expects usage or information must contain such an argument; otherwise n
      // + 1 would pass the end and resize would add an empty one.
      echoed.resize(n + 1);
    }
    // Whole-text equality also proves that nothing is printed after the final message.
    EXPECT_EQ(r.out, BANNER + echo_lines(echoed) + c.after_echo);
    EXPECT_EQ(r.status, c.status);
  }
}

TEST(StartUp, NormalEndOnBothDriversPrintsTheStatistics) {
  XmModule module = standard_show();
  ShowDir dir(&module);
  // The empty list stands for the default driver, dx7; both runs must give the same statistics.
  for (std::vector<std::string> args : {std::vector<std::string>{}, std::vector<std::string>{"-gdi"}}) {
    SCOPED_TRACE(args.empty() ? "dx7" : "gdi");
    ChildResult r = run_show(dir, {"--record", "--frame-result", "C:2:0"}, args);
    // Stays 0 when mark_ticks finds nothing to replace, so the check on ticks below fails too.
    long ticks = 0;
    std::string out = mark_ticks(r.out, &ticks);
    EXPECT_EQ(out, BANNER + echo_lines(args) + start_up_text(dir.path) + RUNNING_TEXT + "Closing MIDAS\n" +
                       statistics(0, 1, 5, 80, 1, 80, 1));
    // The run lasts as long as the clock makes it, so only a lower bound can be asked for.
    EXPECT_GT(ticks, 40);
    EXPECT_EQ(r.status, 0);
  }
}

TEST(StartUp, EscapeEndsTheShowWithTheStatistics) {
  XmModule module = standard_show();
  ShowDir dir(&module, GENERATED_SHOW);
  // The placeholders never end; Escape does, on either driver, held or queued.
  for (std::vector<std::string> args : {std::vector<std::string>{}, std::vector<std::string>{"-gdi"}}) {
    SCOPED_TRACE(args.empty() ? "dx7" : "gdi");
    // Key 27, the ASCII code of Escape, goes down at tick 20.
    ChildResult r = run_show(dir, {"--press", "20:27"}, args);
    long ticks = 0;
    std::string out = mark_ticks(r.out, &ticks);
    std::string head = BANNER + echo_lines(args) + start_up_text(dir.path) + RUNNING_TEXT + "Closing MIDAS\n";
    // Only the head is compared exactly, since the memory figures of this show are not fixed here.
    // Output shorter than the head makes substr return less, and the comparison fails without
    // throwing.
    ASSERT_EQ(out.substr(0, head.size()), head);
    // The intro is current at tick 20; its placeholder holds one card.
    EXPECT_NE(out.find("Partcontrol.: 1\nCount.......: 1\nSynchrocount: 2\nSignal......: 0\n<ticks>"),
              std::string::npos)
        << out;
    // The count can be exact here, unlike after a normal end: the show has to stop on the very
    // tick of the key press.
    EXPECT_EQ(ticks, 20);
    EXPECT_EQ(r.status, 0);
  }
}

struct FailureCase {
  const char* label;
  std::vector<std::string> options;
  std::string out_after_banner;  // after the banner (no arguments are given)
  int status;
};

// Expected texts grow from three prefixes, each containing the one before: loading, loaded and
// ran. The prefix a row uses therefore states how far the show must get before the injected
// failure shows.
TEST(StartUp, FailuresEndWithTheirMessageAndCode) {
  XmModule module = standard_show();
  ShowDir dir(&module);
  // Ends just before the progress dots. The row failing part 3 expects three dots and the row
  // failing part 0 none, so the dots show how much loaded ahead of the error.
  const std::string loading = "demo_init\nInitializing MIDAS\nLoading module\nworkdir: " + dir.path +
                              "\nloading data\n[LOADING] ";
  const std::string loaded = loading + ".............";
  const std::string ran = loaded + RUNNING_TEXT;
  // Load results 0, 2 and -1 must all count as failure, not just 0. The stop, free and close rows
  // also need --frame-result to bring the show to its end, or closing would never be reached;
  // their texts end at the error, with no statistics.
  const FailureCase cases[] = {
      {"driver setup", {"--setup-fails"}, "demo_init\nDriver setup failed([DX7] No error, so far...)\n", 1},
      {"music init", {"--fail-music", "init"}, "demo_init\nInitializing MIDAS\nMIDAS error: injected failure in init\n", 1},
      {"music load", {"--fail-music", "load"},
       "demo_init\nInitializing MIDAS\nLoading module\nMIDAS error: injected failure in load_module\n", 1},
      {"a part's load gives 0", {"--record", "--load-result", "3:0"},
       loading + "...\n[ERROR] Realtime Raytraceing by Falvern, Failed during startup!\n"
                 "Corrupt datafile or file missing in archive!\n",
       1},
      {"a part's load gives 2", {"--record", "--load-result", "A:2"},
       loading + "...........\n[ERROR] Raytracing...  by Falvern, Failed during startup!\n"
                 "Corrupt datafile or file missing in archive!\n",
       1},
      {"the first part", {"--record", "--load-result", "0:-1"},
       loading + "\n[ERROR] Demointro by Tamsk, Failed during startup!\nCorrupt datafile or file missing in archive!\n",
       1},
      {"display mode missing", {"--record", "--no-32-bit-mode"},
       loaded + "[!] Error: Unable to initilize dx7 driver driver.([DX7] Requested display mode not available)\n", 1},
      {"music play", {"--record", "--fail-music", "play"}, loaded + "MIDAS error: injected failure in play_module\n", 1},
      {"music callback", {"--record", "--fail-music", "callback"},
       loaded + "MIDAS error: injected failure in set_music_sync_callback\n", 1},
      {"system time", {"--record", "--fail-timer", "systime"},
       loaded + "\nChecking timers!\n\nGetSystemTime!\nUnable to detect & create timers!\n", 1},
      {"device caps", {"--record", "--fail-timer", "devcaps"},
       loaded + "\nChecking timers!\n\nGetDevCaps\nUnable to detect & create timers!\n", 1},
      {"timer event", {"--record", "--fail-timer", "setevent"},
       loaded + "\nChecking timers!\n\nUnable to install timer!\nUnable to detect & create timers!\n", 1},
      {"music poll at once", {"--record", "--fail-music", "poll"}, ran + "MIDAS error: injected failure in poll\n", 1},
      {"music poll later", {"--record", "--fail-music", "poll:25"}, ran + "MIDAS error: injected failure in poll\n", 1},
      {"music stop", {"--record", "--frame-result", "C:2:0", "--fail-music", "stop"},
       ran + "Closing MIDAS\nMIDAS error: injected failure in stop_module\n", 1},
      {"music free", {"--record", "--frame-result", "C:2:0", "--fail-music", "free"},
       ran + "Closing MIDAS\nMIDAS error: injected failure in free_module\n", 1},
      {"music close", {"--record", "--frame-result", "C:2:0", "--fail-music", "close"},
       ran + "Closing MIDAS\nMIDAS error: injected failure in close\n", 1},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.label);
    // No show arguments are passed, so no echo lines stand between the banner and the expected
    // text.
    ChildResult r = run_show(dir, c.options, {});
    EXPECT_EQ(r.out, BANNER + c.out_after_banner);
    EXPECT_EQ(r.status, c.status);
  }
}

TEST(StartUp, AMissingModuleIsAMusicFailure) {
  ShowDir dir;  // no velmora.xm
  ChildResult r = run_show(dir, {"--record"}, {});
  // Stops at "MIDAS error: " because the reason that follows is not fixed by this test.
  std::string head = std::string(BANNER) + "demo_init\nInitializing MIDAS\nLoading module\nMIDAS error: ";
  EXPECT_EQ(r.out.substr(0, head.size()), head);
  EXPECT_EQ(r.status, 1);
}

TEST(StartUp, NoMemoryForTheSineTableIsFatal) {
  XmModule module = standard_show();
  ShowDir dir(&module);
  ChildResult r = run_show(dir, {"--record", "--heap-limit", "1000"}, {});
  // Standard output must end right after demo_init; the fatal message is looked for on standard
  // error instead.
  EXPECT_EQ(r.out, std::string(BANNER) + "demo_init\n");
  EXPECT_NE(r.err.find("[!] Fatal memory allocation failure!\n"), std::string::npos) << r.err;
  // This status differs from the 1 that the other failures here end with.
  EXPECT_EQ(r.status, 255);
}

TEST(StartUp, AWorkingDirectoryTooLongForItsBufferIsSaidSo) {
  XmModule module = standard_show();
  // The base holds no module; it goes into the deep directory below, where the show is run.
  ShowDir base(nullptr);
  // Each round adds 29 characters until there are at least 140, safely above the 127 that the
  // message names. A base of 20 grows through 136 to 165. Every single name stays short; only the
  // whole path is long.
  std::string deep = base.path;
  while (deep.size() < 140) deep += "/a-rather-long-directory-name";
  std::filesystem::create_directories(deep + "/data");
  ASSERT_TRUE(xm_write_file(module, deep + "/velmora.xm"));
  // Built by hand because run_show takes its path from a ShowDir. With no show arguments the "--"
  // is left out.
  std::vector<std::string> args = {RUNNER, "--dir", deep};
  args.insert(args.end(), NO_DISPLAY.begin(), NO_DISPLAY.end());
  ChildResult r = run_child(args);
  // The over-long path must not stop start-up: loading goes on after the replacement text, and the
  // run ends only at the display.
  EXPECT_NE(r.out.find("Loading module\nworkdir: (longer than 127 characters)\nloading data\n"), std::string::npos)
      << r.out;
  EXPECT_EQ(r.status, 1);  // no display
}

}  // namespace
