// The renderer's entry points that the rest of the show reaches: the output
// drivers' triangle slots forward to the two triangle routines with their
// current buffer, and the water effect projects points through the shared
// renderer. Each vertex is six floats x, y, z, u, v, shade.
#pragma once
#include <cstdint>

struct PixelBuffer;
struct DriverVertex;

void engine_flat_triangle(PixelBuffer* buffer, const DriverVertex* p0, const DriverVertex* p1,
                          const DriverVertex* p2, uint32_t colour);
void engine_textured_triangle(PixelBuffer* buffer, const DriverVertex* p0, const DriverVertex* p1,
                              const DriverVertex* p2, const uint32_t* texture_pixels);
// out = projection of in (x, y, z) with the shared renderer; nothing before
// the renderer exists.
void engine_project_point(float* out, const float* in);
