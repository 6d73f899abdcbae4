// The displacement part's two textures, under data/mucker. Both tile: the
// part reads them by angle (rows, wrapping) and radius (columns).
#pragma once
#include "tools/mkdata/data_tree.h"

void content_displacement(DataTree* tree);
