// The real program in a real window: velmora plays a module under Xvfb, once
// in a window (-gdi) and once with the default full-screen driver. A
// screenshot of the X screen (xwd) must show a picture, Escape (held, as a
// person holds it) must end the show, and the transcript must be whole with
// its statistics and exit code 0. Ctrl-C, SIGTERM and the window system's
// close request end it the same way. Skips when Xvfb, xwd or xdotool are
// missing. Without any display both drivers refuse to open, with their own
// message and exit code 1.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <signal.h>
#include <sys/wait.h>

#include <regex>
#include <set>

#include "tests/demo/child_process.h"
#include "tests/demo/show_fixtures.h"

namespace {

const std::string VELMORA = VELMORA_PATH;

bool have(const char* program) {
  std::string command = std::string("command -v ") + program + " >/dev/null 2>&1";
  return system(command.c_str()) == 0;
}

// A child whose standard output we read while it runs.
struct LiveChild {
  pid_t pid = -1;
  int out = -1, err = -1;
  std::string out_text, err_text;

  bool start(const std::vector<std::string>& args, const std::string& cwd, const std::vector<std::string>& env) {
    return spawn_child(args, cwd, env, &pid, &out, &err) == 0;
  }

  // Reads what is there for up to ms milliseconds.
  void read_for(int ms) {
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
      pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
      if (poll(fds, 2, 50) > 0) {
        for (int k = 0; k < 2; k++) {
          if (fds[k].fd < 0 || !(fds[k].revents & (POLLIN | POLLHUP))) continue;
          char chunk[4096];
          ssize_t n = read(fds[k].fd, chunk, sizeof chunk);
          if (n > 0) (k == 0 ? out_text : err_text).append(chunk, size_t(n));
        }
      }
      timespec now;
      clock_gettime(CLOCK_MONOTONIC, &now);
      if ((now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000 >= ms) return;
    }
  }

  bool wait_for_output(const std::string& text, int seconds) {
    for (int i = 0; i < seconds * 10; i++) {
      if (out_text.find(text) != std::string::npos) return true;
      read_for(100);
    }
    return out_text.find(text) != std::string::npos;
  }

