// velmora-capture [options] [DIR]: runs the show in DIR on the virtual
// backends exactly as velmora would with its default driver (the console
// transcript goes to standard output unchanged), and writes what it showed
// and played: PNG frames at chosen ticks, a WAV file, an MP4, a log of the
// codes the show acted on and of the parts' first frames. Every run with the
// same inputs writes the same bytes (the MP4 depends on ffmpeg). Long runs
// show their progress on standard error when it is a terminal.
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "demo/backends.h"
#include "demo/frame_costs.h"
#include "demo/part_table.h"
#include "demo/sequencer.h"
#include "demo/startup.h"
#include "platform/fullscreen_virtual.h"
#include "platform/music_virtual.h"
#include "platform/virtual_clock.h"
#include "platform/window.h"
#include "platform/window_virtual.h"
#include "platform/xm_reader.h"
#include "services/fatal.h"
#include "tools/capture/video_pipe.h"
#include "tools/writers/atomic_file.h"
#include "tools/writers/png_io.h"

namespace {

constexpr int SCREEN_WIDTH = 640, SCREEN_HEIGHT = 480;
constexpr int EXIT_USAGE = 2;

const char* const USAGE =
    "usage: velmora-capture [options] [DIR]\n"
    "Runs the show in DIR (default: the current directory; it holds velmora.xm and data/)\n"
    "on the virtual backends and prints its console transcript.\n"
    "  --frames DIR    write the screen as DIR/frame-TTTTTT.png at the ticks below\n"
    "  --every N       every tick that is a multiple of N (N >= 1)\n"
    "  --at T1,T2,...  at these ticks (each >= 1)\n"
    "  --wav FILE      write the music (16-bit stereo, 44100 Hz)\n"
    "  --video FILE    write an MP4 of the screen with the music (through ffmpeg)\n"
    "  --until TICK    end the run at that tick, as Escape would\n"
    "  --stats         per part that ran, its frame cost on standard error\n"
    "  --log FILE      write the codes acted on and the parts' first frames, one a line:\n"
    "                  'tick T song S code 0xCC', 'tick T song S part D first frame' and\n"
    "                  '... last frame' (S: seconds of music played, D: the part's digit)\n";

struct Options {
  std::string show_dir = ".";
  std::string frames_dir, wav, video, log;
  long long every = 0;
  std::set<long long> at;
  long long until = 0;
  bool stats = false;
};

struct CaptureState {
  Options options;
  std::vector<uint32_t> screen = std::vector<uint32_t>(size_t(SCREEN_WIDTH) * SCREEN_HEIGHT);
  VideoPipe video;
  bool video_on = false;
  AtomicFile wav;  // the music goes to its temporary until the run ends well
  bool write_failed = false;
  FILE* log = nullptr;
  const DemoPart* last_part = nullptr;  // the part that ran last, at which tick and song time
  long long last_part_tick = -2;
  double last_part_song = 0;
  // Progress on a terminal: the show's expected length, the wall clock at the
  // start and at the last report.
  bool progress = false;
  long long show_ticks = 0;
  double wall_start = 0, wall_reported = 0;
};

CaptureState capture;

struct ShowExit {
  int code;
};

[[noreturn]] void usage_error(const std::string& what) {
  std::fprintf(stderr, "velmora-capture: %s\n%s", what.c_str(), USAGE);
  std::exit(EXIT_USAGE);
}

// A whole decimal number in [low, LLONG_MAX].
long long parse_number(const std::string& text, long long low, const char* option) {
  if (text.empty() || text.size() > 18 || !std::all_of(text.begin(), text.end(), [](unsigned char c) { return c >= '0' && c <= '9'; }))
    usage_error(std::string("bad number for ") + option + ": '" + text + "'");
  long long v = std::atoll(text.c_str());
  if (v < low) usage_error(std::string(option) + " must be at least " + std::to_string(low));
  return v;
}

std::string absolute(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  char cwd[PATH_MAX];
  if (!getcwd(cwd, sizeof cwd)) usage_error("cannot read the current directory");
  return std::string(cwd) + "/" + path;
}

Options parse(int argc, char** argv) {
  Options o;
  bool have_dir = false;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    std::string value;
    bool inline_value = false;
    if (a.rfind("--", 0) == 0 && a.find('=') != std::string::npos) {
      value = a.substr(a.find('=') + 1);
      a = a.substr(0, a.find('='));
      inline_value = true;
    }
    auto next = [&]() -> std::string {
      if (inline_value) return value;
      if (i + 1 >= argc) usage_error(a + " needs a value");
      return argv[++i];
    };
    if (a == "--help" || a == "-h") {
      std::fputs(USAGE, stdout);
      std::exit(0);
    } else if (a == "--frames") {
      o.frames_dir = next();
      if (o.frames_dir.empty()) usage_error("--frames needs a directory");
    } else if (a == "--every") {
      o.every = parse_number(next(), 1, "--every");
    } else if (a == "--at") {
      std::string list = next();
      size_t start = 0;
      for (;;) {
        size_t comma = list.find(',', start);
        o.at.insert(parse_number(list.substr(start, comma - start), 1, "--at"));
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
    } else if (a == "--wav") {
      o.wav = next();
    } else if (a == "--video") {
      o.video = next();
    } else if (a == "--until") {
      o.until = parse_number(next(), 1, "--until");
    } else if (a == "--log") {
      o.log = next();
      if (o.log.empty()) usage_error("--log needs a file");
    } else if (a == "--stats") {
      if (inline_value) usage_error("--stats takes no value");
      o.stats = true;
    } else if (!a.empty() && a[0] == '-') {
      usage_error("unknown option " + a);
    } else {
      if (have_dir) usage_error("more than one directory given");
      o.show_dir = a;
      have_dir = true;
    }
  }
  if (!o.frames_dir.empty() && !o.every && o.at.empty()) usage_error("--frames needs --every or --at");
  if (o.frames_dir.empty() && (o.every || !o.at.empty())) usage_error("--every and --at need --frames");
  if (!o.wav.empty() && o.wav == o.video) usage_error("--wav and --video name one file");
  if (!o.log.empty() && (o.log == o.wav || o.log == o.video)) usage_error("--log names the file of another option");
  struct stat st;
  if (stat(o.show_dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) usage_error("no such directory: " + o.show_dir);
  if (!o.frames_dir.empty()) {
    if (stat(o.frames_dir.c_str(), &st) != 0 && mkdir(o.frames_dir.c_str(), 0777) != 0)
      usage_error("cannot make the frames directory " + o.frames_dir);
    if (stat(o.frames_dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
      usage_error("not a directory: " + o.frames_dir);
  }
  o.frames_dir = absolute(o.frames_dir);
  o.wav = absolute(o.wav);
  o.video = absolute(o.video);
  o.log = absolute(o.log);
  return o;
}

void read_screen() {
  if (!vfullscreen_read_rgb(capture.screen.data(), SCREEN_WIDTH, SCREEN_HEIGHT))
    std::fill(capture.screen.begin(), capture.screen.end(), 0u);  // nothing on the display yet
}

double wall_seconds() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The show ends with its last sync code: the rows up to it at the module's
// starting speed and tempo give its length in ticks (0 when unknown).
long long expected_show_ticks(const std::string& module_path) {
  FILE* f = std::fopen(module_path.c_str(), "rb");
  if (!f) return 0;
  std::vector<uint8_t> bytes;
  uint8_t block[65536];
  size_t n;
  while ((n = std::fread(block, 1, sizeof block, f)) > 0) bytes.insert(bytes.end(), block, block + n);
  std::fclose(f);
  XmSyncTable table;
  char why[160];
  if (xm_read(bytes.data(), bytes.size(), &table, why, sizeof why) != XM_READ_OK || table.bpm <= 0) return 0;
  long long rows = 0, last = 0;
  for (int order = 0; order < table.song_length; order++)
    for (int row = 0; row < xm_rows_at(table, order); row++, rows++) {
      int count = 0;
      xm_codes_at(table, order, row, &count);
      if (count) last = rows;
    }
  double seconds = double(last) * table.tempo * 2.5 / table.bpm;
  return static_cast<long long>(seconds / 0.014);
}

// The line goes when the show reaches its expected end, before the
// transcript's last lines come.
void end_progress() {
  if (!capture.progress) return;
  capture.progress = false;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
}

// "velmora-capture: 42% of the show, 2712 frames a second, 0:07 left",
// rewritten in place about four times a second.
void report_progress(long long tick) {
  if (tick + 1 >= capture.show_ticks) return end_progress();
  double now = wall_seconds();
  if (tick <= 1) {  // loading is not part of the rate
    capture.wall_start = now;
    return;
  }
  // The first report comes at once, the others about four times a second.
  if (capture.wall_reported > 0 && now - capture.wall_reported < 0.25) return;
  capture.wall_reported = now;
  long long total = capture.show_ticks;
  double rate = double(tick) / std::max(now - capture.wall_start, 1e-6);
  int percent = total > 0 ? std::min(99, int(100 * tick / total)) : 0;
  long long left = rate > 0 ? static_cast<long long>(double(total - tick) / rate + 0.5) : 0;
  std::fprintf(stderr, "\rvelmora-capture: %3d%% of the show, %.0f frames a second, %lld:%02lld left\033[K", percent,
               rate, left / 60, left % 60);
  std::fflush(stderr);
}

// Every tick of the virtual clock: what the display shows at that moment.
void on_tick(void*) {
  long long tick = vclock_ticks();
  const Options& o = capture.options;
  if (capture.progress) report_progress(tick);
  bool frame = !o.frames_dir.empty() && ((o.every && tick % o.every == 0) || o.at.count(tick));
  if (!frame && !capture.video_on) return;
  read_screen();
  if (frame) {
    char name[64];
    std::snprintf(name, sizeof name, "/frame-%06lld.png", tick);
    if (!png_write_rgb(o.frames_dir + name, SCREEN_WIDTH, SCREEN_HEIGHT, capture.screen.data()) &&
        !capture.write_failed) {
      std::fprintf(stderr, "velmora-capture: cannot write %s%s\n", o.frames_dir.c_str(), name);
      capture.write_failed = true;
    }
  }
  if (capture.video_on && !video_frame(&capture.video, capture.screen.data(), capture.screen.size()) &&
      !capture.write_failed) {
    std::fprintf(stderr, "velmora-capture: %s\n", capture.video.error.c_str());
    capture.write_failed = true;
  }
}

void on_audio(const int16_t* frames, size_t count, void*) {
  if (capture.video_on) video_audio(&capture.video, frames, count);
}

double cpu_ms() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

double song_seconds() { return double(music_virtual_frames()) / 44100.0; }

int part_digit(const DemoPart* part) {
  for (int digit = 0; digit < PART_COUNT; digit++)
    if (part_table[digit] == part) return digit;
  return -1;
}

// The end of a run is known once the next one starts or the show ends.
void log_last_frame() {
  if (capture.last_part)
    std::fprintf(capture.log, "tick %lld song %.4f part %X last frame\n", capture.last_part_tick,
                 capture.last_part_song, part_digit(capture.last_part));
}

void part_begin(const DemoPart* part) {
  frame_costs_part_begin(part);
  // Every pass takes one tick: a run of a part starts when the previous pass
  // ran another part or none.
  long long tick = vclock_ticks();
  if (capture.log && (part != capture.last_part || tick > capture.last_part_tick + 1)) {
    log_last_frame();
    std::fprintf(capture.log, "tick %lld song %.4f part %X first frame\n", tick, song_seconds(), part_digit(part));
  }
  capture.last_part = part;
  capture.last_part_tick = tick;
  capture.last_part_song = song_seconds();
}

void part_end(const DemoPart* part) { frame_costs_part_end(part); }

void code_acted(uint32_t code) {
  if (capture.log)
    std::fprintf(capture.log, "tick %lld song %.4f code 0x%02X\n", (long long)vclock_ticks(), song_seconds(),
                 unsigned(code));
}

const ShowObserver SHOW_OBSERVER = {part_begin, part_end, frame_costs_wait_begin, frame_costs_wait_end,
                                     code_acted};

[[noreturn]] void leave_show(int code) { throw ShowExit{code}; }

}  // namespace

int main(int argc, char** argv) {
  capture.options = parse(argc, argv);
  const Options& o = capture.options;
  if (chdir(o.show_dir.c_str()) != 0) usage_error("cannot enter " + o.show_dir);

  if (!o.log.empty()) {
    capture.log = std::fopen(o.log.c_str(), "w");
    if (!capture.log) {
      std::fprintf(stderr, "velmora-capture: cannot write %s: %s\n", o.log.c_str(), std::strerror(errno));
      return 1;
    }
  }
  install_virtual_backends();
  if (!o.wav.empty()) {
    std::string error;
    if (!atomic_begin(&capture.wav, o.wav, &error)) {
      std::fprintf(stderr, "velmora-capture: %s\n", error.c_str());
      return 1;
    }
    // The music unit writes the file by name (a device or FIFO in place).
    std::fclose(capture.wav.stream);
    capture.wav.stream = nullptr;
    music_virtual_set_wav(capture.wav.temp.empty() ? capture.wav.target.c_str() : capture.wav.temp.c_str());
  }
  if (!o.video.empty()) {
    if (!video_open(&capture.video, o.video, SCREEN_WIDTH, SCREEN_HEIGHT)) {
      std::fprintf(stderr, "velmora-capture: cannot start ffmpeg\n");
      return 1;
    }
    capture.video_on = true;
    music_virtual_set_sink(on_audio, nullptr);
  }
  vclock_listen(on_tick, nullptr);
  if (o.until) vwindow_press_at(o.until, VK_ESCAPE);
  frame_costs_reset(cpu_ms);
  if (o.stats || capture.log) sequencer_observe(&SHOW_OBSERVER);
  // Frames and videos of the whole show take a while: say how far it is, but
  // only to a person watching a terminal.
  capture.progress = (!o.frames_dir.empty() || !o.video.empty()) && isatty(STDERR_FILENO);
  if (capture.progress) {
    capture.show_ticks = o.until ? o.until : expected_show_ticks("velmora.xm");
    capture.progress = capture.show_ticks > 1;
  }
  set_fatal_handler(leave_show);

  char name[] = "velmora";
  char* show_argv[] = {name, nullptr};
  int code = 0;
  try {
    code = demo_main(1, show_argv);
  } catch (const ShowExit& exit) {
    code = exit.code;
  }
  end_progress();
  std::fflush(stdout);
  set_fatal_handler(nullptr);
  sequencer_observe(nullptr);
  vclock_unlisten(on_tick, nullptr);
  if (capture.video_on) {
    capture.video_on = false;
    music_virtual_set_sink(nullptr, nullptr);
    if (!video_close(&capture.video)) {
      std::fprintf(stderr, "velmora-capture: the video failed: %s\n", capture.video.error.c_str());
      if (!code) code = 1;
    }
  }
  if (capture.log) log_last_frame();
  if (capture.log && std::fclose(capture.log) != 0 && !capture.write_failed) {
    std::fprintf(stderr, "velmora-capture: cannot write %s\n", o.log.c_str());
    capture.write_failed = true;
  }
  capture.log = nullptr;
  if (o.stats) frame_costs_print(stderr);
  if (capture.write_failed && !code) code = 1;
  if (!capture.wav.temp.empty()) {
    // A run that failed (the WAV's own failure included) keeps the old file.
    std::string error;
    if (!code) capture.wav.stream = std::fopen(capture.wav.temp.c_str(), "ab");
    if (!code && !capture.wav.stream) error = capture.wav.target + ": " + std::strerror(errno);
    if (code || !capture.wav.stream || !atomic_commit(&capture.wav, &error)) {
      if (!code) {
        std::fprintf(stderr, "velmora-capture: %s\n", error.c_str());
        code = 1;
      }
      atomic_abandon(&capture.wav);
    }
  }
  return code & 0xFF;
}
