// One frame of an intro-like scene: a textured, smooth-lit figure of 4096
// triangles and a flat-lit floor of 512, two lights and a camera that follows
// a target, drawn into a 320 x 200 view with a depth buffer. Three ways:
//   BM_PlayerFrame/0  the player's own work (the driver swallows the triangles)
//   BM_PlayerFrame/1  through the renderer entry points (no shade table)
//   BM_PlayerFrame/2  as the intro draws (shade table attached: textured faces
//                     take the depth-tested direct filler)
//   BM_EnvPlayerFrame/0, /1  the same scene with the figure environment-mapped
//                     (material 0x80, as the intro's chrome figure), the
//                     player's own work and through the renderer
// Each frame also clears the depth buffer, as the intro does.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "display/output_driver.h"
#include "engine/entry.h"
#include "engine/scene.h"
#include "engine/scene_player.h"
#include "services/alloc.h"
#include "services/sine_table.h"
#include "tools/writers/v3o_writer.h"
#include "tools/writers/vio_writer.h"

namespace {

constexpr int VIEW_W = 320, VIEW_H = 200;

PixelBuffer view;
// The player reaches the screen through these callbacks; player_frames swaps the draw functions to
// choose between swallowing triangles and rendering them.
OutputDriver driver;
// Summing the shades gives the swallowing callbacks a visible result, which player_frames hands to
// DoNotOptimize so that the calls are not optimised away.
uint64_t swallowed;
// Nothing here writes to the table, so it stays all zero; variant 2 only attaches its address to
// the view.
uint8_t shade_table[64 * 256];

void swallow_line(DriverVertex, DriverVertex, uint32_t) {}
void swallow_triangle(DriverVertex a, DriverVertex, DriverVertex, uint32_t) { swallowed += uint64_t(a.shade); }
void swallow_textured(DriverVertex a, DriverVertex, DriverVertex, const uint32_t*) { swallowed += uint64_t(a.shade); }
// The vertices arrive by value, so the engine gets pointers to copies that last only for this
// call.
void forward_triangle(DriverVertex a, DriverVertex b, DriverVertex c, uint32_t colour) {
  engine_flat_triangle(driver.current, &a, &b, &c, colour);
}
void forward_textured(DriverVertex a, DriverVertex b, DriverVertex c, const uint32_t* texture) {
  engine_textured_triangle(driver.current, &a, &b, &c, texture);
}
// Records the target that both forwarding callbacks draw into.
void select(PixelBuffer* buffer) { driver.current = buffer; }

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// A sphere of radius 1: rings x segments quads, two triangles each, wound
// toward the outside as the player expects.
V3oMesh figure(int rings, int segments, uint32_t material = 0x14) {
  // For 32 rings and 64 segments this gives 33 * 65 = 2145 vertices and 2 * 32 * 64 = 4096
  // triangles.
  V3oMesh mesh;
  mesh.name = "figure";
  mesh.textures = {"skin.vio"};
  mesh.materials = {{"skin", material, 0, 0, 0, 0}};
  // Both loops include their upper bound: the last column repeats the positions of the first, so
  // the seam has its own vertices and index(r, s + 1) needs no wrap-around. The first and last
  // rows collapse onto the poles, where one triangle of each quad has practically no area but
  // still counts.
  for (int r = 0; r <= rings; ++r) {
    const float theta = float(M_PI) * float(r) / float(rings);
    for (int s = 0; s <= segments; ++s) {
      const float phi = 2 * float(M_PI) * float(s) / float(segments);
      mesh.vertices.insert(mesh.vertices.end(),
                           {std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi)});
    }
  }
  auto index = [segments](int r, int s) { return r * (segments + 1) + s; };
  for (int r = 0; r < rings; ++r) {
    for (int s = 0; s < segments; ++s) {
      const int a = index(r, s), b = index(r, s + 1), c = index(r + 1, s), d = index(r + 1, s + 1);
      // The coordinates follow the vertex order a, c, b. At 8 per quad, u runs from 0 to 512
      // around 64 segments and v from 0 to 256 down 32 rings.
      V3oFace f1{4, 0, a, c, b, {float(s * 8), float(s * 8), float(s * 8 + 8)}, {float(r * 8), float(r * 8 + 8), float(r * 8)}};
      V3oFace f2{4, 0, b, c, d, {float(s * 8 + 8), float(s * 8), float(s * 8 + 8)}, {float(r * 8), float(r * 8 + 8), float(r * 8 + 8)}};
      mesh.faces.push_back(f1);
      mesh.faces.push_back(f2);
    }
  }
  return mesh;
}

V3oMesh floor_grid(int n) {
  V3oMesh mesh;
  mesh.name = "floor";
  mesh.materials = {{"floor", 0x02, 90, 120, 60, 0}};
  for (int z = 0; z <= n; ++z) {
    for (int x = 0; x <= n; ++x) {
      // Coordinates run from -2 to 2; with n = 16, x = 1 gives 0.0625 * 4 - 2 = -1.75. The height
      // of 1.2 keeps the plane just outside the figure's radius of 1.
      mesh.vertices.insert(mesh.vertices.end(), {float(x) / n * 4 - 2, 1.2f, float(z) / n * 4 - 2});
    }
  }
  for (int z = 0; z < n; ++z) {
    for (int x = 0; x < n; ++x) {
      const int a = z * (n + 1) + x, b = a + 1, c = a + n + 1, d = c + 1;
      // Both halves of a cell turn the same way. A 16 x 16 grid yields 512 triangles.
      mesh.faces.push_back({4, 0, a, b, c});
      mesh.faces.push_back({4, 0, b, d, c});
    }
  }
  return mesh;
}

