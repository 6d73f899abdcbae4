// Stand-in records for parts that have not landed yet: each carries its
// part's real name string, loads a small card of its own colour, and in every
// frame waits once, shows the card doubled over the screen and goes on. They
// never end by themselves.
#pragma once

#include "demo/demo_part.h"
#include "demo/part_table.h"

extern DemoPart placeholder_parts[PART_COUNT];
