// Test rig for the two-dimensional parts: a scratch working directory for the
// parts' relative "data/..." files, fixture pictures made in code, and a
// context on the full-screen driver whose screen image the tests read.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "demo/demo_part.h"
#include "tools/writers/vio_writer.h"

// A fresh temporary directory that is the working directory while it lives.
class ScratchData {
 public:
  ScratchData();
  ~ScratchData();
  ScratchData(const ScratchData&) = delete;
  ScratchData& operator=(const ScratchData&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path previous_;
  std::filesystem::path path_;
};

// Writes a file (parent directories made) relative to the working directory.
void write_file(const std::string& path, const std::vector<uint8_t>& bytes);
void write_picture(const std::string& path, const VioImage& image);

// Pictures for fixtures: an rgba picture whose pixel (x, y) is colour(x, y).
VioImage rgba_picture(int width, int height, uint32_t (*colour)(int x, int y));
VioImage solid_picture(int width, int height, uint32_t colour);
// A palette picture with the given indices (row by row) and a grey palette.
VioImage index_picture(int width, int height, const std::vector<uint8_t>& indices);

// A context whose driver is the full-screen driver (composing into its screen
// image without a display) and whose wait_frame only counts.
struct PartRig {
  DemoContext context{};
  PartRig();
  void advance(float ticks) { context.frame_clock = context.frame_clock.load() + ticks; }
  // One sequencer pass of a current part: update, then frame.
  int pass(const DemoPart& part);
  uint32_t screen(int x, int y) const;
  // Screen pixel without the fourth byte.
  uint32_t screen_rgb(int x, int y) const { return screen(x, y) & 0xFFFFFFu; }
  void fill_screen(uint32_t colour);
};

int rig_wait_count();

// Thrown by the rig's fatal handler in place of ending the process.
struct FatalExit {
  int code;
};
// Installs the throwing handler while it lives.
class FatalTrap {
 public:
  FatalTrap();
  ~FatalTrap();
};
