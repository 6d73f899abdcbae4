// Pictures of the tree as PNG files, for looking at the generated art:
// every ".vio" becomes <dir>/<path with '/' as '_'>.png (its rgba block, or
// its palette and indices when it has no rgba block).
#pragma once
#include <string>

#include "tools/mkdata/data_tree.h"

bool preview_write(const DataTree& tree, const std::string& dir, std::string* error);
