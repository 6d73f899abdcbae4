// Writes the screen image of the five three-dimensional parts as PNGs at
// chosen passes of a scripted run (cues at fixed passes, one tick a pass),
// on generated data of the real sizes or on a data tree given on the command
// line, so that their frames can be looked at.
//
//   effects3d_look <output directory> [directory holding data/]
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "demo/demo_part.h"
#include "display/dx7_driver.h"
#include "effects3d/credits.h"
#include "effects3d/env_objects.h"
#include "effects3d/intro.h"
#include "effects3d/water.h"
#include "effects3d/worm.h"
#include "services/sine_table.h"
#include "tests/effects3d/fx3d_data.h"
#include "tools/writers/png_io.h"

namespace {

DemoContext context{};
void no_wait() { context.frame_clock = context.frame_clock.load() + 1.0f; }

struct Step {
  int pass;  // before this pass
  int cue;   // 0: take a picture instead
};

std::string output_dir;

void snap(const char* part, int pass) {
  char name[256];
  snprintf(name, sizeof name, "%s/%s_%04d.png", output_dir.c_str(), part, pass);
  if (!png_write_rgb(name, DX7_SCREEN_WIDTH, DX7_SCREEN_HEIGHT, dx7_screen_image()))
    fprintf(stderr, "cannot write %s\n", name);
}

// Starts the part, then runs passes (update, frame), sending cues and taking
// pictures as the script says, until the last step or the part ends.
void run(const char* name, const DemoPart& part, const std::vector<Step>& script) {
  part.start(&context);
  int last = 0;
  for (const Step& s : script) last = s.pass > last ? s.pass : last;
  size_t next = 0;
  for (int pass = 0; pass <= last; ++pass) {
    while (next < script.size() && script[next].pass == pass) {
      if (script[next].cue) {
        part.event(&context, script[next].cue);
      } else {
        snap(name, pass);
      }
      ++next;
    }
    part.update(&context);
    if (part.frame(&context) != 1) {
      snap(name, pass);
      printf("%s ended at pass %d\n", name, pass);
      return;
    }
  }
}

bool load(const DemoPart& part) {
  if (part.load(&context) == 1) return true;
  printf("%s: load failed\n", part.name);
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: effects3d_look <output directory> [directory holding data/]\n");
    return 2;
  }
  output_dir = std::filesystem::absolute(argv[1]).string();
  std::filesystem::create_directories(output_dir);
  ScratchDir* scratch = nullptr;
  if (argc > 2) {
    std::filesystem::current_path(argv[2]);
  } else {
    scratch = new ScratchDir;
    write_all_data();
  }
  build_sine_table();
  dx7_driver.setup();
  context.driver = &dx7_driver;
  context.wait_frame = no_wait;

  // The show's load order for these parts: intro, credits, water, objects, worm.
  const bool intro = load(intro_part);
  const bool credits = load(credits_part);
  const bool water = credits && load(water_part);
  const bool objects = load(env_objects_part);
  const bool worm = load(worm_part);

  context.frame_clock = 0.0f;
  if (intro)
    run("intro", intro_part,
        {{4, 0}, {10, 1}, {40, 0}, {80, 0}, {90, 2}, {190, 0}, {400, 0}, {700, 0}, {1150, 0}, {1160, 3},
         {1200, 0}, {1203, 0}, {1400, 0}, {1800, 0}, {1900, 4}, {1902, 0}, {1950, 5}, {1960, 0}, {2000, 0}});
  if (credits)
    run("credits", credits_part,
        {{4, 0}, {10, 1}, {14, 0}, {30, 0}, {100, 1}, {110, 0}, {200, 1}, {230, 0}, {300, 1}, {305, 0},
         {400, 1}, {410, 0}, {800, 0}});
  if (water) {
    // A late start would skip the fade-in (the water's last clock begins at
    // 0): start it near the clock's beginning.
    const float clock = context.frame_clock;
    context.frame_clock = 5.0f;
    run("water", water_part, {{10, 0}, {40, 0}, {80, 0}, {200, 0}, {330, 0}, {400, 1}, {430, 0}, {470, 0}, {600, 0}});
    context.frame_clock = clock;
  }
  if (objects)
    run("objects", env_objects_part,
        {{50, 0}, {300, 0}, {700, 0}, {860, 0}, {900, 0}, {960, 0}, {1200, 0}, {1480, 0}, {1520, 0}, {1700, 0}});
  if (worm) run("worm", worm_part, {{10, 0}, {300, 0}, {800, 0}, {1500, 0}, {2300, 0}});
  delete scratch;
  return 0;
}
