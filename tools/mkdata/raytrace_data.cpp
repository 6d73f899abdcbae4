// The raytracing parts' data. Both scenes are written as RRM text and go
// through the show's own loader and tracer, so what is stored is exactly what
// the tracer makes of them.
//
// Realtime scene: a reflective floor under a lit dome, a mirror sphere among
// four coloured ones, two lights circling at different heights and speeds and
// a camera gliding round on a breathing orbit. The tracks are keyed every 2.5
// units of scene time on circles, so the motion is smooth and periodic.
//
// Second scene: a wide stage with a back wall, a large mirror sphere and five
// coloured spheres orbiting it on a tilted ring, traced at 4x4 rays per
// stored pixel while the camera sweeps slowly across the stage and back.
#include "tools/mkdata/raytrace_data.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "display/output_driver.h"
#include "raytracer/rrm_scene.h"
#include "raytracer/rrm_trace.h"

namespace {

constexpr double PI = 3.14159265358979323846;

struct Text {
  std::string s;
  void add(const char* format, ...) __attribute__((format(printf, 2, 3)));
};

void Text::add(const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof line, format, args);
  va_end(args);
  s += line;
}

struct Sphere {
  double x, y, z, r;
  int red, green, blue;
  double diffuse, reflection, specular;
  int n_value;
};

void add_sphere(Text* t, const Sphere& s) {
  t->add("object {\n  type sphere\n  position %.4f %.4f %.4f\n  radius %.4f\n  color %d %d %d\n"
         "  diffuse %.3f\n  reflection %.3f\n  specular %.3f\n  n_value %d\n}\n",
         s.x, s.y, s.z, s.r, s.red, s.green, s.blue, s.diffuse, s.reflection, s.specular, s.n_value);
}

void add_plane(Text* t, double px, double py, double pz, double nx, double ny, double nz, int red, int green,
               int blue, double diffuse, double reflection, double specular, int n_value) {
  t->add("object {\n  type plane\n  position %.4f %.4f %.4f\n  normal %.4f %.4f %.4f\n  color %d %d %d\n"
         "  diffuse %.3f\n  reflection %.3f\n  specular %.3f\n  n_value %d\n}\n",
         px, py, pz, nx, ny, nz, red, green, blue, diffuse, reflection, specular, n_value);
}

// ---- realtime scene ----

constexpr double KEY_STEP = 2.5;
// The part runs about 52 units of scene time in the show (10 bars); the
// camera goes round about once in that time.
constexpr double CAMERA_PERIOD = 56.0;

void add_key(Text* t, double time, const double v[6]) {
  t->add("    key %.2f %.4f %.4f %.4f %.4f %.4f %.4f 0 0 0\n", time, v[0], v[1], v[2], v[3], v[4], v[5]);
}

// A light on a circle: radius, height, period and phase; a fixed colour.
struct LightOrbit {
  double radius, height, bob, period, phase;
  int red, green, blue;
};

void add_orbiting_light(Text* t, const LightOrbit& o) {
  t->add("light {\n  type omni\n  color %d %d %d\n  anim {\n    infoch 6\n", o.red, o.green, o.blue);
  for (double time = 0.0; time <= REALTIME_TRACK_SPAN + 1e-9; time += KEY_STEP) {
    const double a = o.phase + 2.0 * PI * time / o.period;
    const double v[6] = {o.radius * std::cos(a), o.height + o.bob * std::sin(2.0 * a), o.radius * std::sin(a),
                         static_cast<double>(o.red), static_cast<double>(o.green), static_cast<double>(o.blue)};
    add_key(t, time, v);
  }
  t->add("  }\n}\n");
}

}  // namespace

