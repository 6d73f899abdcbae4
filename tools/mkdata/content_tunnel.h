// The tunnel part's data: the tube texture (tiles both ways), the particle
// sprite and the sign the particles gather into, under data/tunnel.
#pragma once
#include "tools/mkdata/data_tree.h"

// Lit pixels of the sign; the part takes at most 1300 of them as particles.
int content_tunnel_sign_pixels(const DataTree& tree);
void content_tunnel(DataTree* tree);