  // The exit status once the child has ended, or -1 after the time limit.
  int wait_exit(int seconds) {
    for (int i = 0; i < seconds * 10; i++) {
      int status = 0;
      pid_t done = waitpid(pid, &status, WNOHANG);
      if (done == pid) {
        read_for(100);
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      read_for(100);
    }
    return -1;
  }

  ~LiveChild() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (out >= 0) close(out);
    if (err >= 0) close(err);
  }
};

// An X server of our own on a display number it picks itself.
struct Xvfb {
  pid_t pid = -1;
  std::string display;
  bool start() {
    int fds[2];
    if (pipe(fds) != 0) return false;
    pid = fork();
    if (pid == 0) {
      close(fds[0]);
      if (fds[1] != 3) {
        dup2(fds[1], 3);
        close(fds[1]);
      }
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    pollfd p = {fds[0], POLLIN, 0};
    for (int i = 0; i < 100 && number.find('\n') == std::string::npos; i++) {
      if (poll(&p, 1, 100) > 0) {
        char c[16];
        ssize_t n = read(fds[0], c, sizeof c);
        if (n <= 0) break;
        number.append(c, size_t(n));
      }
    }
    close(fds[0]);
    while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) number.pop_back();
    if (number.empty()) return false;
    display = ":" + number;
    return true;
  }
  ~Xvfb() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
};

uint32_t be32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

struct Screenshot {
  int width = 0, height = 0;
  std::vector<uint32_t> rgb;  // 0xRRGGBB
  std::string error;
};

// An XWD file of a 24/32-bit TrueColor screen, every length checked.
Screenshot read_xwd(const std::vector<uint8_t>& b) {
  Screenshot s;
  if (b.size() < 100) return s.error = "short header", s;
  uint32_t header_size = be32(b, 0), version = be32(b, 4), format = be32(b, 8);
  uint32_t width = be32(b, 16), height = be32(b, 20), byte_order = be32(b, 28);
  uint32_t bits = be32(b, 44), line = be32(b, 48);
  uint32_t masks[3] = {be32(b, 56), be32(b, 60), be32(b, 64)};
  uint32_t ncolors = be32(b, 76);
  if (version != 7 || format != 2 || (bits != 24 && bits != 32)) return s.error = "not a true-colour ZPixmap", s;
  if (width == 0 || height == 0 || width > 8192 || height > 8192) return s.error = "bad size", s;
  // Depth-24 screens keep 4 bytes a pixel though they may say 24 bits.
  uint32_t bytes = line >= width * 4 ? 4 : 3;
  if (line < width * bytes) return s.error = "bad line length", s;
  uint64_t data = uint64_t(header_size) + uint64_t(ncolors) * 12;
  if (data + uint64_t(line) * height > b.size()) return s.error = "truncated", s;
  s.width = int(width);
  s.height = int(height);
  s.rgb.resize(size_t(width) * height);
  for (uint32_t y = 0; y < height; y++)
    for (uint32_t x = 0; x < width; x++) {
      size_t at = size_t(data) + size_t(y) * line + size_t(x) * bytes;
      uint32_t v = 0;
      for (uint32_t k = 0; k < bytes; k++) v |= uint32_t(b[at + k]) << (byte_order ? 8 * (bytes - 1 - k) : 8 * k);
      uint32_t out = 0;
      for (int c = 0; c < 3; c++) {
        if (!masks[c]) continue;
        int shift = __builtin_ctz(masks[c]);
        uint32_t channel = (v & masks[c]) >> shift;
        out |= (channel & 0xFF) << (16 - 8 * c);
      }
      s.rgb[size_t(y) * width + x] = out;
    }
  return s;
}

// The top-level window with this title, searched from the root down.
Window find_window(Display* display, Window from, const char* title) {
  char* name = nullptr;
  if (XFetchName(display, from, &name) && name) {
    bool found = std::strcmp(name, title) == 0;
    XFree(name);
    if (found) return from;
  }
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, from, &root, &parent, &children, &count)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < count && !found; i++) found = find_window(display, children[i], title);
  if (children) XFree(children);
  return found;
}

// What a window manager sends when the user clicks the close box: a
// WM_DELETE_WINDOW message to the window. false when there is no such window.
bool request_close(const std::string& display_name, const char* title) {
  Display* display = XOpenDisplay(display_name.c_str());
  if (!display) return false;
  Window window = find_window(display, DefaultRootWindow(display), title);
  if (window) {
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
  }
  XCloseDisplay(display);
  return window != 0;
}

struct WindowRun {
  std::string out;
  std::string err;
  int status;
  Screenshot shot;
};

WindowRun play_in_x(const Xvfb& x, const std::string& dir, const std::vector<std::string>& args, int watch_ms) {
  WindowRun run{"", "", -1, {}};
  std::vector<std::string> argv = {VELMORA};
  argv.insert(argv.end(), args.begin(), args.end());
  LiveChild velmora;
  std::vector<std::string> env = {"DISPLAY=" + x.display, "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy"};
  if (!velmora.start(argv, dir, env)) return run;
  if (!velmora.wait_for_output("Running demo\n", 60)) {
    run.out = velmora.out_text + velmora.err_text;
    return run;
  }
  velmora.read_for(watch_ms);  // let some frames reach the screen
  std::string shot_path = dir + "/screen.xwd";
  ChildResult xwd = run_child({"/bin/sh", "-c", "exec xwd -root -silent -display " + x.display + " > " + shot_path});
  run.shot = read_xwd(read_file(shot_path));
  std::remove(shot_path.c_str());
  // Escape held for a moment, as a person presses it: the full-screen driver
  // ends the show only while it sees the key down.
  std::string d = "DISPLAY=" + x.display;
  run_child({"/usr/bin/env", d, "xdotool", "mousemove", "512", "384"});
  run_child({"/usr/bin/env", d, "xdotool", "keydown", "Escape"});
  // A whole second, so that a loaded machine (sanitizers, parallel tests)
  // still reads the keyboard while the key is down.
  velmora.read_for(1000);
  run_child({"/usr/bin/env", d, "xdotool", "keyup", "Escape"});
  run.status = velmora.wait_exit(60);
  run.out = velmora.out_text;
  run.err = velmora.err_text;
  return run;
}

