// The periodic frame timer (shaped after the multimedia timer the show was
// written for): a system-time check, a capability check, a periodic event that
// calls back with its identifier on the timer's own thread, and its removal.
// Native: a POSIX thread sleeping to absolute deadlines. Virtual: no thread;
// the virtual clock fires the callback on the main thread.
#pragma once
#include <cstdint>

// id = the identifier set_event returned; user = the user value given to it.
using TimerCallback = void (*)(uint32_t id, uintptr_t user);

struct TimerOps {
  const char* name;
  int (*get_system_time)();  // 0 = ok, non-zero = error
  int (*get_dev_caps)();     // 0 = ok, non-zero = error
  // Periodic event every delay ms; returns its identifier, 0 on failure.
  uint32_t (*set_event)(uint32_t delay_ms, uint32_t resolution_ms, TimerCallback callback,
                        uintptr_t user, int periodic);
  int (*kill_event)(uint32_t id);  // 0 = ok
  // Called by wait_frame on every turn of its busy wait: native lets the CPU
  // breathe, virtual advances the clock by one tick.
  void (*idle)();
};

extern const TimerOps timer_native;
extern const TimerOps timer_virtual;

extern const TimerOps* mmtimer;
void timer_install(const TimerOps* ops);
