// Golden frames of the whole show: the moments kept as PNGs in tests/golden
// (each a cue of the timeline plus a number of ticks, so that the same
// moments are captured when the timeline moves), the comparison of a
// captured frame with its golden, and the images a mismatch leaves behind.
// Used by the whole-show test and by update_goldens, which rewrites them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct GoldenMoment {
  const char* name;  // the golden's file name without ".png"
  uint8_t code;      // the sync code of the cue the moment follows,
  int occurrence;    // its appearance among the cues with that code (0 = first)
  int after;         // ticks after the cue
  const char* shows; // what the frame shows of its part
};

// In show order.
const std::vector<GoldenMoment>& golden_moments();

// The tick of a moment: the cue's tick (its row in timer ticks, rounded)
// plus after; -1 when the timeline has no such cue.
long golden_tick(const GoldenMoment& moment);

// "frame-TTTTTT.png", as velmora-capture names the frame of a tick.
std::string golden_frame_file(long tick);

// Compares the captured frame at actual_path with the golden at
// golden_path pixel for pixel. On a difference (or when either cannot be
// read) it writes failure_dir/NAME-actual.png and NAME-diff.png (changed
// pixels magenta over a dimmed golden) and returns false with a message
// that names both files; true when every pixel agrees.
bool golden_compare(const GoldenMoment& moment, const std::string& golden_path, const std::string& actual_path,
                    const std::string& failure_dir, std::string* message);
