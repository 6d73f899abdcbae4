// Stand-in for the renderer's entry points until the triangle renderer lands:
// triangles draw nothing and points are not projected.
#include "engine/entry.h"

void engine_flat_triangle(PixelBuffer*, const DriverVertex*, const DriverVertex*, const DriverVertex*,
                          uint32_t) {}
void engine_textured_triangle(PixelBuffer*, const DriverVertex*, const DriverVertex*, const DriverVertex*,
                              const uint32_t*) {}
void engine_project_point(float*, const float*) {}
