// Fill rate of "mmx256z" (SIMD spans beside the scalar twin, same triangles,
// same flags) and the renderer's own cost per triangle.
//
//   raster_bench --benchmark_repetitions=10 --benchmark_enable_random_interleaving=true
//                --benchmark_report_aggregates_only=true
//
// On a shared machine the load changes from one benchmark to the next; the
// Ratio benchmarks time SIMD and scalar rounds in alternation, so that their
// simd/scalar counter compares the two under the same load.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "display/output_driver.h"
#include "engine/fill_mmx256z.h"
#include "engine/renderer.h"
#include "services/alloc.h"

namespace {

constexpr int WIDTH = 320, HEIGHT = 200;  // the size of the show's largest 3D view
constexpr int TRIANGLES = 1024;
constexpr int32_t FAR_START = 8000;  // each triangle is one unit nearer than the last

struct Tri {
  float v[3][RENDER_MAX_VERTEX_FLOATS];
};

struct Random {
  uint64_t state = 0x2545F4914F6CDD1Dull;
  uint32_t next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<uint32_t>(state >> 16);
  }
  float in(float lo, float hi) {
    return lo + (hi - lo) * static_cast<float>(next() & 0xFFFFFF) / 16777216.0f;
  }
};

struct FillScene {
  std::vector<uint32_t> pixels = std::vector<uint32_t>(WIDTH * HEIGHT, 0);
  std::vector<int32_t> depth = std::vector<int32_t>(WIDTH * HEIGHT, DEPTH_FAR);
  std::vector<uint32_t> texels = std::vector<uint32_t>(65536);
  RenderTarget target = {WIDTH, HEIGHT, 0, 0, nullptr, nullptr};
  RenderTarget texture = {256, 256, 0, 0, nullptr, nullptr};
  RenderMaterial* material = nullptr;
  std::vector<Tri> triangles;
  int64_t pixels_per_round = 0;  // pixels the list covers once

  FillScene(uint32_t flags, float side) {
    target.pixels = pixels.data();
    target.depth = depth.data();
    Random rng;
    for (uint32_t& t : texels) t = rng.next();
    texture.pixels = texels.data();
    material = material_create();
    material->flags = flags;
    material_update_layout(material);
    material->textures[1] = &texture;
    // Equilateral triangles of the given side, turned at random, textured
    // about one texel per pixel in a random direction (as a mesh seen at its
    // own scale is).
    for (int i = 0; i < TRIANGLES; ++i) {
      Tri t = {};
      float cx = rng.in(side, WIDTH - side), cy = rng.in(side, HEIGHT - side), a = rng.in(0, 6.2831853f);
      float turn = rng.in(0, 6.2831853f), u0 = rng.in(0, 1), v0 = rng.in(0, 1);
      for (int k = 0; k < 3; ++k) {
        float angle = a + 2.0943951f * static_cast<float>(k);
        float dx = side * 0.57735f * std::cos(angle), dy = side * 0.57735f * std::sin(angle);
        t.v[k][0] = cx + dx;
        t.v[k][1] = cy + dy;
        t.v[k][3] = u0 + (dx * std::cos(turn) - dy * std::sin(turn)) / 256;
        t.v[k][4] = v0 + (dx * std::sin(turn) + dy * std::cos(turn)) / 256;
        t.v[k][5] = 0.8f;  // flat colour
        t.v[k][6] = 0.6f;
        t.v[k][7] = 0.4f;
      }
      triangles.push_back(t);
    }
    // Count what one pass covers: each triangle is nearer than all before it
    // and stores its own depth over its whole area.
    const PolygonFiller fill = mmx256z_scalar_driver.slots[flags == 0x80 ? 6 : 0];
    int32_t z = FAR_START;
    for (Tri& t : triangles) {
      set_depth(t, static_cast<float>(z));
      fill(&target, material, t.v[0], t.v[1], t.v[2]);
      float x0 = WIDTH, x1 = 0, y0 = HEIGHT, y1 = 0;
      for (auto& v : t.v) {
        x0 = std::min(x0, v[0]), x1 = std::max(x1, v[0]);
        y0 = std::min(y0, v[1]), y1 = std::max(y1, v[1]);
      }
      for (int y = std::max(0, static_cast<int>(y0) - 1); y <= std::min(HEIGHT - 1, static_cast<int>(y1) + 1);
           ++y)
        for (int x = std::max(0, static_cast<int>(x0) - 1);
             x <= std::min(WIDTH - 1, static_cast<int>(x1) + 1); ++x)
          pixels_per_round += depth[y * WIDTH + x] == z;
      --z;
    }
    std::fill(depth.begin(), depth.end(), DEPTH_FAR);
  }
  ~FillScene() { material_destroy(material); }
  static void set_depth(Tri& t, float z) {
    for (auto& v : t.v) v[2] = z;
  }
};

// One pass over the scene's triangles, each nearer than the last (the
// depth buffer is cleared when the depths run out, every 8000 triangles).
void fill_round(FillScene& scene, PolygonFiller fill, int32_t* z) {
  for (Tri& t : scene.triangles) {
    if (*z < 2) {
      std::fill(scene.depth.begin(), scene.depth.end(), DEPTH_FAR);
      *z = FAR_START;
    }
    FillScene::set_depth(t, static_cast<float>((*z)--));
    fill(&scene.target, scene.material, t.v[0], t.v[1], t.v[2]);
  }
  benchmark::ClobberMemory();
}

