// The picture part's picture, data/picvisa/pic.vio (380 x 480, shown between
// two black panels).
#pragma once
#include "tools/mkdata/data_tree.h"

void content_picture(DataTree* tree);
