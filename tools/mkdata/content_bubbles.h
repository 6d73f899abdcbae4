// The bubble picture part's picture, data/p1pic/bubbla.vio (320 x 480).
#pragma once
#include "tools/mkdata/data_tree.h"

void content_bubbles(DataTree* tree);