std::string raytracer_realtime_scene() {
  Text t;
  t.add("__rrm__\n");
  t.add("ambient 0\nbgcolor 24 16 64\n");
  // Camera: 40 x 40 rays; one turn every 56 units (20.6 s) on an orbit whose
  // radius and height breathe on slower cycles, looking down on the floor
  // steeply enough that the far, unlit horizon stays out of the picture.
  t.add("camera {\n  width 40\n  height 40\n  zoom 38\n  anim {\n    infoch 6\n");
  for (double time = 0.0; time <= REALTIME_TRACK_SPAN + 1e-9; time += KEY_STEP) {
    const double a = 2.0 * PI * time / CAMERA_PERIOD - PI / 2.0;
    const double radius = 13.5 + 1.5 * std::sin(2.0 * PI * time / 40.0);
    const double height = 10.5 + 1.0 * std::sin(2.0 * PI * time / 47.0 + 1.0);
    const double v[6] = {radius * std::cos(a), height, radius * std::sin(a), 0.0, 1.0, 0.0};
    add_key(&t, time, v);
  }
  t.add("  }\n}\n");
  // A warm light rides along ahead of the camera on its left, so the faces
  // the camera sees are lit; a cool one circles the other way twice as fast,
  // now lighting from the front, now rimming the spheres from behind.
  add_orbiting_light(&t, {10.0, 9.0, 0.8, CAMERA_PERIOD, -PI / 2.0 - 0.7, 255, 226, 190});
  add_orbiting_light(&t, {8.0, 7.0, 1.0, -32.0, PI / 2.0, 150, 200, 255});
  // The dome: a ceiling lit from below, so no ray ends in black.
  add_plane(&t, 0, 15, 0, 0, -1, 0, 175, 92, 58, 0.8, 0.0, 0.0, 1);
  // The floor mirrors a little and catches the lights' highlights.
  add_plane(&t, 0, 0, 0, 0, 1, 0, 50, 95, 185, 0.6, 0.28, 0.06, 6);
  add_sphere(&t, {0.0, 3.2, 0.0, 3.2, 210, 215, 230, 0.25, 0.72, 0.35, 40});
  add_sphere(&t, {-6.2, 1.6, 2.8, 1.6, 235, 62, 44, 0.8, 0.12, 0.25, 24});
  add_sphere(&t, {5.6, 1.9, 3.6, 1.9, 242, 172, 40, 0.75, 0.15, 0.25, 24});
  add_sphere(&t, {4.2, 1.25, -5.6, 1.25, 40, 205, 170, 0.8, 0.12, 0.3, 30});
  add_sphere(&t, {-3.6, 1.05, -6.2, 1.05, 175, 84, 235, 0.8, 0.12, 0.3, 30});
  return t.s;
}

std::string raytracer_trace2_scene(int frame) {
  const double phase = static_cast<double>(frame) / TRACE2_FRAMES;  // 0..1 over the sequence
  Text t;
  t.add("__rrm__\n");
  // The camera sweeps across the stage and back on a cosine, rising a little
  // in the middle of the sweep.
  const double sweep = -0.42 * std::cos(2.0 * PI * phase);
  const double eye_distance = 19.0 - 2.0 * std::sin(PI * phase);
  const double eye[3] = {eye_distance * std::sin(sweep), 5.0 + 1.5 * std::sin(PI * phase),
                         4.0 - eye_distance * std::cos(sweep)};
  t.add("camera {\n  width %d\n  height %d\n  zoom %.4f\n  anim {\n    infoch 6\n", 80 * TRACE2_SUPERSAMPLE,
        40 * TRACE2_SUPERSAMPLE, 57.0 * TRACE2_SUPERSAMPLE);
  t.add("    key 0 %.4f %.4f %.4f 0 3.2 4 0 0 0\n  }\n}\n", eye[0], eye[1], eye[2]);
  t.add("light {\n  position -9 13 -6\n  color 255 230 190\n}\n");
  // A wall behind the camera, for the mirror to show.
  add_plane(&t, 0, 0, -26, 0, 0, 1, 150, 95, 60, 0.8, 0.0, 0.0, 1);
  t.add("light {\n  position 11 8 -2\n  color 160 200 255\n}\n");
  // Floor, back wall, and a big mirror in the middle.
  add_plane(&t, 0, 0, 0, 0, 1, 0, 150, 76, 116, 0.6, 0.38, 0.05, 8);
  add_plane(&t, 0, 0, 20, 0, 0, -1, 40, 70, 150, 0.8, 0.2, 0.0, 1);
  add_sphere(&t, {0.0, 3.2, 4.0, 2.8, 200, 205, 220, 0.2, 0.78, 0.4, 40});
  // Five spheres on a ring tilted 20 degrees, one full turn over the sequence.
  static const int colours[5][3] = {{240, 70, 50}, {245, 185, 45}, {60, 215, 120}, {60, 150, 245}, {200, 90, 235}};
  const double tilt = 20.0 * PI / 180.0;
  for (int k = 0; k < 5; k++) {
    const double a = 2.0 * PI * (phase + k / 5.0);
    const double rx = 6.6 * std::cos(a), rz = 6.6 * std::sin(a);
    const double y = 3.2 + rz * std::sin(tilt);
    add_sphere(&t, {rx, y, 4.0 + rz * std::cos(tilt), 1.15, colours[k][0], colours[k][1], colours[k][2], 0.8,
                    0.15, 0.3, 28});
  }
  return t.s;
}

