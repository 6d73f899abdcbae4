// velmora-goldens CAPTURE SHOW_DIR GOLDEN_DIR: plays the show in SHOW_DIR once
// with the capture tool, takes the frame of every golden moment and writes it
// to GOLDEN_DIR/NAME.png in the smallest PNG libpng makes; PNGs there that no
// moment names any more are removed. Run it after a change that is meant to
// change the picture, through the build:
//   cmake --build --preset default --target update_goldens
#include <stdlib.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/demo/child_process.h"
#include "tests/show/golden.h"
#include "tools/writers/png_io.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: velmora-goldens CAPTURE SHOW_DIR GOLDEN_DIR\n");
    return 2;
  }
  const std::string capture = argv[1], show_dir = argv[2], golden_dir = argv[3];
  const std::vector<GoldenMoment>& moments = golden_moments();
  std::string ticks;
  for (const GoldenMoment& m : moments) {
    const long tick = golden_tick(m);
    if (tick < 1) {
      std::fprintf(stderr, "velmora-goldens: %s follows cue 0x%02X #%d, which the timeline does not have\n", m.name,
                   m.code, m.occurrence);
      return 1;
    }
    if (!ticks.empty()) ticks += ',';
    ticks += std::to_string(tick);
  }
  char name[] = "/tmp/velmora-goldens-XXXXXX";
  if (!mkdtemp(name)) {
    std::perror("velmora-goldens: mkdtemp");
    return 1;
  }
  const std::string frames = name;
  std::printf("velmora-goldens: playing the show in %s\n", show_dir.c_str());
  std::fflush(stdout);
  const ChildResult run = run_child({capture, "--frames", frames, "--at", ticks, show_dir}, "", {}, 3600);
  if (run.timed_out || run.status != 0) {
    std::fprintf(stderr, "velmora-goldens: the capture failed (status %d)\n%s", run.status, run.err.c_str());
    std::filesystem::remove_all(frames);
    return 1;
  }
  std::filesystem::create_directories(golden_dir);

  // The encodings are slow; the moments are shared out among a few threads.
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  std::vector<std::string> lines(moments.size());
  auto work = [&] {
    for (size_t i = next++; i < moments.size(); i = next++) {
      const GoldenMoment& m = moments[i];
      const long tick = golden_tick(m);
      int w = 0, h = 0;
      std::vector<uint32_t> pixels;
      std::string error;
      const std::string out = golden_dir + "/" + m.name + ".png";
      if (!png_read_rgba(frames + "/" + golden_frame_file(tick), &w, &h, &pixels, &error) ||
          !png_write_rgb_smallest(out, w, h, pixels.data())) {
        lines[i] = std::string("cannot write ") + out + " " + error;
        failed = true;
        continue;
      }
      char line[200];
      std::snprintf(line, sizeof line, "%-20s tick %6ld  %7ju bytes  %s", m.name, tick,
                    static_cast<uintmax_t>(std::filesystem::file_size(out)), m.shows);
      lines[i] = line;
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) threads.emplace_back(work);
  for (std::thread& t : threads) t.join();
  std::filesystem::remove_all(frames);
  for (const std::string& line : lines) std::printf("%s\n", line.c_str());

  std::set<std::string> kept;
  for (const GoldenMoment& m : moments) kept.insert(std::string(m.name) + ".png");
  for (const auto& entry : std::filesystem::directory_iterator(golden_dir)) {
    const std::string file = entry.path().filename().string();
    if (entry.path().extension() == ".png" && !kept.count(file)) {
      std::printf("removed %s (no moment names it)\n", file.c_str());
      std::filesystem::remove(entry.path());
    }
  }
  return failed ? 1 : 0;
}
