// Feeds arbitrary bytes to the .v3o loader as a file, then draws what loaded
// through the scene player. Textures are looked up in a directory holding one
// small and one 256x256 picture, so both texture paths are reached.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/mesh.h"
#include "engine/scene.h"
#include "engine/scene_player.h"
#include "fuzz/engine/fuzz_player_driver.h"
#include "services/sine_table.h"
#include "tools/writers/vio_writer.h"

namespace {

FuzzTarget target;

void write_file(const char* path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path, "wb");
  if (!f) std::abort();
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

void write_picture(const char* path, int size) {
  VioImage image;
  image.width = image.height = size;
  image.flags = 0x04;
  image.rgba.assign(size_t(size) * size, 0x00808080);
  write_file(path, vio_encode(image));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char pattern[] = "/tmp/velmora-fuzz-mesh-XXXXXX";
  if (!mkdtemp(pattern) || chdir(pattern) != 0) std::abort();
  if (mkdir("tex", 0700) != 0) std::abort();
  write_picture("tex/a.vio", 256);
  write_picture("tex/b.vio", 16);
  build_sine_table();
  std::freopen("/dev/null", "w", stdout);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  write_file("m.v3o", std::vector<uint8_t>(data, data + size));
  SceneObject* object = object_create();
  object->kind = OBJECT_MESH;
  if (object_load(object, "m.v3o", "tex")) {
    object_update_radius(object);
    SceneCamera camera{};
    camera.matrix.m[0] = camera.matrix.m[4] = camera.matrix.m[8] = 1;
    camera.depth_offset = 400;
    player_set_view(&target.buffer, &camera);
    player_prepare(nullptr);
    player_draw_object(object);
    const Vec3 at{0, 0, 1};
    player_draw_mesh(object, &at, 100, -200, 300);
    if (Mesh* mesh = object_mesh(object)) mesh_compute_normals(mesh);
    player_set_view(nullptr, nullptr);  // the camera lives on this stack
  }
  object_free(object);
  return 0;
}
