// The water part's data: the torus, its environment map and the pool floor
// seen through the water, under data/water.
#pragma once
#include "tools/mkdata/data_tree.h"

void content_water(DataTree* tree);
