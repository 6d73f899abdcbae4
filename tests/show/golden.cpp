/*
 * Holds the table of golden moments, finds the tick of each and checks a captured frame against
 * its stored picture. A caller takes a moment from golden_moments, gets its tick from golden_tick
 * and turns that into a file name with golden_frame_file. It then hands the paths of both PNGs to
 * golden_compare. The table is constant and the functions keep no state between calls, but a
 * failed comparison writes to the failure directory. Ticks are worked out from the timeline on
 * each call, so moving a cue moves its moments without an edit here.
 */
#include "tests/show/golden.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>

#include "tools/mkdata/timeline.h"
#include "tools/writers/png_io.h"

namespace {

// Two to four moments per part, each where its frame shows the most of the
// part's rules: every mode, event and fade, and the parts' first frames
// where they show what the interlaced copies leave of the previous part.
const std::vector<GoldenMoment> moments = {
    {"intro-opening-fade", 0x03, 0, 30, "the opening picture half way to white through the light table"},
    {"intro-reveal", 0x04, 0, 260, "the group picture's diagonal wipe with its pixels swirling"},
    {"intro-scene", 0x05, 0, 400, "the figure scene over the scrolling backdrop, doubled and interleaved"},
    {"intro-title-flash", 0x07, 0, 20, "the title strip flashing bright"},
    {"credits-team", 0x13, 0, 12, "the first credit picture flashing over the spinning sphere, swayed"},
    {"credits-spin", 0x13, 1, 120, "the sphere of directions alone between two credits"},
    {"credits-music", 0x13, 3, 40, "the fourth credit picture fading, swayed the other way"},
    {"water-strike", 0x21, 0, 350, "the environment-mapped torus striking the water"},
    {"water-ripples", 0x21, 0, 700, "the torus in the plane, refracted below it, waves spreading"},
    {"water-wipe", 0x23, 0, 25, "the torus gone, the background darkening from the top"},
    {"raytrace-first", 0x31, 0, 6, "the first traced images coming in phase by phase over the water"},
    {"raytrace-scene", 0x31, 0, 600, "the live-traced scene with shadows and reflections"},
    {"displace-reveal", 0x41, 0, 40, "mode 0 revealed half way down"},
    {"displace-mode1", 0x43, 0, 150, "mode 1 with its own picture and tables"},
    {"displace-mode2", 0x43, 1, 150, "mode 2 with its wave-driven angle"},
    {"displace-fade", 0x44, 0, 40, "the wipe from the bottom and the lines sliding apart"},
    {"bubbles-early", 0x51, 0, 40, "five bubbles dropping heat, the picture coming through"},
    {"bubbles-late", 0x51, 0, 250, "the heat spread over the picture with its wrapped speckles"},
    {"bubbles-finale", 0x53, 0, 40, "the picture fading into the background, the side lines moving"},
    {"tunnel-stream", 0x63, 0, 30, "the tube after the fog pulse, particles streaming"},
    {"tunnel-sign", 0x64, 0, 120, "the particles gathered into the sign"},
    {"tunnel-burst", 0x65, 0, 60, "the sign bursting apart"},
    {"tunnel-fade", 0x66, 0, 30, "the tube fogging to grey, particles thinning out"},
    {"fractal-greets-0-1", 0x71, 0, 250, "the zoom with the first two greetings"},
    {"fractal-greets-3-4", 0x71, 0, 575, "the fourth and fifth greetings"},
    {"fractal-greets-7-8", 0x71, 0, 975, "the eighth and ninth greetings"},
    {"env-grow", 0x81, 0, 80, "the large object growing from nothing"},
    {"env-large", 0x81, 0, 300, "the large object on the path over its wavy reflection"},
    {"env-burst", 0x81, 0, 930, "the large object bursting, the small one growing"},
    {"env-small", 0x81, 0, 1300, "the small object alone on the path"},
    {"picture-fade-in", 0x91, 0, 15, "the picture half way in from white"},
    {"picture-fade-out", 0x93, 0, 16, "the picture half way down to grey"},
    {"trace2-start", 0xA1, 0, 5, "the first cross-faded frames coming in phase by phase"},
    {"trace2-crossfade", 0xA1, 0, 1010, "two stored frames cross-faded half and half"},
    {"worm-early", 0xB1, 0, 300, "the shaded worm over the floor"},
    {"worm-late", 0xB1, 0, 1000, "the worm in another pose"},
    {"end-washed", 0xC1, 0, 100, "the washed-out column with the text in true colours"},
    {"end-fade", 0xC4, 0, 60, "the wash fading into the picture"},
};

}  // namespace

// The reference stays valid for the whole run, so callers may hold on to it. The table is filled
// during static initialisation, so it must not be read from another file's static initialiser.
const std::vector<GoldenMoment>& golden_moments() { return moments; }

