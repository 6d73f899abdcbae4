// Prints digests of everything the five three-dimensional parts draw, pass
// by pass, so that a faster build can be checked against an older one on
// the same data: the screen image and each part's view (pixels and depth
// buffer) are hashed at the wait of every pass (when the views hold what was
// just drawn and not yet cleared) and after it. Two runs: the look tool's
// cue scripts, then the benchmarks' held states over their whole cycles.
//
//   effects3d_digest [directory holding data/] [--every]
//
// One line per part and run with the combined digest; --every adds one line
// per pass, so that two listings diff to the first pass that differs.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "demo/demo_part.h"
#include "display/dx7_driver.h"
#include "effects3d/credits.h"
#include "effects3d/env_objects.h"
#include "effects3d/intro.h"
#include "effects3d/water.h"
#include "effects3d/worm.h"
#include "engine/scene.h"
#include "services/sine_table.h"
#include "tests/effects3d/fx3d_data.h"

namespace {

DemoContext context{};
bool every = false;

struct Digest {
  uint64_t h = 0x9E3779B97F4A7C15ull;
  void add(const void* data, size_t bytes) {
    const auto* p = static_cast<const unsigned char*>(data);
    size_t i = 0;
    for (; i + 8 <= bytes; i += 8) {
      uint64_t w;
      std::memcpy(&w, p + i, 8);
      h = (h ^ w) * 0x100000001B3ull + (h >> 29);
    }
    for (; i < bytes; ++i) h = (h ^ p[i]) * 0x100000001B3ull + (h >> 29);
  }
  void add_buffer(const PixelBuffer* b) {
    if (!b) return;
    const size_t n = size_t(b->width) * size_t(b->height);
    if (b->pixels) add(b->pixels, n * 4);
    if (b->depth) add(b->depth, n * 4);
  }
};

// The buffers of the part being run.
std::vector<const PixelBuffer*> views;
Digest pass_digest;

void add_state() {
  pass_digest.add(dx7_screen_image(), size_t(DX7_SCREEN_WIDTH) * DX7_SCREEN_HEIGHT * 4);
  for (const PixelBuffer* b : views) pass_digest.add_buffer(b);
}

void at_wait() {
  add_state();
  context.frame_clock = context.frame_clock.load() + 1.0f;
}

struct Step {
  int pass;
  int cue;  // 0: nothing (the look tool takes a picture there)
};

// One pass: update and frame; false when the part ends.
bool one_pass(const DemoPart& part, Digest& total, const char* name, int pass) {
  pass_digest = {};
  part.update(&context);
  const int more = part.frame(&context);
  add_state();
  total.add(&pass_digest.h, sizeof pass_digest.h);
  if (every) printf("%s %5d %016llx\n", name, pass, (unsigned long long)pass_digest.h);
  return more == 1;
}

void run_script(const char* name, const DemoPart& part, const std::vector<Step>& script) {
  part.start(&context);
  int last = 0;
  for (const Step& s : script) last = s.pass > last ? s.pass : last;
  size_t next = 0;
  Digest total;
  int pass = 0;
  for (; pass <= last; ++pass) {
    while (next < script.size() && script[next].pass == pass) {
      if (script[next].cue) part.event(&context, script[next].cue);
      ++next;
    }
    if (!one_pass(part, total, name, pass)) break;
  }
  printf("script %-8s passes %5d digest %016llx\n", name, pass, (unsigned long long)total.h);
}

// A held state, set before each pass as the benchmark sets it.
void run_held(const char* name, const DemoPart& part, int passes, void (*prepare)(int pass)) {
  part.start(&context);
  Digest total;
  for (int pass = 0; pass < passes; ++pass) {
    prepare(pass);
    one_pass(part, total, name, pass);
  }
  printf("held   %-8s passes %5d digest %016llx\n", name, passes, (unsigned long long)total.h);
}

bool load(const DemoPart& part) {
  if (part.load(&context) == 1) return true;
  printf("%s: load failed\n", part.name);
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const char* data_dir = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--every") == 0)
      every = true;
    else
      data_dir = argv[i];
  }
  ScratchDir* scratch = nullptr;
  if (data_dir) {
    std::filesystem::current_path(data_dir);
  } else {
    scratch = new ScratchDir;
    write_all_data();
  }
  build_sine_table();
  dx7_driver.setup();
  context.driver = &dx7_driver;
  context.wait_frame = at_wait;

  const bool intro = load(intro_part);
  const bool credits = load(credits_part);
  const bool water = credits && load(water_part);
  const bool objects = load(env_objects_part);
  const bool worm = load(worm_part);
  if (!intro || !water || !objects || !worm) return 1;

  // The look tool's scripts.
  context.frame_clock = 0.0f;
  views = {intro_state()->view, intro_state()->screen, intro_state()->title};
  run_script("intro", intro_part,
             {{10, 1}, {90, 2}, {1160, 3}, {1900, 4}, {1950, 5}, {2000, 0}});
  views = {credits_state()->view};
  run_script("credits", credits_part, {{10, 1}, {100, 1}, {200, 1}, {300, 1}, {400, 1}, {800, 0}});
  {
    const float clock = context.frame_clock;
    context.frame_clock = 5.0f;
    views = {water_state()->view};
    run_script("water", water_part, {{400, 1}, {600, 0}});
    context.frame_clock = clock;
  }
  views = {env_objects_state()->view, env_objects_state()->strip};
  run_script("objects", env_objects_part, {{1700, 0}});
  views = {worm_state()->view};
  run_script("worm", worm_part, {{2300, 0}});

  // The benchmarks' held states, one whole cycle each.
  context.frame_clock = 100.0f;
  views = {intro_state()->view};
  run_held("intro", intro_part, 1200, [](int pass) {
    IntroState* s = intro_state();
    s->first_frame = 0, s->fading_opening = 0, s->revealing = 0, s->fading_title = 0;
    s->scene_running = 1;
    s->scene->time = 1.0f + 0.14f * float(pass % 1200);
  });
  views = {water_state()->view};
  run_held("water", water_part, 600, [](int pass) {
    WaterState* s = water_state();
    s->fade_level = 20;
    s->ending = 0;
    s->torus_x = 180.0f - float(pass % 600) * 0.6f;
  });
  run_held("wipe", water_part, 150, [](int pass) {
    WaterState* s = water_state();
    s->fade_level = 20;
    s->ending = 1;
    s->wipe_target = pass % 150;
    s->wiped_rows = s->wipe_target;
    s->done = 0;
  });
  views = {env_objects_state()->view, env_objects_state()->strip};
  run_held("objects", env_objects_part, 800, [](int pass) {
    EnvObjectsState* s = env_objects_state();
    s->large_on = 1, s->large_bursting = 0, s->small_on = 0, s->small_bursting = 0;
    s->grow = 1.0f;
    s->path_time = float(pass % 800) * 0.095f;
  });
  run_held("burst", env_objects_part, 190, [](int pass) {
    EnvObjectsState* s = env_objects_state();
    s->large_on = 1, s->large_bursting = 1, s->small_on = 1, s->small_bursting = 0;
    s->path_time = 81.0f;
    s->burst_time = float(pass % 190) * 0.5f;
  });
  views = {worm_state()->view};
  run_held("worm", worm_part, 2000, [](int pass) { worm_state()->spine_time = float(pass % 2000) * 0.007f; });
  delete scratch;
  return 0;
}
