// Costs of the tracer, the upscaler and each raytracing part's whole frame
// (without the wait for the timer). Each benchmark also reports the median
// and the 99th percentile of single iterations in thread CPU time (p50_us,
// p99_us: what the frame costs its core, which is what the 14 ms tick budget
// is about, and unaffected by other programs taking the core away) and the
// median wall time (wall_p50_us).
//
//   build/<dir>/bench/raytracer/raytracer_bench --benchmark_repetitions=1
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "demo/demo_part.h"
#include "display/dx7_driver.h"
#include "display/output_driver.h"
#include "raytracer/grid_upscale.h"
#include "raytracer/realtime_part.h"
#include "raytracer/rrm_packet.h"
#include "raytracer/rrm_scene.h"
#include "raytracer/rrm_trace.h"
#include "raytracer/second_part.h"
#include "tools/mkdata/raytrace_data.h"

namespace {

// Times every iteration of body and reports its median and 99th percentile.
double thread_cpu_us() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

template <typename F>
void timed_loop(benchmark::State& state, F&& body) {
  std::vector<double> cpu, wall;
  cpu.reserve(1 << 16);
  wall.reserve(1 << 16);
  for (auto _ : state) {
    const double cpu_start = thread_cpu_us();
    const auto start = std::chrono::steady_clock::now();
    body();
    const auto end = std::chrono::steady_clock::now();
    cpu.push_back(thread_cpu_us() - cpu_start);
    wall.push_back(std::chrono::duration<double, std::micro>(end - start).count());
  }
  if (cpu.empty()) return;
  std::sort(cpu.begin(), cpu.end());
  std::sort(wall.begin(), wall.end());
  state.counters["p50_us"] = cpu[cpu.size() / 2];
  state.counters["p99_us"] = cpu[std::min(cpu.size() - 1, cpu.size() * 99 / 100)];
  state.counters["wall_p50_us"] = wall[wall.size() / 2];
}

// Six objects and two lights: a reflective floor and five spheres.
const char* const BENCH_SCENE =
    "__rrm__\n"
    "camera { width 40 height 40 zoom 38 anim { infoch 6 key 0 0 10 -14 0 1 0 0 0 0 } }\n"
    "light { position -8 9 -6 color 255 230 200 }\n"
    "light { position 7 7 -3 color 150 200 255 }\n"
    "object { type plane position 0 0 0 normal 0 1 0 color 50 95 185 diffuse 0.6 reflection 0.3 specular 0.06 "
    "n_value 6 }\n"
    "object { type sphere position 0 3.2 0 radius 3.2 color 210 215 230 diffuse 0.25 reflection 0.72 specular 0.35 "
    "n_value 40 }\n"
    "object { type sphere position -6 1.6 2.8 radius 1.6 color 235 62 44 diffuse 0.8 reflection 0.12 specular 0.25 "
    "n_value 24 }\n"
    "object { type sphere position 5.6 1.9 3.6 radius 1.9 color 242 172 40 diffuse 0.75 reflection 0.15 specular "
    "0.25 n_value 24 }\n"
    "object { type sphere position 4.2 1.25 -5.6 radius 1.25 color 40 205 170 diffuse 0.8 reflection 0.12 "
    "specular 0.3 n_value 30 }\n"
    "object { type sphere position -3.6 1.05 -6.2 radius 1.05 color 175 84 235 diffuse 0.8 reflection 0.12 "
    "specular 0.3 n_value 30 }\n";

// Argument: the packet width (4, or 8 where the processor has AVX2).
void BM_TraceImage40(benchmark::State& state) {
  if (rrm_packet_set_lanes(static_cast<int>(state.range(0))) != state.range(0)) {
    state.SkipWithError("no such packet width here");
    return;
  }
  RrmScene* scene = rrm_parse_text(BENCH_SCENE);
  rrm_animate(scene, 0.0f);
  std::vector<uint32_t> pixels(40 * 40);
  PixelBuffer image{};
  image.width = 40;
  image.height = 40;
  image.pixels = pixels.data();
  timed_loop(state, [&] {
    rrm_trace_image(scene->camera, scene, &image);
    benchmark::DoNotOptimize(pixels.data());
  });
  rrm_free(scene);
  rrm_packet_set_lanes(8);
}
BENCHMARK(BM_TraceImage40)->Arg(4)->Arg(8);

// The ray-by-ray reference path, for comparison.
void BM_TraceImage40Plain(benchmark::State& state) {
  RrmScene* scene = rrm_parse_text(BENCH_SCENE);
  rrm_animate(scene, 0.0f);
  std::vector<uint32_t> pixels(40 * 40);
  PixelBuffer image{};
  image.width = 40;
  image.height = 40;
  image.pixels = pixels.data();
  timed_loop(state, [&] {
    rrm_trace_image_plain(scene->camera, scene, &image);
    benchmark::DoNotOptimize(pixels.data());
  });
  rrm_free(scene);
}
BENCHMARK(BM_TraceImage40Plain);

void BM_UpscaleGrid40(benchmark::State& state) {
  std::vector<uint32_t> src(40 * 40), dst(160 * 160);
  for (size_t i = 0; i < src.size(); i++) src[i] = static_cast<uint32_t>(i * 2654435761u) & 0xFFFFFF;
  PixelBuffer s{}, d{};
  s.width = s.height = 40;
  s.pixels = src.data();
  d.width = d.height = 160;
  d.pixels = dst.data();
  timed_loop(state, [&] {
    upscale_grid(&s, &d);
    benchmark::DoNotOptimize(dst.data());
  });
}
BENCHMARK(BM_UpscaleGrid40);

void no_wait() {}

// A directory with the show's raytracer data, made once.
std::filesystem::path data_dir() {
  static std::filesystem::path dir;
  if (dir.empty()) {
    dir = std::filesystem::temp_directory_path() / ("raytracer_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir / "data" / "rrm_vox");
    std::filesystem::create_directories(dir / "data" / "trace2");
    std::ofstream(dir / "data" / "rrm_vox" / "my_scene.rrm") << raytracer_realtime_scene();
    // The blend costs the same for any content: a few patterned frames do.
    std::string frames(static_cast<size_t>(TRACE2_FRAME_BYTES) * 8, '\0');
    for (size_t i = 0; i < frames.size(); i++) frames[i] = static_cast<char>((i * 7) & 0xFF);
    std::ofstream(dir / "data" / "trace2" / "trace2.dat", std::ios::binary) << frames;
  }
  return dir;
}

DemoContext context;

void run_part(benchmark::State& state, DemoPart* part) {
  const std::filesystem::path old = std::filesystem::current_path();
  std::filesystem::current_path(data_dir());
  dx7_driver.setup();
  context.driver = &dx7_driver;
  context.wait_frame = no_wait;
  if (part->load(&context) != 1) {
    state.SkipWithError("load failed");
    std::filesystem::current_path(old);
    return;
  }
  part->start(&context);
  float clock = 0.0f;
  timed_loop(state, [&] {
    context.frame_clock = clock;
    clock += 1.0f;
    part->update(&context);
    part->frame(&context);
  });
  std::filesystem::current_path(old);
}

void BM_RealtimePartFrame(benchmark::State& state) {
  run_part(state, &realtime_raytracing_part);
  realtime_part_reset();
}
BENCHMARK(BM_RealtimePartFrame);

void BM_SecondPartFrame(benchmark::State& state) {
  run_part(state, &second_raytracing_part);
  second_part_reset();
}
BENCHMARK(BM_SecondPartFrame);

}  // namespace

BENCHMARK_MAIN();
