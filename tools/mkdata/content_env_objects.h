// The environment-mapped objects' data: the two exploding meshes, their
// chrome map (read only in its middle half) and the background, under
// data/kivra.
#pragma once
#include "tools/mkdata/data_tree.h"

void content_env_objects(DataTree* tree);