long golden_tick(const GoldenMoment& moment) {
  int seen = 0;
  for (const TimelineCue& cue : timeline_cues()) {
    if (cue.code != moment.code) continue;
    // seen counts the earlier cues with this code. For occurrence 1 the first match compares 0
    // with 1 and goes on, and the second compares 1 with 1 and returns. The cue's frame is rounded
    // before the whole ticks are added, so the distance from the cue's tick is exact.
    if (seen++ == moment.occurrence) return std::lround(timeline_cue_frame(cue)) + moment.after;
  }
  // Callers treat a tick below 1 as a moment that the timeline does not have.
  return -1;
}

std::string golden_frame_file(long tick) {
  char name[32];
  // Tick 350 gives "frame-000350.png". Six digits is a minimum width, so a longer number is not
  // cut, and 32 bytes are enough for any 64-bit long.
  std::snprintf(name, sizeof name, "frame-%06ld.png", tick);
  return name;
}

bool golden_compare(const GoldenMoment& moment, const std::string& golden_path, const std::string& actual_path,
                    const std::string& failure_dir, std::string* message) {
  int gw = 0, gh = 0, aw = 0, ah = 0;
  std::vector<uint32_t> golden, actual;
  std::string golden_error, actual_error;
  // Both files are read before anything is decided, each with its own error text, so the message
  // can tell a missing frame from a missing golden.
  const bool have_golden = png_read_rgba(golden_path, &gw, &gh, &golden, &golden_error);
  const bool have_actual = png_read_rgba(actual_path, &aw, &ah, &actual, &actual_error);
  // The dimensions are compared as well as the pixels, because two pictures of different shape can
  // hold the same number of pixels. A match returns here without touching message or the failure
  // directory.
  if (have_golden && have_actual && gw == aw && gh == ah && golden == actual) return true;

  // The result is ignored because the directory may already exist. Only the last level is created,
  // so its parent has to be there.
  mkdir(failure_dir.c_str(), 0777);
  const std::string base = failure_dir + "/" + moment.name;
  const std::string actual_copy = base + "-actual.png", diff_path = base + "-diff.png";
  // Copies from an earlier failure go first, since some of the returns below write no diff and an
  // old one would seem to belong to this frame.
  std::remove(actual_copy.c_str());
  std::remove(diff_path.c_str());
  std::string text = std::string("golden frame ") + moment.name + " (" + moment.shows + ")";
  if (!have_actual) {
    *message = text + ": no captured frame: " + actual_error;
    return false;
  }
  // Written before the remaining checks, so that a missing golden or a wrong size still leaves the
  // frame to look at.
  png_write_rgb(actual_copy, aw, ah, actual.data());
  if (!have_golden) {
    *message = text + ": no golden: " + golden_error + "\n  actual: " + actual_copy;
    return false;
  }
  // The loop below indexes both pictures with one counter, so it must not run on different sizes.
  if (gw != aw || gh != ah) {
    *message = text + ": the golden is " + std::to_string(gw) + " x " + std::to_string(gh) + ", the frame " +
               std::to_string(aw) + " x " + std::to_string(ah) + "\n  actual: " + actual_copy;
    return false;
  }
  // Changed pixels magenta; the others the golden at a quarter of its
  // brightness, so that the changes stand out where they lie.
  std::vector<uint32_t> diff(golden.size());
  // golden.size() stands for no difference found yet. With equal sizes and no early return at
  // least one pixel differs, so first is a valid index when the message reads it.
  size_t changed = 0, first = golden.size();
  for (size_t i = 0; i < golden.size(); ++i) {
    if (golden[i] != actual[i]) {
      diff[i] = 0xFFFF00FFu;
      if (first == golden.size()) first = i;
      ++changed;
    } else {
      // The shift divides all channels at once but pushes the low bits of each into the one below.
      // The mask removes them: 0xFFFFFF becomes 0x3FFFFF and then 0x3F3F3F.
      diff[i] = (golden[i] >> 2) & 0x3F3F3Fu;
    }
  }
  png_write_rgb(diff_path, gw, gh, diff.data());
  char where[160];
  // The index is turned back into a column and a row: at a width of 640, index 1290 is (10, 2).
  // The top byte is compared but not printed, so two equal values here mean that only that byte
  // differs.
  std::snprintf(where, sizeof where, "%zu of %zu pixels differ, the first at (%zu, %zu): golden %06x, actual %06x",
                changed, golden.size(), first % size_t(gw), first / size_t(gw), golden[first] & 0xFFFFFFu,
                actual[first] & 0xFFFFFFu);
  *message = text + ": " + where + "\n  golden: " + golden_path + "\n  actual: " + actual_copy +
             "\n  diff:   " + diff_path;
  return false;
}