Scene* build_scene(uint32_t figure_material) {
  char pattern[] = "/tmp/velmora-player-bench-XXXXXX";
  // mkdtemp fills in the X characters in place, hence the writable array. The process then stays
  // in the new directory, so the relative names below resolve there and each scene has its own set
  // of files.
  if (!mkdtemp(pattern) || chdir(pattern) != 0) std::abort();
  write_file("figure.v3o", v3o_encode(figure(32, 64, figure_material)));
  write_file("floor.v3o", v3o_encode(floor_grid(16)));
  VioImage skin;
  skin.width = skin.height = 256;
  skin.flags = 0x04;
  for (int i = 0; i < 256 * 256; ++i) skin.rgba.push_back(pixel_rgb(i & 255, (i >> 8) & 255, 128));
  write_file("skin.vio", vio_encode(skin));
  const std::string text = R"(__v3d__
object { type v3o file figure.v3o angleadd 0 40 0 anim { infoch 3 key 0 0 0 0 0 0 0 } }
object { type v3o file floor.v3o }
light { type omni intensity 0.8 anim { infoch 3 key 0 3 -4 -4 0 0 0 } }
light { type omni exact intensity 0.5 falloff 0.01 anim { infoch 3 key 0 -3 -2 -2 0 0 0 } }
camera { target 1 anim { infoch 6 key 0 0 -0.5 -3 0 0 0 0 0 0 key 100 2 -0.8 -2.5 0 0 0 0 0 0 } }
)";
  write_file("scene.v3d", std::vector<uint8_t>(text.begin(), text.end()));
  // The scene text names the meshes, and the figure names its skin, so all of them are written
  // before loading.
  Scene* scene = scene_load("scene.v3d", "", "");
  if (!scene) {
    std::fprintf(stderr, "%s\n", scene_error_text());
    std::abort();
  }
  return scene;
}

void make_view() {
  // The static initialiser runs once, so both scenes share one view and one set of buffers; the
  // bool exists only to trigger it.
  static bool made = [] {
    build_sine_table();
    driver.name = "bench";
    driver.select_buffer = select;
    view.width = VIEW_W;
    view.height = VIEW_H;
    // Clip bounds are inclusive: 319 and 199 are the last column and row.
    view.clip_right = VIEW_W - 1;
    view.clip_bottom = VIEW_H - 1;
    view.centre_x = VIEW_W / 2;
    view.centre_y = VIEW_H / 2;
    view.driver = &driver;
    view.pixels = static_cast<uint32_t*>(counted_alloc(VIEW_W * VIEW_H * 4));
    view.depth = static_cast<int32_t*>(counted_alloc(VIEW_W * VIEW_H * 4));
    view.rows = static_cast<int32_t*>(counted_alloc(VIEW_H * 4));
    // Row offsets count pixels, not bytes: row 2 starts at 640.
    for (int r = 0; r < VIEW_H; ++r) view.rows[r] = r * VIEW_W;
    return true;
  }();
  (void)made;
}

Scene* scene_once() {
  // Set up on the first call and kept for the whole process, so repeated benchmark runs reuse the
  // scene and loading stays outside the timed loop.
  static Scene* scene = [] {
    make_view();
    return build_scene(0x14);
  }();
  return scene;
}

Scene* env_scene_once() {
  static Scene* scene = [] {
    make_view();
    return build_scene(0x80);
  }();
  return scene;
}

void player_frames(benchmark::State& state, Scene* scene) {
  const bool render = state.range(0) != 0;
  driver.draw_line = swallow_line;
  driver.draw_triangle = render ? forward_triangle : swallow_triangle;
  driver.draw_textured_triangle = render ? forward_textured : swallow_textured;
  // Set on every run, because the shared view would otherwise keep the table from an earlier
  // variant 2.
  view.shade_table = state.range(0) == 2 ? shade_table : nullptr;
  float time = 0;
  for (auto _ : state) {
    // The count is in 32-bit words, one per pixel. The clear is part of the measured time in all
    // variants.
    fill_words(reinterpret_cast<uint32_t*>(view.depth), uint32_t(DEPTH_FAR), VIEW_W * VIEW_H);
    scene->time = time;
    // The camera's keys lie at 0 and 100, so steps of 0.14 sweep its path in about 715 frames
    // before starting over.
    time = time < 100 ? time + 0.14f : 0;
    player_set_view(&view, scene->camera);
    player_prepare(scene);
    player_draw_scene(scene);
  }
  benchmark::DoNotOptimize(swallowed);
  // 4096 for the figure plus 512 for the floor; this must change along with the mesh sizes in
  // build_scene.
  state.SetItemsProcessed(state.iterations() * 4608);  // triangles in the scene
}

void BM_PlayerFrame(benchmark::State& state) { player_frames(state, scene_once()); }
void BM_EnvPlayerFrame(benchmark::State& state) { player_frames(state, env_scene_once()); }
BENCHMARK(BM_PlayerFrame)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EnvPlayerFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
