// Feeds arbitrary text to the .v3d loader, then plays what loaded for a few
// frames through the scene player. A malformed number ends the process in the
// tokenizer; here the fatal handler throws instead, and the next load releases
// what the cut-short one held. Nothing else may crash or read out of bounds.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engine/scene.h"
#include "engine/scene_player.h"
#include "fuzz/engine/fuzz_player_driver.h"
#include "services/fatal.h"
#include "services/sine_table.h"
#include "tools/writers/v3o_writer.h"
#include "tools/writers/vio_writer.h"

namespace {

FuzzTarget target;

struct FatalExit {
  int code;
};

void throw_fatal(int code) { throw FatalExit{code}; }

void write_file(const char* path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path, "wb");
  if (!f) std::abort();
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// Meshes the fuzzed scenes can name: "tri.v3o" (flat and smooth faces, a
// line and a point) and "tex.v3o" (textured and environment-mapped faces).
void write_meshes() {
  V3oMesh mesh;
  mesh.name = "tri";
  mesh.materials = {{"flat", 0x02, 200, 100, 50, 0}, {"smooth", 0x04, 50, 100, 200, 0}};
  mesh.vertices = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
  mesh.faces = {{4, 0, 0, 1, 2}, {4, 1, 0, 2, 3}, {2, 0, 1, 3}, {1, 1, 2}};
  write_file("tri.v3o", v3o_encode(mesh));
  mesh.name = "tex";
  mesh.textures = {"skin.vio"};
  mesh.materials = {{"skin", 0x14, 0, 0, 0, 0}, {"chrome", 0x80, 0, 0, 0, 0}};
  mesh.faces = {{4, 0, 0, 1, 2, {0, 255, 0}, {0, 0, 255}}, {4, 1, 0, 2, 3}};
  write_file("tex.v3o", v3o_encode(mesh));
  VioImage image;
  image.width = image.height = 256;
  image.flags = 0x04;
  image.rgba.assign(256 * 256, 0x00406080);
  write_file("skin.vio", vio_encode(image));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char pattern[] = "/tmp/velmora-fuzz-scene-XXXXXX";
  if (!mkdtemp(pattern) || chdir(pattern) != 0) std::abort();
  write_meshes();
  build_sine_table();
  set_fatal_handler(throw_fatal);
  std::freopen("/dev/null", "w", stdout);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  write_file("s.v3d", std::vector<uint8_t>(data, data + size));
  Scene* scene = nullptr;
  try {
    scene = scene_load("s.v3d", "", "");
  } catch (const FatalExit&) {
    return 0;
  }
  if (!scene) return 0;
  player_set_view(&target.buffer, scene->camera);
  for (float time : {0.0f, 1.5f, 1e6f}) {
    scene->time = time;
    player_prepare(scene);
    player_draw_scene(scene);
  }
  scene_free(scene);
  return 0;
}
