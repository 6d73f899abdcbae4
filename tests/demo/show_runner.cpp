// The whole show on the virtual backends, one run per process, for the
// start-up and mini-show tests: runner options set up failures, recording
// parts and key presses, then everything after "--" goes to the show as its
// command line. Recording parts log their calls on standard error.
//
//   show_runner [--dir D] [--record] [--load-result D:V] [--frame-result D:N:V]
//               [--fail-music CALL:SUCCESSES] [--fail-timer WHAT] [--fail-window WHAT]
//               [--fail-fullscreen WHAT] [--no-32-bit-mode] [--setup-fails]
//               [--heap-limit BYTES] [--press TICK:KEY] [--tick-limit N]
//               [--dump TICK:FILE] -- show args
// --dump writes what the display shows at that tick: 640 x 480 words, bytes
// red, green, blue, 0.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "demo/backends.h"
#include "demo/part_table.h"
#include "demo/startup.h"
#include "display/dx7_driver.h"
#include "display/gdi_driver.h"
#include "platform/fullscreen_virtual.h"
#include "platform/music_virtual.h"
#include "platform/timer_virtual.h"
#include "platform/virtual_clock.h"
#include "platform/window_virtual.h"
#include "services/alloc.h"

namespace {

// Runs demo_main once on the virtual backends, with failures, key presses and part results chosen
// on the command line. main reads the runner's options up to "--", stores part results in the
// global runner state and hands other settings to the virtual devices, then passes the remaining
// arguments to the show. With --record, the part table is replaced by templated recorders that log
// to standard error and take their return values from runner. A clock listener, on_tick, writes
// the screen dump and stops a show that runs too long.
struct RunnerState {
  int load_result[PART_COUNT];
  // frame number (1-based) at which frame returns frame_value, 0 = never
  int frame_at[PART_COUNT];
  int frame_value[PART_COUNT];
  int frames[PART_COUNT];
  int64_t tick_limit;
  int64_t dump_tick;
  std::string dump_file;
};

RunnerState runner;

// Exit code 98 marks a runner error, apart from 97 for the tick limit and from the codes demo_main
// returns.
[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "show_runner: %s\n", what);
  std::exit(98);
}

template <int Digit>
int rec_load(DemoContext*) {
  std::fprintf(stderr, "load %X\n", Digit);
  return runner.load_result[Digit];
}
template <int Digit>
int rec_start(DemoContext*) {
  std::fprintf(stderr, "start %X\n", Digit);
  return 0;
}
template <int Digit>
int rec_event(DemoContext*, int cue) {
  std::fprintf(stderr, "event %X %d\n", Digit, cue);
  return 0;
}
// Logs nothing, so a pass of a current part adds one line to the log, the one from its frame.
template <int Digit>
int rec_update(DemoContext*) {
  return 0;
}
// The wait comes first, so the logged tick is the one after it. The counter is raised before the
// comparison: with "C:2:0" part C returns 1 from its first frame and 0 from its second.
template <int Digit>
int rec_frame(DemoContext* context) {
  context->wait_frame();
  int n = ++runner.frames[Digit];
  std::fprintf(stderr, "frame %X %d tick %lld\n", Digit, n, static_cast<long long>(vclock_ticks()));
  if (runner.frame_at[Digit] && n == runner.frame_at[Digit]) return runner.frame_value[Digit];
  return 1;
}
template <int Digit>
int rec_unload(DemoContext*) {
  std::fprintf(stderr, "unload %X\n", Digit);
  return 0;
}

DemoPart recorders[PART_COUNT];

// The name must be read from the old table entry before the last line replaces that entry with the
// recorder.
template <int Digit>
void make_recorder() {
  recorders[Digit] = {part_table[Digit]->name, rec_load<Digit>,  rec_start<Digit>, rec_event<Digit>,
                      rec_frame<Digit>,        rec_unload<Digit>, rec_update<Digit>};
  part_table[Digit] = &recorders[Digit];
}

template <int... Digits>
void make_recorders(std::integer_sequence<int, Digits...>) {
  (make_recorder<Digits>(), ...);
}

