// The tunnel's particle sign from arbitrary bytes: the part loads over the
// content builder's texture and sprite with the fuzzed sign.scx (any length:
// a short sign leaves the rest unlit), draws frames through the gathering and
// unloads.
#include "effects2d/tunnel.h"
#include "fuzz/parts/part_fixture.h"
#include "tools/mkdata/content_tunnel.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static const ContentUnit content[] = {content_tunnel};
  part_fixture_setup(content, 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  part_fixture_write("data/tunnel/sign.scx", data, size);
  part_fixture_round(tunnel_part, 3);
  return 0;
}
