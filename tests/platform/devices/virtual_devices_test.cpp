// The virtual window and timer backends the driver and show tests stand on:
// message delivery and the held-key table, posted and quit messages, window
// destruction, the timer's callbacks on the virtual clock.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "platform/mmtimer.h"
#include "platform/timer_virtual.h"
#include "platform/virtual_clock.h"
#include "platform/window.h"
#include "platform/window_virtual.h"

namespace {

// Checks the virtual window and timer backends, where nothing happens until the test asks for it.
// Keys and posted messages wait in a queue until pump hands them to recording_procedure, which
// logs them here as "message:param". Timer callbacks run only when the virtual clock ticks,
// through vclock_tick or inside the timer's wait. The backends keep global state, so a test starts
// by resetting what it uses: the window tests in SetUp, the timer tests in their own bodies.
std::vector<std::string> messages;

// In the expected logs message 1 is a key going down, 2 a key coming up, and 6 the window's
// destruction.
int recording_procedure(PlatformWindow*, int message, uint32_t param) {
  messages.push_back(std::to_string(message) + ":" + std::to_string(param));
  return 0;
}

struct VirtualWindows : ::testing::Test {
  const WindowOps& w = window_virtual;
  void SetUp() override {
    vclock_reset();
    vwindow_reset();
    messages.clear();
  }
  // The window has to be shown as well as created here, since the tests send their keys to the
  // active window.
  PlatformWindow* open() {
    w.register_class("test", recording_procedure);
    PlatformWindow* window = w.create_window("test", "t", 0, 0, 0, 64, 48);
    w.show_window(window);
    return window;
  }
};

TEST_F(VirtualWindows, KeysReachTheActiveWindowAndTheHeldTable) {
  PlatformWindow* window = open();
  vwindow_key_down(VK_SHIFT);
  vwindow_key_down(65);
  EXPECT_EQ(w.key_held(65), 0);  // nothing before the pump
  w.pump();
  EXPECT_EQ(w.key_held(VK_SHIFT), 1);
  EXPECT_EQ(w.key_held(65), 1);
  vwindow_key_up(65);
  w.pump();
  EXPECT_EQ(w.key_held(65), 0);
  EXPECT_EQ(messages, (std::vector<std::string>{"1:16", "1:65", "2:65"}));
  EXPECT_EQ(w.active_window(), window);
  // Codes outside the table, below or above, read as not held.
  EXPECT_EQ(w.key_held(-1), 0);
  EXPECT_EQ(w.key_held(100000), 0);
}

TEST_F(VirtualWindows, PostedMessagesArriveInOrderAndQuitStopsThePump) {
  PlatformWindow* window = open();
  w.post_message(window, WINDOW_KEY_DOWN, 1);
  w.post_quit();
  w.post_message(window, WINDOW_KEY_DOWN, 2);
  // The quit ends this pump with 0 and is used up by it. The message posted behind it stays queued
  // for the next pump, which returns 1.
  EXPECT_EQ(w.pump(), 0);
  EXPECT_EQ(messages, (std::vector<std::string>{"1:1"}));
  EXPECT_EQ(w.pump(), 1);
  EXPECT_EQ(messages, (std::vector<std::string>{"1:1", "1:2"}));
}

TEST_F(VirtualWindows, DestroyTellsTheProcedureAndDropsItsMessages) {
  PlatformWindow* window = open();
  w.post_message(window, WINDOW_KEY_DOWN, 1);
  w.destroy_window(window);
  w.pump();
  // Only the destroy message is logged: the key message still queued for the window is dropped
  // with it.
  EXPECT_EQ(messages, (std::vector<std::string>{"6:0"}));
  EXPECT_EQ(w.active_window(), nullptr);
  EXPECT_EQ(vwindow_live_windows(), 0);
  w.destroy_window(window);  // a second time: ignored
  // The old handle no longer names a window, so the message is discarded and the log stays at one
  // entry.
  w.post_message(window, WINDOW_KEY_DOWN, 3);
  w.pump();
  EXPECT_EQ(messages.size(), 1u);
}

// A simulated press lets go by itself. Asking key_held marks it as seen and the next pump releases
// it; unasked, it stays down through further pumps until the clock ticks.
TEST_F(VirtualWindows, APressComesUpOnceSeenOrAtTheNextTick) {
  open();
  vwindow_press(VK_ESCAPE);
  w.pump();
  EXPECT_EQ(w.key_held(VK_ESCAPE), 1);  // seen
  w.pump();
  EXPECT_EQ(w.key_held(VK_ESCAPE), 0);
  vwindow_press(VK_SPACE);
  w.pump();
  w.pump();  // not looked at: still held in the same tick
  vclock_tick();
  w.pump();
  EXPECT_EQ(w.key_held(VK_SPACE), 0);
  EXPECT_EQ(messages, (std::vector<std::string>{"1:27", "2:27", "1:32", "2:32"}));
}

TEST_F(VirtualWindows, TheBitmapCopyIsKeptTopRowFirst) {
  PlatformWindow* window = open();
  PlatformDib* dib = w.create_dib(window, 2, 2);
  uint32_t* p = w.dib_pixels(dib);
  p[0] = 0x00332211;  // bottom row, left: blue 11, green 22, red 33
  p[3] = 0x00CCBBAA;  // top row, right
  w.copy_dib(window, dib);
  int width = 0, height = 0;
  const uint32_t* shown = vwindow_shown(&width, &height);
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(width, 2);
  // In a 2 x 2 picture the bottom-left pixel, index 0, is index 2 when the top row comes first,
  // and the top-right one moves from 3 to 1. Red and blue also change places, so 0x332211 is kept
  // as 0x112233.
  EXPECT_EQ(shown[2], 0x00112233u);
  EXPECT_EQ(shown[1], 0x00AABBCCu);
  w.delete_dib(dib);
  EXPECT_EQ(vwindow_live_dibs(), 0);
}

std::vector<std::pair<uint32_t, uintptr_t>> ticks;
std::atomic<int32_t> fired{0};
// Raising the counter is what ends a wait on it, as wait returns once the value differs from the
// one it was given.
void on_tick(uint32_t id, uintptr_t user) {
  ticks.push_back({id, user});
  fired.store(fired.load() + 1);
}

TEST(VirtualTimer, CallsBackWithItsIdOnEveryTickUntilKilled) {
  vtimer_reset();
  vclock_reset();
  ticks.clear();
  fired = 0;
  const TimerOps& t = timer_virtual;
  EXPECT_EQ(t.get_system_time(), 0);
  EXPECT_EQ(t.get_dev_caps(), 0);
  uint32_t id = t.set_event(14, 7, on_tick, 42, 1);
  ASSERT_NE(id, 0u);
  t.wait(&fired, 0);  // the clock runs until the callback has counted
  EXPECT_EQ(vclock_ticks(), 1);
  vclock_tick();
  t.wait(&fired, 0);  // differs already: no tick
  EXPECT_EQ(vclock_ticks(), 2);
  EXPECT_EQ(ticks, (std::vector<std::pair<uint32_t, uintptr_t>>{{id, 42}, {id, 42}}));
  EXPECT_EQ(t.kill_event(id), 0);
  EXPECT_NE(t.kill_event(id), 0);
  vclock_tick();
  // The clock ticked a third time after the kill, and the list still holds the two earlier calls.
  EXPECT_EQ(ticks.size(), 2u);
  EXPECT_EQ(vtimer_live_events(), 0);
}

TEST(VirtualTimer, TheWaitTicksUntilAnEventOfALongerPeriodFires) {
  vtimer_reset();
  vclock_reset();
  ticks.clear();
  fired = 0;
  uint32_t id = timer_virtual.set_event(42, 7, on_tick, 0, 1);  // every third tick
  timer_virtual.wait(&fired, 0);
  // A period of 14 fires on every tick, so 42 needs 42 / 14 = 3. The wait has to carry on through
  // the first two ticks, in which the counter does not move.
  EXPECT_EQ(vclock_ticks(), 3);
  EXPECT_EQ(fired.load(), 1);
  timer_virtual.kill_event(id);
}

TEST(VirtualTimer, EachStepCanFail) {
  vtimer_reset();
  // The flags combine, so one call makes all three steps fail. The first two report it with a
  // nonzero value, set_event with the id 0.
  vtimer_set_failures(VTIMER_FAIL_SYSTEM_TIME | VTIMER_FAIL_DEV_CAPS | VTIMER_FAIL_SET_EVENT);
  EXPECT_NE(timer_virtual.get_system_time(), 0);
  EXPECT_NE(timer_virtual.get_dev_caps(), 0);
  EXPECT_EQ(timer_virtual.set_event(14, 7, on_tick, 0, 1), 0u);
  // Resets again so that the forced failures do not outlast this test.
  vtimer_reset();
}

}  // namespace
