// "ansiz": the portable family's rasteriser with the depth test switched on.
#include "engine/fill_ansiz.h"

#include "engine/fill_ansi.h"

namespace {

template <int SLOT>
void ansiz_slot(RenderTarget* target, const RenderMaterial* material, const float* a, const float* b,
                const float* c) {
  ansi_family_fill(SLOT, true, target, material, a, b, c);
}

constexpr PolygonDriver make_ansiz() {
  PolygonDriver d = {"ansiz", "ANSI zbuffered (arbitary tsize) software polygondrawer", 0x8080, {}, 0};
  for (auto& s : d.slots) s = polygon_stub_fill;
  d.slots[0] = ansiz_slot<0>;
  d.slots[2] = ansiz_slot<2>;
  d.slots[6] = ansiz_slot<6>;
  d.slots[7] = ansiz_slot<7>;
  d.slots[8] = ansiz_slot<8>;
  d.slots[9] = ansiz_slot<9>;
  d.slots[10] = ansiz_slot<10>;
  d.slots[11] = ansiz_slot<11>;
  d.slots[15] = ansiz_slot<15>;
  d.slots[16] = ansiz_slot<16>;
  d.slots[18] = ansiz_slot<18>;
  d.slots[20] = ansiz_slot<20>;
  d.slots[24] = ansiz_slot<24>;
  return d;
}

}  // namespace

constinit const PolygonDriver ansiz_driver = make_ansiz();
