// The second raytracing part's stored frames from arbitrary bytes: any
// length, whole frames or not. The part loads, cross-fades a few frames (past
// the last stored one too) and unloads; the frame data it keeps beyond its
// unload is released after each round.
#include "fuzz/parts/part_fixture.h"
#include "raytracer/second_part.h"

namespace {
void no_content(DataTree*) {}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static const ContentUnit content[] = {no_content};
  part_fixture_setup(content, 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  part_fixture_write("data/trace2/trace2.dat", data, size);
  // 0.05 stored frames a tick: passes 25 ticks apart reach frame 5.
  part_fixture_round(second_raytracing_part, 5, 25.0f, second_part_reset);
  return 0;
}