// min_lit: the share of the screen that must be lit, in thousandths.
void check_run(const WindowRun& run, const std::string& dir, const std::vector<std::string>& args, size_t min_lit) {
  ASSERT_TRUE(run.shot.error.empty()) << run.shot.error << "\n" << run.out;
  ASSERT_GT(run.shot.width, 0) << run.out;
  size_t lit = 0;
  std::set<uint32_t> colours;
  for (uint32_t p : run.shot.rgb) {
    if (p) lit++;
    if (colours.size() < 64) colours.insert(p);
  }
  // A picture, not a blank screen: much of it lit, in more than one colour.
  EXPECT_GT(lit, run.shot.rgb.size() * min_lit / 1000) << "lit pixels " << lit;
  EXPECT_GE(colours.size(), 2u);
  std::string head = BANNER;
  for (size_t i = 0; i < args.size(); i++) head += std::to_string(i + 1) + ", " + args[i] + "\n";
  head += start_up_text(dir) + RUNNING_TEXT + "Closing MIDAS\n";
  EXPECT_EQ(run.out.substr(0, head.size()), head);
  std::regex statistics(
      "Partcontrol\\.: [01]\nCount\\.\\.\\.\\.\\.\\.\\.: [0-9]+\nSynchrocount: [0-9]+\nSignal\\.\\.\\.\\.\\.\\.: 0\n"
      "Framec\\.\\.\\.\\.\\.\\.: ([0-9]+)\\.000000\nFramecount\\.\\.: ([0-9]+)\n"
      "Mem used [0-9]+ kb in [0-9]+ blocks\nMem leak [0-9]+ kb in [0-9]+ blocks\nStart at: 0\n"
      "Velmora by Ulvan, released at Saltmarsh Party 1999\\.\n$");
  std::smatch m;
  std::string tail = run.out.size() >= head.size() ? run.out.substr(head.size()) : "";
  ASSERT_TRUE(std::regex_match(tail, m, statistics)) << run.out;
  EXPECT_EQ(m[1], m[2]);
  EXPECT_GT(std::stol(m[2]), 50);  // at least the second and a half we watched
  EXPECT_EQ(run.status, 0) << run.err;
}

struct RealWindow : ::testing::Test {
  Xvfb x;
  void SetUp() override {
    if (!have("Xvfb") || !have("xwd") || !have("xdotool"))
      GTEST_SKIP() << "Xvfb, xwd (x11-apps) and xdotool are needed";
    ASSERT_TRUE(x.start()) << "Xvfb did not start";
  }
};

TEST_F(RealWindow, PlaysAModuleInAWindowAndFullScreen) {
  // The module loops: intro started and current, and again every pass.
  XmModule module = show_module({{0, {0x00}}, {1, {0x01}}});
  ShowDir dir(&module, GENERATED_SHOW);
  for (std::vector<std::string> args : {std::vector<std::string>{"-gdi"}, std::vector<std::string>{}}) {
    SCOPED_TRACE(args.empty() ? "full screen" : "window");
    WindowRun run = play_in_x(x, dir.path, args, 1500);
    check_run(run, dir.path, args, 200);
  }
}

enum StopBy { STOP_SIGINT, STOP_SIGTERM, STOP_CLOSE_REQUEST };

