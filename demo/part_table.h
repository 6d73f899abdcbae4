// The thirteen parts of the show: the table the dispatcher indexes by a sync
// code's high digit, and the order start-up loads them in.
#pragma once

#include "demo/demo_part.h"

constexpr int PART_COUNT = 13;

// part_table[digit]; tests may put their own records in it.
extern DemoPart* part_table[PART_COUNT];

// Digits in load order: intro, credits, water, realtime raytracing,
// displacement, p1pic, tunnel, fractal zoom, environment objects, picvisa,
// spline worm, second raytracing part, end part.
extern const int part_load_order[PART_COUNT];
