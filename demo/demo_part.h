// The records every part receives: DemoPart (a part's name and six operations)
// and DemoContext (the shared state of the show). Parts read only driver,
// wait_frame and frame_clock; the rest belongs to the sequencer and the music.
#pragma once
#include <atomic>
#include <cstdint>

struct OutputDriver;
struct DemoContext;

struct DemoPart {
  const char* name;                       // printed only when load fails
  int (*load)(DemoContext* context);      // 1 on success
  int (*start)(DemoContext* context);     // result ignored
  int (*event)(DemoContext* context, int cue);  // result ignored
  int (*frame)(DemoContext* context);     // exactly 1 to go on
  int (*unload)(DemoContext* context);    // never called by the sequencer
  int (*update)(DemoContext* context);    // result ignored
};

struct DemoContext {
  OutputDriver* driver;
  void (*wait_frame)();            // returns at the next 14 ms timer tick
  std::atomic<float> frame_clock;  // +1.0 per tick, written by the timer thread
  uint32_t timer_id;
  std::atomic<int32_t> frame_count;  // +1 per tick, written by the timer thread
  int32_t part_control;
  int32_t sync_handled;
  int32_t signal;
  int32_t count;
  int32_t last_part;
  int32_t synchro_count;
  uint32_t sync_code;
};

// Operations that do nothing, for the slots a part leaves empty; parts that
// share one empty operation point their slots at these.
inline int part_does_nothing(DemoContext*) { return 0; }
inline int part_ignores_cue(DemoContext*, int) { return 0; }
