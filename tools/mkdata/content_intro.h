// The intro's data: the opening picture, the group picture, the title strip
// and the figure ("lady") scene with its meshes, environment maps and the
// tiled backdrop, all under data/intro.
#pragma once
#include "tools/mkdata/data_tree.h"

void content_intro(DataTree* tree);
