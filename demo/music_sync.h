// The music, the frame timer and the sync dispatch: start-up and shutdown of
// the music library, the 14 ms timer whose callback advances the context's
// frame counters, the sync callback, and the table that turns the newest sync
// code into a part action. Called by start-up and the sequencer loop.
#pragma once
#include <cstdint>

#include "platform/mmtimer.h"

struct OutputDriver;

// The module the show plays, a plain path.
constexpr const char* MODULE_NAME = "velmora.xm";

void start_music(const char* module_name);  // startup, options, init, load
void play_music();                          // play looping, install the sync callback
int start_timer(TimerCallback callback, uint32_t* identifier);  // 1 ok / 0
void rewind_music();                        // position 0
void poll_music();                          // once per pass
void sync_callback(uint32_t code, uint32_t position, uint32_t row);
void dispatch_sync();                       // once per pass, after poll_music
void wait_frame();                          // until the next tick
void stop_music();                          // timer, then the music
[[noreturn]] void music_failure();
// Closes the music library if it is open, unchecked (a failure path's
// clean-up: the module need not be playing).
void close_music();
// Kills the frame timer if it runs, then closes the music library if it is
// open, quietly; what must stop before the process ends by fatal_exit.
void stop_timer_and_music();

// The 14 ms callback: counts a tick when called with the show's timer id.
void timer_callback(uint32_t id, uintptr_t user);

// What each of the 256 codes does.
enum SyncActionKind : uint8_t {
  SYNC_NOTHING = 0,
  SYNC_START,          // the part's start
  SYNC_START_LAST,     // the part's start, then last_part = 1
  SYNC_CURRENT,        // make the part current
  SYNC_CURRENT_COUNT,  // make it current and count it
  SYNC_STOP,           // stop whichever part is current
  SYNC_CUE,            // the part's event with a cue number
};
struct SyncAction {
  uint8_t kind;
  uint8_t digit;  // the part
  uint8_t cue;    // for SYNC_CUE
};
SyncAction sync_action(uint32_t code);

// The driver music_failure closes (the selected one, also before start-up
// stores it in the context).
void music_set_driver(OutputDriver* driver);
