// The frame clock on the native timer: wait_frame returns only after a tick
// that the timer's own thread counted, and the waiting thread sleeps until
// then; the tick callback counts only the show's own timer. A wait that
// returns early, or one that spins, fails.
#include <gtest/gtest.h>

#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "demo/music_sync.h"
#include "demo/sequencer.h"
#include "platform/mmtimer.h"

namespace {

// The scheduler's state of a thread of this process: 'S' while it sleeps,
// 'R' while it runs or waits for a processor.
char thread_state(pid_t tid) {
  std::string path = "/proc/self/task/" + std::to_string(tid) + "/stat";
  FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return '?';
  char text[512] = {};
  size_t n = std::fread(text, 1, sizeof text - 1, f);
  std::fclose(f);
  text[n] = 0;
  const char* end = std::strrchr(text, ')');  // the name may hold anything
  return end && end[1] == ' ' ? end[2] : '?';
}

struct Watch {
  pid_t waiter = 0;
  std::atomic<bool> armed{false};
  std::atomic<bool> waiter_slept{false};
  std::atomic<pid_t> ticked_on{0};
};
Watch watch;

// The timer's callback as the show installs it, with a look at the waiter
// first: the tick is held back until the waiting thread has gone to sleep
// (or a second has passed, which only a wait that never sleeps takes).
void watching_tick(uint32_t id, uintptr_t user) {
  if (watch.armed.exchange(false)) {
    bool slept = false;
    for (int i = 0; i < 1000 && !slept; i++) {
      slept = thread_state(watch.waiter) == 'S';
      if (!slept) {
        timespec pause = {0, 1000000};
        nanosleep(&pause, nullptr);
      }
    }
    watch.waiter_slept = slept;
    watch.ticked_on = gettid();
  }
  timer_callback(id, user);
}

TEST(FrameWait, SleepsUntilTheTimerThreadHasCountedATick) {
  const TimerOps* saved = mmtimer;
  timer_install(&timer_native);
  demo_context.timer_id = 0;
  demo_context.frame_count = 0;
  demo_context.frame_clock = 0;
  watch.waiter = gettid();
  ASSERT_EQ(start_timer(watching_tick, &demo_context.timer_id), 1);
  for (int round = 0; round < 3; round++) {
    SCOPED_TRACE(round);
    watch.waiter_slept = false;
    watch.ticked_on = 0;
    int32_t before = demo_context.frame_count.load();
    watch.armed = true;
    wait_frame();
    EXPECT_NE(demo_context.frame_count.load(), before);  // it waited for a tick
    // The tick that ended it was held until the waiter slept.
    EXPECT_FALSE(watch.armed.load());
    EXPECT_TRUE(watch.waiter_slept.load());
    EXPECT_NE(watch.ticked_on.load(), 0);
    EXPECT_NE(watch.ticked_on.load(), gettid());
  }
  EXPECT_EQ(mmtimer->kill_event(demo_context.timer_id), 0);
  EXPECT_EQ(demo_context.frame_clock.load(), float(demo_context.frame_count.load()));
  timer_install(saved);
  demo_context.timer_id = 0;
}

TEST(TimerCallback, CountsOnlyTicksOfTheShowsOwnTimer) {
  struct Case {
    const char* label;
    uint32_t stored;  // demo_context.timer_id
    uint32_t tick;    // the identifier the tick comes with
    int counted;
  } cases[] = {
      {"before the identifier is stored", 0, 1, 0},
      {"another timer", 3, 4, 0},
      {"another timer with a neighbouring id", 4, 3, 0},
      {"the show's timer", 3, 3, 1},
      {"the largest identifier", 0xFFFFFFFFu, 0xFFFFFFFFu, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    demo_context.timer_id = c.stored;
    demo_context.frame_count = 41;
    demo_context.frame_clock = 41.0f;
    timer_callback(c.tick, 0);
    EXPECT_EQ(demo_context.frame_count.load(), 41 + c.counted);
    EXPECT_EQ(demo_context.frame_clock.load(), 41.0f + float(c.counted));
  }
  demo_context.timer_id = 0;
  demo_context.frame_count = 0;
  demo_context.frame_clock = 0;
}

}  // namespace
