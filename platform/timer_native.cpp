// The native frame timer: one POSIX thread per event, sleeping to absolute
// deadlines on the monotonic clock so that the period does not drift, and
// calling back with the event's identifier. The frame wait sleeps on a count
// of finished callbacks that every event thread bumps and wakes.
#include <pthread.h>
#include <time.h>

#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/mmtimer.h"

namespace {

constexpr int MAX_EVENTS = 4;

struct TimerEvent {
  uint32_t id;  // 0 = slot free
  uint32_t period_ms;
  int periodic;
  TimerCallback callback;
  uintptr_t user;
  pthread_t thread;
  std::atomic<bool> stop;
};

struct NativeTimers {
  std::mutex lock;  // guards the slots; never held while a callback runs
  TimerEvent events[MAX_EVENTS];
  uint32_t next_id = 1;
  // Callbacks that have returned, of any event; waiters sleep on it (a futex).
  std::atomic<uint32_t> callbacks_done{0};
};

NativeTimers timers;

void add_ms(timespec* t, uint32_t ms) {
  t->tv_nsec += long(ms % 1000) * 1000000L;
  t->tv_sec += time_t(ms / 1000);
  if (t->tv_nsec >= 1000000000L) {
    t->tv_nsec -= 1000000000L;
    t->tv_sec++;
  }
}

void* run_event(void* argument) {
  TimerEvent* event = static_cast<TimerEvent*>(argument);
  timespec deadline;
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  for (;;) {
    add_ms(&deadline, event->period_ms);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) != 0) {
      if (event->stop.load()) return nullptr;
    }
    if (event->stop.load()) return nullptr;
    event->callback(event->id, event->user);
    timers.callbacks_done.fetch_add(1, std::memory_order_release);
    timers.callbacks_done.notify_all();
    if (!event->periodic) return nullptr;
  }
}

int n_get_system_time() {
  timespec now;
  return clock_gettime(CLOCK_REALTIME, &now) == 0 ? 0 : 1;
}

int n_get_dev_caps() {
  timespec resolution;
  return clock_getres(CLOCK_MONOTONIC, &resolution) == 0 ? 0 : 1;
}

uint32_t n_set_event(uint32_t delay_ms, uint32_t, TimerCallback callback, uintptr_t user, int periodic) {
  if (!callback || delay_ms == 0) return 0;
  std::lock_guard<std::mutex> guard(timers.lock);
  for (TimerEvent& event : timers.events) {
    if (event.id != 0) continue;
    uint32_t id = timers.next_id++;
    if (timers.next_id == 0) timers.next_id = 1;
    event.id = id;
    event.period_ms = delay_ms;
    event.periodic = periodic;
    event.callback = callback;
    event.user = user;
    event.stop.store(false);
    if (pthread_create(&event.thread, nullptr, run_event, &event) != 0) {
      event.id = 0;
      return 0;
    }
    return id;
  }
  return 0;
}

int n_kill_event(uint32_t id) {
  pthread_t thread;
  {
    std::lock_guard<std::mutex> guard(timers.lock);
    TimerEvent* found = nullptr;
    for (TimerEvent& event : timers.events)
      if (id != 0 && event.id == id) found = &event;
    if (!found) return 1;
    found->stop.store(true);
    thread = found->thread;
  }
  // Once joined, no callback of this event runs any more.
  pthread_join(thread, nullptr);
  std::lock_guard<std::mutex> guard(timers.lock);
  for (TimerEvent& event : timers.events)
    if (event.id == id) event.id = 0;
  return 0;
}

void n_wait(const std::atomic<int32_t>* counter, int32_t seen) {
  for (;;) {
    // Read the count before the counter: a callback that changes the counter
    // after this look bumps the count too, so the sleep below cannot miss it.
    uint32_t done = timers.callbacks_done.load(std::memory_order_acquire);
    if (counter->load() != seen) return;
    timers.callbacks_done.wait(done, std::memory_order_acquire);
  }
}

}  // namespace

const TimerOps timer_native = {"native timer", n_get_system_time, n_get_dev_caps, n_set_event,
                               n_kill_event, n_wait};
