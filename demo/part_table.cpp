// The part table. A part that has landed replaces its placeholder entry with
// its own record (and its header include).
#include "demo/part_table.h"

#include "demo/placeholder_parts.h"

DemoPart* part_table[PART_COUNT] = {
    &placeholder_parts[0x0],  // intro_part (effects3d/intro.h)
    &placeholder_parts[0x1],  // credits_part (effects3d/credits.h)
    &placeholder_parts[0x2],  // water_part (effects3d/water.h)
    &placeholder_parts[0x3],  // realtime_raytracing_part (raytracer/realtime_part.h)
    &placeholder_parts[0x4],  // displacement_part (effects2d/displacement.h)
    &placeholder_parts[0x5],  // bubbles_part (effects2d/bubbles.h)
    &placeholder_parts[0x6],  // tunnel_part (effects2d/tunnel.h)
    &placeholder_parts[0x7],  // fractal_zoom_part (effects2d/fractal_zoom.h)
    &placeholder_parts[0x8],  // env_objects_part (effects3d/env_objects.h)
    &placeholder_parts[0x9],  // picture_part (effects2d/picture_part.h)
    &placeholder_parts[0xA],  // second_raytracing_part (raytracer/second_part.h)
    &placeholder_parts[0xB],  // worm_part (effects3d/worm.h)
    &placeholder_parts[0xC],  // end_part (effects2d/end_part.h)
};

const int part_load_order[PART_COUNT] = {0x0, 0x1, 0x2, 0x3, 0x4, 0x5, 0x6,
                                         0x7, 0x8, 0x9, 0xB, 0xA, 0xC};