// Drivers whose setup fails, for the setup failure path.
OutputDriver failing_gdi, failing_dx7;
int setup_fails() { return 0; }

void on_tick(void*) {
  // Compares for equality, so the file is written at that one tick; a dump tick of 0 means no
  // dump. The file holds 640 * 480 * 4 = 1228800 bytes.
  if (runner.dump_tick && vclock_ticks() == runner.dump_tick) {
    std::vector<uint32_t> screen(640 * 480);
    FILE* f = std::fopen(runner.dump_file.c_str(), "wb");
    if (!f || !vfullscreen_read_rgb(screen.data(), 640, 480) ||
        std::fwrite(screen.data(), 4, screen.size(), f) != screen.size())
      fail("cannot dump the screen");
    std::fclose(f);
  }
  // The limit itself is still allowed: with 2000 the process leaves at tick 2001. _Exit does not
  // flush stdio buffers, so standard output is flushed by hand first, or the show's text so far
  // could be lost.
  if (runner.tick_limit && vclock_ticks() > runner.tick_limit) {
    std::fflush(stdout);
    std::fprintf(stderr, "show_runner: tick limit reached\n");
    std::_Exit(97);
  }
}

// strtol stops at the first character that is no hex digit, so callers can pass a whole option
// value: "C:2:0" gives 12.
int digit_of(const char* text) {
  int d = int(std::strtol(text, nullptr, 16));
  if (d < 0 || d >= PART_COUNT) fail("bad digit");
  return d;
}

// The index found is cast straight to MusicCall, so the names must stay in the order of that enum.
MusicCall music_call(const std::string& name) {
  static const char* names[] = {"none", "init", "load", "play", "callback", "poll", "stop", "free", "close"};
  for (int i = 0; i < 9; i++)
    if (name == names[i]) return MusicCall(i);
  fail("bad music call");
}

// names and flags are parallel arrays and count must not exceed either. An unknown name ends the
// process, so a mistyped failure cannot pass as a run without failures.
int flag_of(const std::string& name, const char* const* names, const int* flags, int count) {
  for (int i = 0; i < count; i++)
    if (name == names[i]) return flags[i];
  fail("bad failure name");
}

}  // namespace

