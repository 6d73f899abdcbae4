// The two direct textured fillers that the textured triangle entry point
// (engine/entry.h) uses instead of the renderer for buffers without a depth
// buffer, or with both a depth buffer and a shade table. Affine mapping of
// screen-space vertices (x, y, and u, v in texels), 16.16 stepping, spans
// clipped to the buffer's clip rectangle and written through its row table.
//
// Contract: texture holds 256 x 256 pixels; texel ((v >> 16) & 255) * 256 +
// ((u >> 16) & 255) never leaves them.
#pragma once
#include <cstdint>

struct PixelBuffer;
struct DriverVertex;

// No depth test, no shading.
void direct_textured_triangle(PixelBuffer* buffer, const DriverVertex* p0, const DriverVertex* p1,
                              const DriverVertex* p2, const uint32_t* texture);
// Also steps z (the third float) in 16.16 and writes a pixel only where that
// value is less than the stored depth, storing the 16.16 value.
void direct_textured_triangle_depth(PixelBuffer* buffer, const DriverVertex* p0, const DriverVertex* p1,
                                    const DriverVertex* p2, const uint32_t* texture);