namespace {

// Traces one stored frame: the supersampled grid averaged 4x4 with rounding.
void trace_frame(RrmScene* scene, uint8_t* out) {
  constexpr int W = 80 * TRACE2_SUPERSAMPLE, H = 40 * TRACE2_SUPERSAMPLE;
  std::vector<uint32_t> pixels(static_cast<size_t>(W) * H);
  PixelBuffer image{};
  image.width = W;
  image.height = H;
  image.pixels = pixels.data();
  rrm_animate(scene, 0.0f);  // places the camera from its one key
  rrm_trace_image(scene->camera, scene, &image);
  constexpr int n = TRACE2_SUPERSAMPLE * TRACE2_SUPERSAMPLE;
  for (int y = 0; y < 40; y++)
    for (int x = 0; x < 80; x++) {
      uint32_t sum[3] = {0, 0, 0};
      for (int j = 0; j < TRACE2_SUPERSAMPLE; j++)
        for (int i = 0; i < TRACE2_SUPERSAMPLE; i++) {
          const uint32_t p = pixels[static_cast<size_t>(y * TRACE2_SUPERSAMPLE + j) * W + x * TRACE2_SUPERSAMPLE + i];
          for (int k = 0; k < 3; k++) sum[k] += (p >> (8 * k)) & 0xFF;
        }
      for (int k = 0; k < 3; k++) out[(y * 80 + x) * 3 + k] = static_cast<uint8_t>((sum[k] + n / 2) / n);
    }
}

}  // namespace

bool raytracer_trace2_frame(int frame, uint8_t* out) {
  const std::string text = raytracer_trace2_scene(frame);
  RrmScene* scene = rrm_parse_text(text.c_str());
  if (!scene || !scene->camera) {
    rrm_free(scene);
    return false;
  }
  trace_frame(scene, out);
  rrm_free(scene);
  return true;
}

bool raytracer_trace2_frames(int threads, std::vector<uint8_t>* frames, std::string* error) {
  constexpr size_t frame_bytes = 80 * 40 * 3;
  // Scenes are parsed here, one per frame, since the loader and the counted
  // allocator belong to one thread; the workers only trace.
  std::vector<RrmScene*> scenes(TRACE2_FRAMES, nullptr);
  for (int f = 0; f < TRACE2_FRAMES; f++) {
    const std::string text = raytracer_trace2_scene(f);
    scenes[f] = rrm_parse_text(text.c_str());
    if (!scenes[f] || !scenes[f]->camera) {
      if (error) *error = std::string("trace2 scene: ") + rrm_error_text();
      for (RrmScene* s : scenes) rrm_free(s);
      return false;
    }
  }
  frames->assign(frame_bytes * TRACE2_FRAMES, 0);
  threads = std::clamp(threads, 1, 16);
  std::vector<std::thread> workers;
  for (int w = 0; w < threads; w++) {
    workers.emplace_back([w, threads, &scenes, frames] {
      for (int f = w; f < TRACE2_FRAMES; f += threads) trace_frame(scenes[f], frames->data() + frame_bytes * f);
    });
  }
  for (std::thread& worker : workers) worker.join();
  for (RrmScene* s : scenes) rrm_free(s);
  return true;
}

bool write_raytracer_data(const std::string& out_dir, std::string* error) {
  namespace fs = std::filesystem;
  const fs::path root(out_dir);
  const fs::path scene_dir = root / "data" / "rrm_vox";
  const fs::path frames_dir = root / "data" / "trace2";
  std::error_code ec;
  fs::create_directories(scene_dir, ec);
  if (!ec) fs::create_directories(frames_dir, ec);
  if (ec) {
    if (error) *error = "cannot make " + scene_dir.string() + ": " + ec.message();
    return false;
  }

  const std::string scene = raytracer_realtime_scene();
  {
    // The scene must load and fit the realtime part's grid.
    RrmScene* check = rrm_parse_text(scene.c_str());
    const bool fits = check && check->camera && check->camera->width <= 40 && check->camera->height <= 40;
    rrm_free(check);
    if (!fits) {
      if (error) *error = std::string("my_scene.rrm does not load: ") + rrm_error_text();
      return false;
    }
  }
  std::vector<uint8_t> frames;
  const unsigned cores = std::thread::hardware_concurrency();
  if (!raytracer_trace2_frames(cores ? static_cast<int>(std::min(cores, 8u)) : 1, &frames, error)) return false;

  const fs::path scene_path = scene_dir / "my_scene.rrm";
  const fs::path frames_path = frames_dir / "trace2.dat";
  std::ofstream scene_file(scene_path, std::ios::binary);
  scene_file.write(scene.data(), static_cast<std::streamsize>(scene.size()));
  scene_file.close();
  std::ofstream frames_file(frames_path, std::ios::binary);
  frames_file.write(reinterpret_cast<const char*>(frames.data()), static_cast<std::streamsize>(frames.size()));
  frames_file.close();
  if (!scene_file || !frames_file) {
    if (error) *error = "cannot write " + (scene_file ? frames_path : scene_path).string();
    return false;
  }
  return true;
}