int main(int argc, char** argv) {
  // Comes before option parsing, because several options configure the virtual devices while they
  // are being read.
  install_virtual_backends();
  for (int d = 0; d < PART_COUNT; d++) runner.load_result[d] = 1;
  runner.tick_limit = 100000;
  std::vector<char*> show_args = {const_cast<char*>("velmora")};
  int timer_failures = 0, window_failures = 0, fullscreen_failures = 0;
  bool record = false;
  std::vector<std::pair<int, int>> load_results;
  std::vector<std::vector<int>> frame_results;
  int i = 1;
  for (; i < argc; i++) {
    std::string a = argv[i];
    // Moves the shared index on to the value, so the loop's own increment then goes to the next
    // option.
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) fail("missing value");
      return argv[++i];
    };
    if (a == "--") {
      i++;
      break;
    } else if (a == "--dir") {
      if (chdir(next().c_str()) != 0) fail("cannot enter the directory");
    } else if (a == "--record") {
      record = true;
    } else if (a == "--load-result") {
      std::string v = next();
      load_results.push_back({digit_of(v.c_str()), std::atoi(v.c_str() + v.find(':') + 1)});
    } else if (a == "--frame-result") {
      std::string v = next();
      size_t c1 = v.find(':'), c2 = v.find(':', c1 + 1);
      if (c1 == std::string::npos || c2 == std::string::npos) fail("bad --frame-result");
      frame_results.push_back({digit_of(v.c_str()), std::atoi(v.c_str() + c1 + 1), std::atoi(v.c_str() + c2 + 1)});
    } else if (a == "--fail-music") {
      std::string v = next();
      size_t c = v.find(':');
      // Without a colon the count is 0, so "load" asks for failure with no success before it,
      // while "poll:5" allows five.
      music_virtual_fail(music_call(v.substr(0, c)), c == std::string::npos ? 0 : std::atoi(v.c_str() + c + 1));
    } else if (a == "--fail-timer") {
      static const char* names[] = {"systime", "devcaps", "setevent"};
      static const int flags[] = {VTIMER_FAIL_SYSTEM_TIME, VTIMER_FAIL_DEV_CAPS, VTIMER_FAIL_SET_EVENT};
      // Flags are or-ed together, so the option may be repeated to set several failures in one
      // run.
      timer_failures |= flag_of(next(), names, flags, 3);
    } else if (a == "--fail-window") {
      static const char* names[] = {"register", "create", "surface", "dib"};
      static const int flags[] = {VWINDOW_FAIL_REGISTER, VWINDOW_FAIL_CREATE, VWINDOW_FAIL_SURFACE, VWINDOW_FAIL_DIB};
      window_failures |= flag_of(next(), names, flags, 4);
    } else if (a == "--fail-fullscreen") {
      static const char* names[] = {"load", "entry", "create", "cooperative", "mode", "surface", "format", "lock"};
      static const int flags[] = {VFS_FAIL_LOAD,    VFS_FAIL_ENTRY,   VFS_FAIL_CREATE,       VFS_FAIL_COOPERATIVE,
                                  VFS_FAIL_SET_MODE, VFS_FAIL_SURFACE, VFS_FAIL_PIXEL_FORMAT, VFS_FAIL_LOCK};
      fullscreen_failures |= flag_of(next(), names, flags, 8);
    } else if (a == "--no-32-bit-mode") {
      // Leaves a single 640 x 480 mode of 16 bits, with red in the top 5 bits, green in the middle
      // 6 and blue in the low 5.
      FsDisplayMode mode = {640, 480, {32, PIXEL_FORMAT_RGB, 16, 0xF800, 0x7E0, 0x1F, 0}};
      vfullscreen_set_modes(&mode, 1);
    } else if (a == "--setup-fails") {
      // Copies keep everything of the real drivers but setup. They live at namespace scope because
      // their addresses are handed on and must stay valid during the show.
      failing_gdi = gdi_driver;
      failing_dx7 = dx7_driver;
      failing_gdi.setup = setup_fails;
      failing_dx7.setup = setup_fails;
      demo_set_drivers(&failing_gdi, &failing_dx7);
    } else if (a == "--heap-limit") {
      heap_set_limit(size_t(std::atoll(next().c_str())));
    } else if (a == "--press") {
      std::string v = next();
      size_t c = v.find(':');
      if (c == std::string::npos) fail("bad --press");
      // Both numbers are decimal: "20:32" presses key 32, the space, at tick 20.
      vwindow_press_at(std::atoll(v.c_str()), std::atoi(v.c_str() + c + 1));
    } else if (a == "--dump") {
      std::string v = next();
      size_t c = v.find(':');
      if (c == std::string::npos) fail("bad --dump");
      runner.dump_tick = std::atoll(v.c_str());
      // Only the first colon separates, so the file name may itself contain colons.
      runner.dump_file = v.substr(c + 1);
    } else if (a == "--tick-limit") {
      runner.tick_limit = std::atoll(next().c_str());
    } else {
      fail(("unknown runner option " + a).c_str());
    }
  }
  for (; i < argc; i++) show_args.push_back(argv[i]);
  // Ends the list as argv must end, with a null pointer; the count passed to demo_main leaves it
  // out.
  show_args.push_back(nullptr);

  if (record) make_recorders(std::make_integer_sequence<int, PART_COUNT>());
  // These values are read by the recorders alone, so without --record they change nothing. For a
  // digit given twice, the later option wins.
  for (auto& [digit, value] : load_results) runner.load_result[digit] = value;
  for (auto& f : frame_results) {
    runner.frame_at[f[0]] = f[1];
    runner.frame_value[f[0]] = f[2];
  }
  vtimer_set_failures(timer_failures);
  vwindow_set_failures(window_failures);
  vfullscreen_set_failures(fullscreen_failures);
  vclock_listen(on_tick, nullptr);
  int code = demo_main(int(show_args.size()) - 1, show_args.data());
  std::fflush(stdout);
  return code;
}
