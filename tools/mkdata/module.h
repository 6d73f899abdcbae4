// The show's music, velmora.xm: a five-minute piece in A minor at 125 beats
// per minute on twelve channels, one section per part (arranged from the
// timeline's sections), with the timeline's sync codes as W effects on its
// last channel (whose note column carries a quiet echo of the lead).
#pragma once
#include "tools/writers/xm_writer.h"

constexpr int MODULE_CHANNELS = 12;
constexpr int MODULE_SYNC_CHANNEL = 11;
constexpr int MODULE_PATTERN_ROWS = 64;

XmModule build_module();
