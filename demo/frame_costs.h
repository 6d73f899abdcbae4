// Per-part frame costs, for the capture tool and the web page: observer slots
// that time each run of the current part's update and frame, leaving out its
// waits for the tick, on a clock the caller chooses, and the table of medians
// they print. One table at a time.
#pragma once
#include <cstdio>

#include "demo/sequencer.h"

// Forgets every cost; clock_ms gives milliseconds.
void frame_costs_reset(double (*clock_ms)());
void frame_costs_part_begin(const DemoPart* part);
void frame_costs_part_end(const DemoPart* part);
void frame_costs_wait_begin();
void frame_costs_wait_end();
// The four slots above as one observer.
extern const ShowObserver frame_costs_observer;
// One line per part that ran, in the order they first ran:
// part "NAME": frames N, median M ms, p99 P ms, max X ms
void frame_costs_print(FILE* out);
