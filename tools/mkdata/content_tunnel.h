// The tunnel part's data: the tube texture (tiles both ways), the particle
// sprite and the sign the particles gather into, under data/tunnel.
#pragma once
#include "tools/mkdata/data_tree.h"

void content_tunnel(DataTree* tree);