TEST_F(RealWindow, CtrlCSigtermAndTheCloseRequestEndTheShowAsEscapeDoes) {
  XmModule module = show_module({{0, {0x00}}, {1, {0x01}}});
  ShowDir dir(&module, GENERATED_SHOW);
  struct Case {
    const char* label;
    std::vector<std::string> args;
    StopBy by;
  } cases[] = {
      {"window, Ctrl-C", {"-gdi"}, STOP_SIGINT},
      {"window, SIGTERM", {"-gdi"}, STOP_SIGTERM},
      {"window, close box", {"-gdi"}, STOP_CLOSE_REQUEST},
      {"full screen, Ctrl-C", {}, STOP_SIGINT},
      {"full screen, SIGTERM", {}, STOP_SIGTERM},
      {"full screen, close request", {}, STOP_CLOSE_REQUEST},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> argv = {VELMORA};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    LiveChild velmora;
    std::vector<std::string> env = {"DISPLAY=" + x.display, "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy"};
    ASSERT_TRUE(velmora.start(argv, dir.path, env));
    ASSERT_TRUE(velmora.wait_for_output("Running demo\n", 60)) << velmora.out_text << velmora.err_text;
    velmora.read_for(500);
    if (c.by == STOP_CLOSE_REQUEST)
      ASSERT_TRUE(request_close(x.display, "Vorka")) << "no window titled Vorka";
    else
      kill(velmora.pid, c.by == STOP_SIGINT ? SIGINT : SIGTERM);
    int status = velmora.wait_exit(30);
    std::string head = BANNER;
    for (size_t i = 0; i < c.args.size(); i++) head += std::to_string(i + 1) + ", " + c.args[i] + "\n";
    head += start_up_text(dir.path) + RUNNING_TEXT + "Closing MIDAS\n";
    EXPECT_EQ(velmora.out_text.substr(0, head.size()), head);
    EXPECT_NE(velmora.out_text.find("\nFramecount..: "), std::string::npos) << velmora.out_text;
    EXPECT_NE(velmora.out_text.find("Velmora by Ulvan, released at Saltmarsh Party 1999.\n"), std::string::npos);
    EXPECT_EQ(status, 0) << velmora.err_text;
  }
}

TEST_F(RealWindow, PlaysTheGeneratedShow) {
  if (GENERATED_SHOW.empty() || !std::filesystem::exists(GENERATED_SHOW + "/velmora.xm"))
    GTEST_SKIP() << "the content builder has not made the show (" << GENERATED_SHOW << ")";
  std::string dir = std::filesystem::canonical(GENERATED_SHOW).string();
  // The show's own opening: give it a few seconds, and ask only for a picture.
  WindowRun run = play_in_x(x, dir, {}, 4000);
  check_run(run, dir, {}, 10);
}

// No X11, no Wayland, no named video driver: a user over ssh. SDL would
// offer its offscreen driver, a screen nobody sees; both drivers refuse it.
TEST(NoDisplay, BothDriversEndStartUpWithTheirMessage) {
  if (GENERATED_SHOW.empty() || !std::filesystem::exists(GENERATED_SHOW + "/velmora.xm"))
    GTEST_SKIP() << "the content builder has not made the show (" << GENERATED_SHOW << ")";
  if (std::filesystem::exists("/dev/dri/card0"))
    GTEST_SKIP() << "this machine has a KMS console, a screen of its own";
  std::string dir = std::filesystem::canonical(GENERATED_SHOW).string();
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{}, "[!] Error: Unable to initilize dx7 driver driver.([DX7] ddraw.dll missing)\n"},
      {{"-gdi"}, "[!] Error: Unable to initilize win32gdi driver.([Win32gdi] Failed opening window)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<std::string> argv = {VELMORA};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    ChildResult r = run_child(argv, dir, {}, 60, {}, {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"});
    std::string expected = BANNER;
    for (size_t i = 0; i < c.args.size(); i++) expected += std::to_string(i + 1) + ", " + c.args[i] + "\n";
    expected += start_up_text(dir) + c.message;
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.status, 1) << r.err;
  }
}

}  // namespace
