// "mmx256z": the polygon driver the renderer always selects. Depth-tested
// fills of 32-bit targets with affine 256x256 textures (9 slots: 0, 6, 7, 9,
// 11, 15, 16, 18, 20), edges walked in floating point, spans stepped in 16.16
// with integer SIMD per-pixel work (SSE2) and a plain scalar twin that gives
// the same pixels and depths.
//
// Contract: a texture is addressed as 256 x 256 texels whatever its size
// (index ((u >> 16) + (v >> 16) * 256) & 65535), so every texture given to
// these fills must hold 256 x 256 pixels; one with fewer than 65536 texels is
// not sampled at all (the triangle is skipped). Vertices are not changed.
// The SIMD spans work on groups of four words: after a span's last pixel
// they may read up to three more words of the pixels and depths and write
// them back unchanged, never beyond width x height words.
#pragma once
#include "engine/polygon_driver.h"

// SIMD spans where the build has SSE2, else the scalar twin.
extern const PolygonDriver mmx256z_driver;
// The scalar twin of every slot (not registered; for tests and benchmarks).
extern const PolygonDriver mmx256z_scalar_driver;
// True when mmx256z_driver runs SIMD spans.
bool mmx256z_has_simd();
