// The virtual frame timer: events are listeners of the virtual clock and fire
// on the caller's thread; the frame wait advances the clock a tick at a time.
// Tests may make each step fail.
#include <cstdint>

#include "platform/mmtimer.h"
#include "platform/timer_virtual.h"
#include "platform/virtual_clock.h"

namespace {

constexpr int MAX_EVENTS = 4;
constexpr uint32_t TICK_MS = 14;

struct VirtualEvent {
  uint32_t id;  // 0 = free
  uint32_t ticks_per_call;
  uint32_t ticks_left;
  int periodic;
  TimerCallback callback;
  uintptr_t user;
};

struct VirtualTimers {
  VirtualEvent events[MAX_EVENTS] = {};
  uint32_t next_id = 1;
  int failures = 0;
};

VirtualTimers vt;

// Counts down one tick and calls back when the count reaches zero, so a periodic event with
// ticks_per_call 2 fires on every second tick.
void on_tick(void* user) {
  VirtualEvent* event = static_cast<VirtualEvent*>(user);
  if (!event->id || --event->ticks_left > 0) return;
  event->ticks_left = event->ticks_per_call;
  // Copied before the call because a one-shot's slot is freed first, and its callback may set a
  // new event in that same slot.
  uint32_t id = event->id;
  TimerCallback callback = event->callback;
  uintptr_t value = event->user;
  if (!event->periodic) {
    event->id = 0;
    vclock_unlisten(on_tick, event);
  }
  callback(id, value);
}

int v_get_system_time() { return (vt.failures & VTIMER_FAIL_SYSTEM_TIME) ? 1 : 0; }
int v_get_dev_caps() { return (vt.failures & VTIMER_FAIL_DEV_CAPS) ? 1 : 0; }

uint32_t v_set_event(uint32_t delay_ms, uint32_t, TimerCallback callback, uintptr_t user, int periodic) {
  if ((vt.failures & VTIMER_FAIL_SET_EVENT) || !callback || delay_ms == 0) return 0;
  for (VirtualEvent& event : vt.events) {
    if (event.id) continue;
    // Rounds to the nearest tick: 20 ms gives 27 / 14 = 1, 21 ms gives 28 / 14 = 2. Below 7 ms the
    // result is 0 and is raised to 1, because on_tick decrements before it tests.
    uint32_t ticks = (delay_ms + TICK_MS / 2) / TICK_MS;
    if (ticks == 0) ticks = 1;
    event = {vt.next_id++, ticks, ticks, periodic, callback, user};
    vclock_listen(on_tick, &event);
    return event.id;
  }
  return 0;
}

// Id 0 marks a free slot and never matches; a one-shot that has fired is already gone and gives 1.
int v_kill_event(uint32_t id) {
  for (VirtualEvent& event : vt.events)
    if (id && event.id == id) {
      event.id = 0;
      vclock_unlisten(on_tick, &event);
      return 0;
    }
  return 1;
}

// Each tick runs the listeners on this thread, and their callbacks are what moves the counter.
void v_wait(const std::atomic<int32_t>* counter, int32_t seen) {
  while (counter->load() == seen) vclock_tick();
}

}  // namespace

const TimerOps timer_virtual = {"virtual timer", v_get_system_time, v_get_dev_caps, v_set_event,
                                v_kill_event, v_wait};

void vtimer_reset() {
  // Listeners go first, while the ids still show which slots have one.
  for (VirtualEvent& event : vt.events)
    if (event.id) vclock_unlisten(on_tick, &event);
  vt = VirtualTimers();
}

void vtimer_set_failures(int mask) { vt.failures = mask; }

int vtimer_live_events() {
  int n = 0;
  for (const VirtualEvent& event : vt.events) n += event.id ? 1 : 0;
  return n;
}
