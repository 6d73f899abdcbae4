// The sequencer: the show's one DemoContext, the part being run, and the loop
// that presents, runs the current part, polls the music, dispatches the
// newest sync code and reads the keyboard. Called by start-up (run_show) and
// by the sync dispatcher (make_current, stop_current).
#pragma once

#include "demo/demo_part.h"

extern DemoContext demo_context;
// The part being run, or null.
extern DemoPart* current_part;

// Runs passes until Escape, or until the current part ends after the end
// part's start cue; then returns to start-up's shutdown.
void run_show();
void make_current(DemoPart* part);
void stop_current();

// Someone watching the show pass by pass (the capture tool's statistics).
// Any slot may be null.
struct ShowObserver {
  void (*part_begin)(const DemoPart* part);  // before the current part's update
  void (*part_end)(const DemoPart* part);    // after its frame
  void (*wait_begin)();                      // wait_frame starts waiting
  void (*wait_end)();                        // and has seen the tick
  void (*code_acted)(uint32_t code);         // the dispatcher acts on a sync code
};
void sequencer_observe(const ShowObserver* observer);
const ShowObserver* sequencer_observer();
