// The spline worm's key list from arbitrary bytes: the part loads over the
// content builder's horizon picture with the fuzzed keylist.dat, draws a few
// frames and unloads. Key counts far beyond the file, numbers that run out
// and keys past a track's limit must end in a failed load or a worm, in time
// bounded by the input.
#include "effects3d/worm.h"
#include "fuzz/parts/part_fixture.h"
#include "tools/mkdata/content_worm.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static const ContentUnit content[] = {content_worm};
  part_fixture_setup(content, 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  part_fixture_write("data/mask/keylist.dat", data, size);
  part_fixture_round(worm_part, 3);
  return 0;
}
