// The part table: the thirteen parts by the high digit of their sync codes,
// and the order in which start-up loads them.
#include "demo/part_table.h"

#include "effects2d/bubbles.h"
#include "effects2d/displacement.h"
#include "effects2d/end_part.h"
#include "effects2d/fractal_zoom.h"
#include "effects2d/picture_part.h"
#include "effects2d/tunnel.h"
#include "effects3d/credits.h"
#include "effects3d/env_objects.h"
#include "effects3d/intro.h"
#include "effects3d/water.h"
#include "effects3d/worm.h"
#include "raytracer/realtime_part.h"
#include "raytracer/second_part.h"

DemoPart* part_table[PART_COUNT] = {
    &intro_part,                // 0
    &credits_part,              // 1
    &water_part,                // 2
    &realtime_raytracing_part,  // 3
    &displacement_part,         // 4
    &bubbles_part,              // 5
    &tunnel_part,               // 6
    &fractal_zoom_part,         // 7
    &env_objects_part,          // 8
    &picture_part,              // 9
    &second_raytracing_part,    // A
    &worm_part,                 // B
    &end_part,                  // C
};

const int part_load_order[PART_COUNT] = {0x0, 0x1, 0x2, 0x3, 0x4, 0x5, 0x6,
                                         0x7, 0x8, 0x9, 0xB, 0xA, 0xC};
