// The browser frame timer: periodic events kept as deadlines on the page's
// monotonic clock, fired on the main thread whenever the loop yields to the
// browser. The loop cannot block in a browser: the frame wait sleeps through
// Asyncify until the next deadline, fires what is due and looks again, and
// the music's poll yields when a pass did not (web_clock_end_pass).
#include <emscripten.h>

#include <cmath>
#include <cstdint>

#include "platform/mmtimer.h"
#include "platform/web/web_backends.h"
#include "platform/web/web_page.h"

namespace {

constexpr int MAX_EVENTS = 4;
constexpr double IDLE_YIELD_MS = 14.0;  // the longest yield while no event runs

struct WebEvent {
  uint32_t id;  // 0 = free
  double start_ms, period_ms;
  int64_t fired;  // periods completed so far
  int periodic;
  TimerCallback callback;
  uintptr_t user;
};

struct WebTimers {
  WebEvent events[MAX_EVENTS];
  uint32_t next_id = 1;
  bool pass_yielded = false;
  unsigned long yields = 0;
};

WebTimers timers;

// Resolves at the deadline, or earlier when the page calls Module.page.wake()
// (a music position or a key arrived) and wake_early is set.
EM_ASYNC_JS(void, web_sleep_until, (double deadline_ms, int wake_early), {
  await Module.page.sleep_until(deadline_ms, wake_early !== 0);
});

EM_JS(double, page_now_ms, (), { return performance.now(); });

// The first deadline after now of a live event; now + IDLE_YIELD_MS when
// there is none. Ticks that are overdue do not count: like a timer thread,
// they happened while the loop was busy.
double next_deadline(double now) {
  double best = now + IDLE_YIELD_MS;
  for (const WebEvent& e : timers.events) {
    if (!e.id) continue;
    double periods = std::floor((now - e.start_ms) / e.period_ms) + 1.0;
    double due = e.start_ms + (periods < 1.0 ? 1.0 : periods) * e.period_ms;
    if (due < best) best = due;
  }
  return best;
}

// Calls back once for every period that has passed, oldest first.
void fire_due() {
  double now = web_now_ms();
  for (WebEvent& e : timers.events) {
    while (e.id && e.start_ms + double(e.fired + 1) * e.period_ms <= now) {
      e.fired++;
      uint32_t id = e.id;
      TimerCallback callback = e.callback;
      uintptr_t user = e.user;
      if (!e.periodic) e.id = 0;
      callback(id, user);
    }
  }
}

int w_get_system_time() { return 0; }
int w_get_dev_caps() { return 0; }

uint32_t w_set_event(uint32_t delay_ms, uint32_t, TimerCallback callback, uintptr_t user, int periodic) {
  if (!callback || delay_ms == 0) return 0;
  for (WebEvent& e : timers.events) {
    if (e.id) continue;
    uint32_t id = timers.next_id++;
    if (timers.next_id == 0) timers.next_id = 1;
    e = {id, web_now_ms(), double(delay_ms), 0, periodic, callback, user};
    return id;
  }
  return 0;
}

int w_kill_event(uint32_t id) {
  for (WebEvent& e : timers.events)
    if (id && e.id == id) {
      e.id = 0;
      return 0;
    }
  return 1;
}

// The frame wait: until the counter moves, sleep until the next tick is due,
// then fire what is due (also ticks that passed while the part drew), as a
// timer thread would have.
void w_wait(const std::atomic<int32_t>* counter, int32_t seen) {
  while (counter->load() == seen) {
    web_sleep_until(next_deadline(web_now_ms()), 0);
    timers.pass_yielded = true;
    timers.yields++;
    fire_due();
  }
}

}  // namespace

const TimerOps timer_web = {"browser timer", w_get_system_time, w_get_dev_caps, w_set_event, w_kill_event,
                            w_wait};

double web_now_ms() { return page_now_ms(); }

void web_clock_end_pass() {
  if (!timers.pass_yielded) {
    web_sleep_until(next_deadline(web_now_ms()), 1);
    timers.yields++;
  }
  timers.pass_yielded = false;
  fire_due();
}

void web_clock_yield() {
  web_sleep_until(web_now_ms(), 1);
  timers.yields++;
  fire_due();
}

unsigned long web_clock_yields() { return timers.yields; }
