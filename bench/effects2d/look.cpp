// Frame viewer: plays each two-dimensional part on the plausible data for a
// few dozen frames through its cues and writes the screen image as PNGs.
//
//   effects2d_look <output directory>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/effects2d/show_data.h"
#include "demo/demo_part.h"
#include "display/dx7_driver.h"
#include "effects2d/bubbles.h"
#include "effects2d/displacement.h"
#include "effects2d/end_part.h"
#include "effects2d/fractal_zoom.h"
#include "effects2d/picture_part.h"
#include "effects2d/tunnel.h"
#include "tools/writers/png_io.h"

namespace {

// The one context every part is given. Its frame_clock starts at zero and is not set back between
// parts, so a later part starts with the ticks of the earlier ones already counted.
DemoContext context{};
std::string output;

// Returns at once so that a pass takes no real time; passes() moves the clock itself, which keeps
// the pictures independent of the machine's speed.
void no_wait() {}

// Puts a new full-size buffer on the screen before a part starts, because the screen image carries
// over from one part to the next. show takes no buffer argument, so the buffer must be selected
// first and kept until show has returned.
void clear_screen() {
  PixelBuffer* full = dx7_driver.create_buffer(640, 480);
  dx7_driver.select_buffer(full);
  dx7_driver.show(0, 0);
  dx7_driver.free_buffer(full);
}

// Sequencer passes of a current part, one tick each.
void passes(const DemoPart& part, int count) {
  for (int i = 0; i < count; ++i) {
    // The tick is added before update, so even the first pass after start sees the clock moved on
    // by one.
    context.frame_clock = context.frame_clock.load() + 1.0f;
    part.update(&context);
    // Any result but 1 ends the run early; the snap that follows then saves whatever the last pass
    // left.
    if (part.frame(&context) != 1) break;
  }
}

void snap(const char* name) {
  // output is an absolute path, so the picture lands there although the working directory is the
  // scratch one.
  const std::string path = output + "/" + name + ".png";
  png_write_rgb(path, 640, 480, dx7_screen_image());
  printf("%s\n", path.c_str());
}

// A part's own buffer, for telling its drawing from the interlaced copy.
void snap_buffer(const char* name, const PixelBuffer* buffer) {
  const std::string path = output + "/" + name + ".png";
  png_write_rgb(path, buffer->width, buffer->height, buffer->pixels);
  printf("%s\n", path.c_str());
}

bool load(const DemoPart& part) {
  // Only 1 counts as loaded. A part that fails is skipped by main and the remaining parts are
  // still played.
  if (part.load(&context) == 1) return true;
  printf("%s failed to load\n", part.name);
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: effects2d_look <output directory>\n");
    return 1;
  }
  // Made absolute before the working directory changes; a relative argument would otherwise point
  // into scratch and be deleted with it at the end.
  output = std::filesystem::absolute(argv[1]).string();
  std::filesystem::create_directories(output);
  const auto scratch = std::filesystem::temp_directory_path() / "velmora-effects2d-look";
  std::filesystem::create_directories(scratch);
  // The data is written under a relative "data/" path, so the move into scratch has to come before
  // the writing, and both before the first load.
  std::filesystem::current_path(scratch);
  write_effects2d_data();
  dx7_driver.setup();
  context.driver = &dx7_driver;
  context.wait_frame = no_wait;

  if (load(picture_part)) {
    clear_screen();
    picture_part.start(&context);
    // Counts add up within a part: these pictures are taken after passes 12, 42 and 58, with cue 1
    // sent after pass 42.
    passes(picture_part, 12);
    snap("picture_fading_in");
    passes(picture_part, 30);
    snap("picture_shown");
    picture_part.event(&context, 1);
    passes(picture_part, 16);
    snap("picture_fading_out");
  }
  if (load(end_part)) {
    clear_screen();
    end_part.start(&context);
    passes(end_part, 20);
    snap("end_text");
    end_part.event(&context, 1);
    passes(end_part, 70);
    snap("end_fading");
  }
  if (load(fractal_zoom_part)) {
    clear_screen();
    fractal_zoom_part.start(&context);
    passes(fractal_zoom_part, 40);
    snap("fractal_zoom");
    passes(fractal_zoom_part, 100);
    snap("fractal_greeting_full");
    passes(fractal_zoom_part, 70);
    snap("fractal_greetings");
  }
  if (load(tunnel_part)) {
    clear_screen();
    tunnel_part.start(&context);
    passes(tunnel_part, 40);
    snap("tunnel_streaming");
    // Taken with no pass in between, so it shows the same moment as the picture above.
    snap_buffer("tunnel_streaming_view", tunnel_state()->view);
    passes(tunnel_part, 400);
    snap("tunnel_turning");
    tunnel_part.event(&context, 2);
    passes(tunnel_part, 70);
    snap("tunnel_sign");
    tunnel_part.event(&context, 3);
    passes(tunnel_part, 12);
    snap("tunnel_burst");
    tunnel_part.event(&context, 4);
    passes(tunnel_part, 30);
    snap("tunnel_fading");
  }
  if (load(displacement_part)) {
    clear_screen();
    displacement_part.start(&context);
    passes(displacement_part, 24);
    snap("displacement_reveal");
    passes(displacement_part, 60);
    snap("displacement_mode0");
    // The same cue is sent twice, 40 passes apart, with a picture after each.
    displacement_part.event(&context, 1);
    passes(displacement_part, 40);
    snap("displacement_mode1");
    displacement_part.event(&context, 1);
    passes(displacement_part, 40);
    snap("displacement_mode2");
    displacement_part.event(&context, 2);
    passes(displacement_part, 40);
    snap("displacement_wipe");
  }
  if (load(bubbles_part)) {
    clear_screen();
    bubbles_part.start(&context);
    passes(bubbles_part, 30);
    snap("bubbles_early");
    passes(bubbles_part, 120);
    snap("bubbles_spread");
    bubbles_part.event(&context, 1);
    passes(bubbles_part, 6);
    snap("bubbles_finale");
    passes(bubbles_part, 80);
    snap("bubbles_finale_late");
  }
  // Steps out of scratch first, so that the process is not left standing in the directory it
  // removes.
  std::filesystem::current_path(output);
  std::filesystem::remove_all(scratch);
  return 0;
}
