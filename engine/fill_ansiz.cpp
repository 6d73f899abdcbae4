// "ansiz": the portable family's rasteriser with the depth test switched on.
#include "engine/fill_ansiz.h"

#include "engine/fill_ansi.h"

constinit const PolygonDriver ansiz_driver =
    make_ansi_family<true>("ansiz", "ANSI zbuffered (arbitary tsize) software polygondrawer", 0x8080);
