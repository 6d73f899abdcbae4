// velmora-list-syncs [--plot FILE.png] FILE.xm: prints every sync code
// (effect W) of a module in playing-table order, one line each:
// "order 3 row 16 time 41.280 code 0x31". The time is libopenmpt's for that
// position, in seconds from the start. With --plot it also draws the
// timeline: the module's waveform over time with the parts as coloured spans
// and every code marked and labelled (rendered here with libopenmpt, drawn by
// tools/syncs/plot_timeline.py with matplotlib).
// Exit codes: 0 listed (and drawn), 1 the file cannot be read or is not a
// module we read, or the picture could not be drawn, 2 bad arguments.
#include <fcntl.h>
#include <libopenmpt/libopenmpt.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/xm_reader.h"

namespace {

constexpr int RATE = 44100;
constexpr int ENVELOPE_FRAMES = 441;  // one point of the waveform every 10 ms

struct Code {
  double seconds;
  int code;
};

// The module played once from the start: per 10 ms, the lowest and highest
// sample of the two channels' mean.
bool write_plot_data(openmpt_module* decoder, const XmSyncTable& table, const std::vector<Code>& codes,
                     const std::string& path) {
  FILE* out = std::fopen(path.c_str(), "w");
  if (!out) return false;
  std::fprintf(out, "tempo %d %d\n", table.tempo, table.bpm);
  for (const Code& c : codes) std::fprintf(out, "code %.3f 0x%02X\n", c.seconds, c.code);
  openmpt_module_set_repeat_count(decoder, 0);
  openmpt_module_set_position_seconds(decoder, 0.0);
  std::vector<float> left(ENVELOPE_FRAMES), right(ENVELOPE_FRAMES);
  long long done = 0;
  for (;;) {
    size_t got = openmpt_module_read_float_stereo(decoder, RATE, ENVELOPE_FRAMES, left.data(), right.data());
    if (got == 0) break;
    float low = 0, high = 0;
    for (size_t i = 0; i < got; i++) {
      float m = 0.5f * (left[i] + right[i]);
      low = std::min(low, m);
      high = std::max(high, m);
    }
    std::fprintf(out, "wave %.3f %.4f %.4f\n", double(done) / RATE, low, high);
    done += static_cast<long long>(got);
  }
  return std::fclose(out) == 0;
}

// Runs the drawing script; true when it drew the picture.
bool draw(const std::string& data, const char* png) {
  pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    execl(VELMORA_PYTHON, VELMORA_PYTHON, VELMORA_PLOT_SCRIPT, data.c_str(), png, static_cast<char*>(nullptr));
    std::fprintf(stderr, "velmora-list-syncs: cannot run %s: %s\n", VELMORA_PYTHON, std::strerror(errno));
    _exit(127);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0)
    if (errno != EINTR) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const char* plot = nullptr;
  const char* path = nullptr;
  bool bad = false;
  for (int i = 1; i < argc; i++) {
    if (std::strcmp(argv[i], "--plot") == 0 && i + 1 < argc && !plot && argv[i + 1][0]) {
      plot = argv[++i];
    } else if (!path && argv[i][0] && argv[i][0] != '-') {
      path = argv[i];
    } else {
      bad = true;
    }
  }
  if (bad || !path) {
    std::fprintf(stderr, "usage: velmora-list-syncs [--plot FILE.png] FILE.xm\n");
    return 2;
  }
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    std::fprintf(stderr, "velmora-list-syncs: cannot read %s: it is a directory\n", path);
    return 1;
  }
  // Opened without blocking and checked first: a FIFO would block for ever.
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  struct stat info;
  FILE* file = nullptr;
  if (fd >= 0 && fstat(fd, &info) == 0 && (!S_ISREG(info.st_mode) || info.st_size > XM_MAX_FILE_BYTES)) {
    close(fd);
    if (!S_ISREG(info.st_mode))
      std::fprintf(stderr, "velmora-list-syncs: cannot read %s: it is not a regular file\n", path);
    else
      std::fprintf(stderr, "velmora-list-syncs: cannot read %s: it is %lld bytes long, more than the %lld a module may have\n",
                   path, (long long)info.st_size, XM_MAX_FILE_BYTES);
    return 1;
  }
  if (fd >= 0 && fcntl(fd, F_SETFL, O_RDONLY) == 0) file = fdopen(fd, "rb");
  if (!file) {
    std::fprintf(stderr, "velmora-list-syncs: cannot read %s: %s\n", path, std::strerror(errno));
    if (fd >= 0) close(fd);
    return 1;
  }
  std::vector<uint8_t> bytes;
  uint8_t block[65536];
  size_t n;
  while ((n = std::fread(block, 1, sizeof block, file)) > 0) bytes.insert(bytes.end(), block, block + n);
  bool read_failed = std::ferror(file);
  std::fclose(file);
  if (read_failed) {
    std::fprintf(stderr, "velmora-list-syncs: cannot read %s: read error\n", path);
    return 1;
  }

  XmSyncTable table;
  char why[160];
  switch (xm_read(bytes.data(), bytes.size(), &table, why, sizeof why)) {
    case XM_READ_OK:
      break;
    case XM_READ_NOT_XM:
      std::fprintf(stderr, "velmora-list-syncs: %s is not a module: %s\n", path, why);
      return 1;
    case XM_READ_UNSUPPORTED:
      std::fprintf(stderr, "velmora-list-syncs: %s is not a module we read: %s\n", path, why);
      return 1;
    case XM_READ_DAMAGED:
      std::fprintf(stderr, "velmora-list-syncs: %s is a damaged module: %s\n", path, why);
      return 1;
  }

  openmpt_module* decoder = openmpt_module_create_from_memory2(
      bytes.data(), bytes.size(), openmpt_log_func_silent, nullptr, openmpt_error_func_store,
      nullptr, nullptr, nullptr, nullptr);
  if (!decoder) {
    std::fprintf(stderr, "velmora-list-syncs: %s: the decoder refused the module\n", path);
    return 1;
  }
  std::vector<Code> listed;
  for (int order = 0; order < table.song_length; order++) {
    for (int row = 0; row < xm_rows_at(table, order); row++) {
      int count = 0;
      const uint8_t* codes = xm_codes_at(table, order, row, &count);
      if (count == 0) continue;
      double seconds = openmpt_module_set_position_order_row(decoder, order, row);
      for (int i = 0; i < count; i++) {
        std::printf("order %d row %d time %.3f code 0x%02X\n", order, row, seconds, codes[i]);
        listed.push_back({seconds, codes[i]});
      }
    }
  }
  int result = std::fflush(stdout) == 0 ? 0 : 1;
  if (plot && result == 0) {
    char dir[] = "/tmp/velmora-plot-XXXXXX";
    if (!mkdtemp(dir)) {
      std::fprintf(stderr, "velmora-list-syncs: cannot make a scratch folder: %s\n", std::strerror(errno));
      result = 1;
    } else {
      std::string data = std::string(dir) + "/timeline.txt";
      if (!write_plot_data(decoder, table, listed, data)) {
        std::fprintf(stderr, "velmora-list-syncs: cannot write %s\n", data.c_str());
        result = 1;
      } else if (!draw(data, plot)) {
        std::fprintf(stderr, "velmora-list-syncs: the timeline could not be drawn to %s\n", plot);
        result = 1;
      }
      std::filesystem::remove_all(dir, ec);
    }
  }
  openmpt_module_destroy(decoder);
  return result;
}
