// Feeds arbitrary text to the RRM loader through the data layer (archives
// first, then the loose file), then animates and traces what loaded. A
// malformed number ends the process in the tokenizer; here the fatal handler
// throws instead, and the next load releases what the cut-short one held.
// Nothing else may crash or read out of bounds.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "display/output_driver.h"
#include "raytracer/rrm_scene.h"
#include "raytracer/rrm_trace.h"
#include "services/fatal.h"

namespace {

struct FatalExit {
  int code;
};

void throw_fatal(int code) { throw FatalExit{code}; }

constexpr int IMAGE = 12;  // a corner of the camera's grid is enough
uint32_t pixels[IMAGE * IMAGE];

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char pattern[] = "/tmp/velmora-fuzz-rrm-XXXXXX";
  if (!mkdtemp(pattern) || chdir(pattern) != 0) std::abort();
  set_fatal_handler(throw_fatal);
  std::freopen("/dev/null", "w", stdout);  // "tok: %s" lines
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* f = std::fopen("s.rrm", "wb");
  if (!f) std::abort();
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  RrmScene* scene = nullptr;
  try {
    scene = rrm_load("s.rrm");
  } catch (const FatalExit&) {
    return 0;
  }
  if (!scene) {
    rrm_error_text();
    return 0;
  }
  PixelBuffer image{};
  image.width = IMAGE;
  image.height = IMAGE;
  image.pixels = pixels;
  for (float time : {0.0f, 2.5f, 1e9f}) {
    rrm_animate(scene, time);
    if (scene->camera) {
      rrm_trace_image(scene->camera, scene, &image);
      rrm_trace_image_plain(scene->camera, scene, &image);
    }
  }
  rrm_free(scene);
  return 0;
}
