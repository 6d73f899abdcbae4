// The credits' data: the border picture (also the water part's panels), the
// purple texture of the turning sphere of directions and the six credit
// masks, under data/credits.
#pragma once
#include "tools/mkdata/data_tree.h"

void content_credits(DataTree* tree);
