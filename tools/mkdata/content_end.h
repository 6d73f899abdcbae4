// The end part's data: the closing picture (640 x 480) and the text mask of
// its middle column (160 x 480, index 2 = text), under data/endpart.
#pragma once
#include "tools/mkdata/data_tree.h"

void content_end(DataTree* tree);
