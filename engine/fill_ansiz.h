// "ansiz": the depth-tested twin of "ansi", with the same 13 slots, the same
// rasterisation and pixel rules and a per-pixel test against the target's
// depth buffer. Registered by the polygon-driver registry.
#pragma once
#include "engine/polygon_driver.h"

extern const PolygonDriver ansiz_driver;
