// Whole-frame cost of each two-dimensional part (update and frame of one
// sequencer pass, wait_frame returning at once) on data of the real sizes,
// through the full-screen driver's screen image. Each benchmark reports the
// median and 99th percentile of single passes as p50_us and p99_us, in the
// thread's CPU time, so that a shared machine's scheduling pauses do not
// count against a part.
//
//   effects2d_bench --benchmark_min_time=2
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "bench/effects2d/show_data.h"
#include "demo/demo_part.h"
#include "display/dx7_driver.h"
#include "effects2d/bubbles.h"
#include "effects2d/displacement.h"
#include "effects2d/end_part.h"
#include "effects2d/fractal_zoom.h"
#include "effects2d/picture_part.h"
#include "effects2d/tunnel.h"

namespace {

DemoContext context{};

void no_wait() {}

double cpu_micros() {
  timespec now;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) * 1e6 + double(now.tv_nsec) / 1e3;
}

// Runs passes of a current part; prepare (when given) adjusts the state before
// each pass and is not timed.
void run_passes(benchmark::State& state, const DemoPart& part, void (*prepare)() = nullptr) {
  std::vector<double> micros;
  micros.reserve(1 << 16);
  for (auto _ : state) {
    if (prepare) prepare();
    const double begin = cpu_micros();
    context.frame_clock = context.frame_clock.load() + 1.0f;
    part.update(&context);
    benchmark::DoNotOptimize(part.frame(&context));
    micros.push_back(cpu_micros() - begin);
  }
  std::sort(micros.begin(), micros.end());
  if (micros.empty()) return;
  state.counters["p50_us"] = micros[micros.size() / 2];
  state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
}

void BM_PicturePart(benchmark::State& state) {
  picture_part.start(&context);
  run_passes(state, picture_part, [] { picture_part_state()->level = 40; });
}

void BM_EndPart(benchmark::State& state) {
  end_part.start(&context);
  run_passes(state, end_part);
}

// The zoom starts over when it reaches the end of the ring table.
void BM_FractalZoom(benchmark::State& state) {
  fractal_zoom_part.start(&context);
  run_passes(state, fractal_zoom_part, [] {
    FractalZoomState* zoom = fractal_zoom_state();
    if (zoom->c >= zoom->ring_count - zoom->rings - 2) zoom->zoom = 0.0f;
  });
}

void BM_TunnelStreaming(benchmark::State& state) {
  tunnel_part.start(&context);
  run_passes(state, tunnel_part, [] { tunnel_state()->particle_count = TUNNEL_PARTICLES; });
}

void BM_TunnelBurst(benchmark::State& state) {
  tunnel_part.start(&context);
  TunnelState* tunnel = tunnel_state();
  tunnel->gather = tunnel->burst = 1;
  run_passes(state, tunnel_part);
  tunnel->gather = tunnel->burst = 0;
}

void BM_Displacement(benchmark::State& state) {
  static int mode;
  mode = int(state.range(0));
  displacement_part.start(&context);
  run_passes(state, displacement_part, [] {
    DisplacementState* d = displacement_state();
    d->mode = mode;
    d->reveal_row = 80;
    d->wipe_row = 80;
  });
}

void BM_BubblesHeat(benchmark::State& state) {
  bubbles_part.start(&context);
  bubbles_state()->finale = 0;
  run_passes(state, bubbles_part);
}

void BM_BubblesFinale(benchmark::State& state) {
  bubbles_part.start(&context);
  bubbles_state()->finale = 1;
  run_passes(state, bubbles_part, [] { bubbles_state()->fade_step = 32; });
  bubbles_state()->finale = 0;
}

BENCHMARK(BM_PicturePart);
BENCHMARK(BM_EndPart);
BENCHMARK(BM_FractalZoom);
BENCHMARK(BM_TunnelStreaming);
BENCHMARK(BM_TunnelBurst);
BENCHMARK(BM_Displacement)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_BubblesHeat);
BENCHMARK(BM_BubblesFinale);

bool load_all() {
  for (const DemoPart* part :
       {&picture_part, &end_part, &fractal_zoom_part, &tunnel_part, &displacement_part, &bubbles_part}) {
    if (part->load(&context) != 1) {
      fprintf(stderr, "%s failed to load\n", part->name);
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const auto scratch = std::filesystem::temp_directory_path() / "velmora-effects2d-bench";
  std::filesystem::create_directories(scratch);
  std::filesystem::current_path(scratch);
  write_effects2d_data();
  dx7_driver.setup();
  context.driver = &dx7_driver;
  context.wait_frame = no_wait;
  if (!load_all()) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::current_path(std::filesystem::temp_directory_path());
  std::filesystem::remove_all(scratch);
  return 0;
}
