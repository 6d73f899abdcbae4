// The show's music, velmora.xm: a four-minute piece in A minor at 125 beats
// per minute on twenty channels, one section per part (arranged from the
// timeline's sections, quiet where a picture holds and loudest in the
// tunnel), spread across the stereo field by panned voices and echoes, with
// the timeline's sync codes as W effects on its last channel (whose note
// column plays the toms of the fills).
#pragma once
#include "tools/writers/xm_writer.h"

constexpr int MODULE_CHANNELS = 20;
constexpr int MODULE_SYNC_CHANNEL = 19;
constexpr int MODULE_PATTERN_ROWS = 64;

XmModule build_module();
