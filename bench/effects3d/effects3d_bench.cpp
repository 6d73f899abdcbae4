// Whole-frame cost of each three-dimensional part (update and frame of one
// sequencer pass, wait_frame returning at once) on data of the real sizes,
// through the full-screen driver's screen image. Each benchmark reports the
// median and 99th percentile of single passes as p50_us and p99_us (wall
// time) and cpu_p50_us and cpu_p99_us (the thread's processor time). The data
// is generated (meshes of the show's face counts) unless --data=<directory
// holding data/> names a built tree.
//
//   effects3d_bench [--benchmark_repetitions=N] [--data=build/<dir>/show-loose]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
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
void no_wait() {}

using Clock = std::chrono::steady_clock;

// The thread's processor time in microseconds: on a shared machine it leaves
// out the time the thread waited for a processor.
double cpu_micros() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e6 + double(t.tv_nsec) * 1e-3;
}

void percentiles(benchmark::State& state, std::vector<double>& micros, const char* p50, const char* p99) {
  std::sort(micros.begin(), micros.end());
  if (micros.empty()) return;
  state.counters[p50] = micros[micros.size() / 2];
  state.counters[p99] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
}

// Runs passes of a current part; prepare (when given) sets the state before
// each pass and is not timed. Wall time per pass gives p50_us and p99_us,
// processor time cpu_p50_us and cpu_p99_us.
void run_passes(benchmark::State& state, const DemoPart& part, void (*prepare)(int pass) = nullptr) {
  std::vector<double> micros, cpu;
  micros.reserve(1 << 16);
  cpu.reserve(1 << 16);
  int pass = 0;
  for (auto _ : state) {
    if (prepare) prepare(pass);
    ++pass;
    const double cpu_begin = cpu_micros();
    const auto begin = Clock::now();
    context.frame_clock = context.frame_clock.load() + 1.0f;
    part.update(&context);
    benchmark::DoNotOptimize(part.frame(&context));
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - begin).count());
    cpu.push_back(cpu_micros() - cpu_begin);
  }
  percentiles(state, micros, "p50_us", "p99_us");
  percentiles(state, cpu, "cpu_p50_us", "cpu_p99_us");
}

// The intro's screens, each held in place pass after pass.
void BM_IntroOpeningFade(benchmark::State& state) {
  intro_part.start(&context);
  run_passes(state, intro_part, [](int pass) {
    IntroState* s = intro_state();
    s->first_frame = 0, s->revealing = 0, s->scene_running = 0, s->fading_title = 0;
    s->fading_opening = 1;
    s->opening_level = 33.0f + float(pass % 30);
  });
}

void BM_IntroReveal(benchmark::State& state) {
  intro_part.start(&context);
  run_passes(state, intro_part, [](int pass) {
    IntroState* s = intro_state();
    s->first_frame = 0, s->fading_opening = 0, s->scene_running = 0, s->fading_title = 0;
    s->revealing = 1;
    s->reveal_start = context.frame_clock.load() + 1.0f - float(200 + pass % 800);
  });
}

void BM_IntroScene(benchmark::State& state) {
  intro_part.start(&context);
  run_passes(state, intro_part, [](int pass) {
    IntroState* s = intro_state();
    s->first_frame = 0, s->fading_opening = 0, s->revealing = 0, s->fading_title = 0;
    s->scene_running = 1;
    s->scene->time = 1.0f + 0.14f * float(pass % 1200);
  });
}

void BM_IntroTitleFade(benchmark::State& state) {
  intro_part.start(&context);
  run_passes(state, intro_part, [](int pass) {
    IntroState* s = intro_state();
    s->first_frame = 0, s->fading_opening = 0, s->revealing = 0, s->scene_running = 0;
    s->fading_title = 1;
    s->title_level = 63 - pass % 63;
  });
}

void BM_Credits(benchmark::State& state) {
  credits_part.start(&context);
  run_passes(state, credits_part, [](int pass) {
    // A credit picture flashing over the background, the way the cues keep it.
    if (pass % 60 == 0) {
      CreditsState* s = credits_state();
      s->picture_index = (pass / 60) % 5;
      s->picture_level = 63.0f;
    }
  });
}

