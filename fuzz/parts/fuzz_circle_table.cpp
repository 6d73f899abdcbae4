// The fractal zoom's ring table from arbitrary bytes: the part loads over the
// content builder's palette and greetings with the fuzzed circles.dat, draws
// a few frames (the offset table indexes the ring table) and unloads.
#include "effects2d/fractal_zoom.h"
#include "fuzz/parts/part_fixture.h"
#include "tools/mkdata/content_fractal.h"

namespace {
void fractal_content(DataTree* tree) { content_fractal(tree, 4); }
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static const ContentUnit content[] = {fractal_content};
  part_fixture_setup(content, 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  part_fixture_write("data/fzoom/circles.dat", data, size);
  part_fixture_round(fractal_zoom_part, 3);
  return 0;
}
