// "ansi": the portable polygon driver, floating-point scanline fillers without
// a depth test for textures of any size (13 slots: 0, 2, 6, 7, 8, 9, 10, 11,
// 15, 16, 18, 20, 24). Registered by the polygon-driver registry; "ansiz"
// shares its rasteriser with the depth test switched on.
#pragma once
#include "engine/polygon_driver.h"

extern const PolygonDriver ansi_driver;

// The family's rasteriser for one slot: depth_tested adds the per-pixel depth
// test of "ansiz" (and its clamp of the flat colour). A slot outside the
// family draws nothing.
void ansi_family_fill(int slot, bool depth_tested, RenderTarget* target, const RenderMaterial* material,
                      const float* a, const float* b, const float* c);

// Both drivers of the family: the family's 13 slots, each a fixed slot of the
// rasteriser with or without the depth test, the others stubs.
template <bool DEPTH, int SLOT>
void ansi_family_slot(RenderTarget* target, const RenderMaterial* material, const float* a, const float* b,
                      const float* c) {
  ansi_family_fill(SLOT, DEPTH, target, material, a, b, c);
}

template <bool DEPTH>
constexpr PolygonDriver make_ansi_family(const char* name, const char* description, uint32_t capabilities) {
  PolygonDriver d = {name, description, capabilities, {}, 0};
  for (auto& s : d.slots) s = polygon_stub_fill;
  d.slots[0] = ansi_family_slot<DEPTH, 0>;
  d.slots[2] = ansi_family_slot<DEPTH, 2>;
  d.slots[6] = ansi_family_slot<DEPTH, 6>;
  d.slots[7] = ansi_family_slot<DEPTH, 7>;
  d.slots[8] = ansi_family_slot<DEPTH, 8>;
  d.slots[9] = ansi_family_slot<DEPTH, 9>;
  d.slots[10] = ansi_family_slot<DEPTH, 10>;
  d.slots[11] = ansi_family_slot<DEPTH, 11>;
  d.slots[15] = ansi_family_slot<DEPTH, 15>;
  d.slots[16] = ansi_family_slot<DEPTH, 16>;
  d.slots[18] = ansi_family_slot<DEPTH, 18>;
  d.slots[20] = ansi_family_slot<DEPTH, 20>;
  d.slots[24] = ansi_family_slot<DEPTH, 24>;
  return d;
}
