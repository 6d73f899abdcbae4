// The periodic frame timer (shaped after the multimedia timer the show was
// written for): a system-time check, a capability check, a periodic event that
// calls back with its identifier on the timer's own thread, its removal, and
// the sleep of the frame wait. Called by the music and timer code of the demo
// system (start_timer, wait_frame, stop_music).
// Native: a POSIX thread sleeping to absolute deadlines. Virtual: no thread;
// the virtual clock fires the callback on the main thread.
#pragma once
#include <atomic>
#include <cstdint>

// id = the identifier set_event returned; user = the user value given to it.
using TimerCallback = void (*)(uint32_t id, uintptr_t user);

struct TimerOps {
  const char* name;
  int (*get_system_time)();  // 0 = ok, non-zero = error
  int (*get_dev_caps)();     // 0 = ok, non-zero = error
  // Periodic event every delay ms; returns its identifier (never 0), 0 on
  // failure. The callback may run before set_event has returned.
  uint32_t (*set_event)(uint32_t delay_ms, uint32_t resolution_ms, TimerCallback callback,
                        uintptr_t user, int periodic);
  // 0 = ok. Once it returns, no callback of the event runs any more.
  int (*kill_event)(uint32_t id);
  // The frame wait. Returns once *counter differs from seen; at once if it
  // differs already. The counter is written only by callbacks of this
  // backend's events, so the wait must let them run and look again after
  // every one of them:
  //  - native: the caller sleeps (no spinning, no polling) until a callback
  //    has returned on the timer's thread, which wakes it;
  //  - virtual: the clock advances a tick at a time on the caller's thread,
  //    which fires the callbacks there.
  // A counter that no callback changes keeps it waiting; the show waits only
  // while its timer runs.
  void (*wait)(const std::atomic<int32_t>* counter, int32_t seen);
};

extern const TimerOps timer_native;
extern const TimerOps timer_virtual;

extern const TimerOps* mmtimer;
void timer_install(const TimerOps* ops);
