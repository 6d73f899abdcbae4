// The spline worm's data: the horizon picture and the key list of its nine
// control points, under data/mask.
#pragma once
#include "tools/mkdata/data_tree.h"

constexpr int WORM_KEYS = 16;  // keys per track; the part plays one key per ~143 ticks

void content_worm(DataTree* tree);
