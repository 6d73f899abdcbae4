// The fractal zoom's data under data/fzoom: the log-polar ring table of a
// deep Mandelbrot zoom (circles.dat), the palette picture and the nine
// greetings (group names on the transparent key colour red 250).
#pragma once
#include <cstdint>

#include "tools/mkdata/data_tree.h"

// The largest ring any view pixel uses, computed as the fractal part does.
int fractal_view_rings(int width, int height, double ratio);
// Where the zoom ends: the last ring shift the part draws.
// The zoom runs 0.75 rings a tick; at 911 it ends 1216 ticks after it started,
// eight bars and fourteen rows, a row before the next part starts.
constexpr int FRACTAL_LAST_SHIFT = 911;
constexpr int GREETING_LAST_SHIFT = 820;  // slot 8 ends there

void content_fractal(DataTree* tree, int threads);