void BM_WaterTorus(benchmark::State& state) {
  water_part.start(&context);
  run_passes(state, water_part, [](int pass) {
    WaterState* s = water_state();
    s->fade_level = 20;
    s->ending = 0;
    s->torus_x = 180.0f - float(pass % 600) * 0.6f;
  });
}

// The closing wipe: the surface goes on without the torus.
void BM_WaterWipe(benchmark::State& state) {
  water_part.start(&context);
  run_passes(state, water_part, [](int pass) {
    WaterState* s = water_state();
    s->fade_level = 20;
    s->ending = 1;
    s->wipe_target = pass % 150;
    s->wiped_rows = s->wipe_target;
    s->done = 0;
  });
}

void BM_WaterFadeIn(benchmark::State& state) {
  water_part.start(&context);
  run_passes(state, water_part, [](int pass) { water_state()->fade_level = 63 - pass % 30; });
}

void BM_EnvObjects(benchmark::State& state) {
  env_objects_part.start(&context);
  run_passes(state, env_objects_part, [](int pass) {
    EnvObjectsState* s = env_objects_state();
    // The large object at full size along the first half of the path.
    s->large_on = 1, s->large_bursting = 0, s->small_on = 0, s->small_bursting = 0;
    s->grow = 1.0f;
    s->path_time = float(pass % 800) * 0.095f;
  });
}

void BM_EnvObjectsBurst(benchmark::State& state) {
  env_objects_part.start(&context);
  run_passes(state, env_objects_part, [](int pass) {
    EnvObjectsState* s = env_objects_state();
    s->large_on = 1, s->large_bursting = 1, s->small_on = 1, s->small_bursting = 0;
    s->path_time = 81.0f;
    s->burst_time = float(pass % 190) * 0.5f;
  });
}

void BM_Worm(benchmark::State& state) {
  worm_part.start(&context);
  run_passes(state, worm_part, [](int pass) { worm_state()->spine_time = float(pass % 2000) * 0.007f; });
}

}  // namespace

// Each benchmark runs a fixed number of passes, whole cycles of the state
// its prepare step walks through, so that every run and every build times
// the same frames (an adaptive count would time a different stretch of the
// animation each time); --benchmark_repetitions repeats them.
BENCHMARK(BM_IntroOpeningFade)->Unit(benchmark::kMicrosecond)->Iterations(600);
BENCHMARK(BM_IntroReveal)->Unit(benchmark::kMicrosecond)->Iterations(800);
BENCHMARK(BM_IntroScene)->Unit(benchmark::kMicrosecond)->Iterations(1200);
BENCHMARK(BM_IntroTitleFade)->Unit(benchmark::kMicrosecond)->Iterations(630);
BENCHMARK(BM_Credits)->Unit(benchmark::kMicrosecond)->Iterations(600);
BENCHMARK(BM_WaterTorus)->Unit(benchmark::kMicrosecond)->Iterations(600);
BENCHMARK(BM_WaterWipe)->Unit(benchmark::kMicrosecond)->Iterations(600);
BENCHMARK(BM_WaterFadeIn)->Unit(benchmark::kMicrosecond)->Iterations(600);
BENCHMARK(BM_EnvObjects)->Unit(benchmark::kMicrosecond)->Iterations(800);
BENCHMARK(BM_EnvObjectsBurst)->Unit(benchmark::kMicrosecond)->Iterations(760);
BENCHMARK(BM_Worm)->Unit(benchmark::kMicrosecond)->Iterations(2000);

int main(int argc, char** argv) {
  const char* data_dir = nullptr;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--data=", 7) == 0)
      data_dir = argv[i] + 7;
    else
      args.push_back(argv[i]);
  }
  std::unique_ptr<ScratchDir> scratch;
  if (data_dir) {
    std::filesystem::current_path(data_dir);
  } else {
    scratch = std::make_unique<ScratchDir>();
    write_all_data();
  }
  build_sine_table();
  dx7_driver.setup();
  context.driver = &dx7_driver;
  context.wait_frame = no_wait;
  context.frame_clock = 100.0f;
  for (const DemoPart* part : {&intro_part, &credits_part, &water_part, &env_objects_part, &worm_part})
    if (part->load(&context) != 1) {
      fprintf(stderr, "%s: load failed\n", part->name);
      return 1;
    }
  int count = int(args.size());
  benchmark::Initialize(&count, args.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
