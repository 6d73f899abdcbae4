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