void fill_rate(benchmark::State& state, const PolygonDriver& driver, int slot, uint32_t flags) {
  FillScene scene(flags, static_cast<float>(state.range(0)));
  // Flat colour sits at 3..5 for slot 0, after u, v for the textured slot.
  if (slot == 0)
    for (Tri& t : scene.triangles)
      for (auto& v : t.v) v[3] = 0.8f, v[4] = 0.6f, v[5] = 0.4f;
  const PolygonFiller fill = driver.slots[slot];
  int32_t z = FAR_START;
  int64_t rounds = 0;
  for (auto _ : state) {
    fill_round(scene, fill, &z);
    ++rounds;
  }
  state.counters["Mpixels/s"] = benchmark::Counter(
      static_cast<double>(rounds * scene.pixels_per_round) * 1e-6, benchmark::Counter::kIsRate);
  state.counters["pixels/triangle"] = static_cast<double>(scene.pixels_per_round) / TRIANGLES;
}

void BM_Mmx256zTextured_Simd(benchmark::State& s) { fill_rate(s, mmx256z_driver, 6, 0x80); }
void BM_Mmx256zTextured_Scalar(benchmark::State& s) { fill_rate(s, mmx256z_scalar_driver, 6, 0x80); }
void BM_Mmx256zFlat_Simd(benchmark::State& s) { fill_rate(s, mmx256z_driver, 0, 0x40000); }
void BM_Mmx256zFlat_Scalar(benchmark::State& s) { fill_rate(s, mmx256z_scalar_driver, 0, 0x40000); }
BENCHMARK(BM_Mmx256zTextured_Simd)->Arg(16)->Arg(32)->Arg(64);
BENCHMARK(BM_Mmx256zTextured_Scalar)->Arg(16)->Arg(32)->Arg(64);
BENCHMARK(BM_Mmx256zFlat_Simd)->Arg(16)->Arg(32)->Arg(64);
BENCHMARK(BM_Mmx256zFlat_Scalar)->Arg(16)->Arg(32)->Arg(64);

// A SIMD round and a scalar round per iteration, each timed on its own.
void fill_ratio(benchmark::State& state, int slot, uint32_t flags) {
  FillScene scene(flags, static_cast<float>(state.range(0)));
  if (slot == 0)
    for (Tri& t : scene.triangles)
      for (auto& v : t.v) v[3] = 0.8f, v[4] = 0.6f, v[5] = 0.4f;
  const PolygonFiller fills[2] = {mmx256z_driver.slots[slot], mmx256z_scalar_driver.slots[slot]};
  double seconds[2] = {0, 0};
  int32_t z = FAR_START;
  int64_t rounds = 0;
  for (auto _ : state) {
    for (int i = 0; i < 2; ++i) {
      auto start = std::chrono::steady_clock::now();
      fill_round(scene, fills[i], &z);
      seconds[i] += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    ++rounds;
  }
  double pixels = static_cast<double>(rounds * scene.pixels_per_round);
  state.counters["simd Mpixels/s"] = pixels * 1e-6 / seconds[0];
  state.counters["scalar Mpixels/s"] = pixels * 1e-6 / seconds[1];
  state.counters["simd/scalar"] = seconds[1] / seconds[0];
}

void BM_Mmx256zTextured_Ratio(benchmark::State& s) { fill_ratio(s, 6, 0x80); }
void BM_Mmx256zFlat_Ratio(benchmark::State& s) { fill_ratio(s, 0, 0x40000); }
BENCHMARK(BM_Mmx256zTextured_Ratio)->Arg(16)->Arg(32)->Arg(64);
BENCHMARK(BM_Mmx256zFlat_Ratio)->Arg(16)->Arg(32)->Arg(64);

// ---- the renderer alone: the filler override takes the triangles ----

int64_t handed_on = 0;
void sink(RenderTarget*, const RenderMaterial*, const float*, const float*, const float*) { ++handed_on; }

void renderer_cost(benchmark::State& state, bool clipped) {
  std::vector<uint32_t> pixels(320 * 160);
  std::vector<int32_t> depth(320 * 160);
  RenderTarget target = {320, 160, 0, 0, depth.data(), pixels.data()};
  Renderer* r = renderer_create(&target, 320, 160, 400, 0);
  r->filler_override = sink;
  RenderMaterial* m = material_create();
  m->flags = 0x84;
  Random rng;
  std::vector<Tri> triangles;
  for (int i = 0; i < TRIANGLES; ++i) {
    Tri t = {};
    // Unclipped: well inside the view at z = 0 (|x| < 160, |y| < 80 there).
    // Clipped: centred on the left or right side plane.
    float cx = clipped ? (i % 2 ? 160.0f : -160.0f) : rng.in(-100, 100), cy = rng.in(-40, 40);
    for (int k = 0; k < 3; ++k) {
      t.v[k][0] = cx + rng.in(-30, 30);
      t.v[k][1] = cy + rng.in(-30, 30);
      t.v[k][2] = rng.in(-20, 20);
      t.v[k][3] = rng.in(0, 1);
      t.v[k][4] = rng.in(0, 1);
    }
    triangles.push_back(t);
  }
  handed_on = 0;
  int64_t drawn = 0;
  Tri work;
  for (auto _ : state) {
    for (const Tri& t : triangles) {
      work = t;  // drawing changes the caller's vertices
      drawn += renderer_draw_triangle(r, m, work.v[0], work.v[1], work.v[2]) > 0;
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * TRIANGLES);
  state.counters["out/in"] =
      static_cast<double>(handed_on) / static_cast<double>(state.iterations() * TRIANGLES);
  benchmark::DoNotOptimize(drawn);
  material_destroy(m);
  renderer_destroy(r);
}

void BM_RendererUnclipped(benchmark::State& s) { renderer_cost(s, false); }
void BM_RendererClipped(benchmark::State& s) { renderer_cost(s, true); }
BENCHMARK(BM_RendererUnclipped);
BENCHMARK(BM_RendererClipped);

}  // namespace

BENCHMARK_MAIN();
