// The sync dispatch in-process: what each of the 256 codes does to recording
// parts and to the context, the newest code of a pass winning, and the
// counters.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "demo/music_sync.h"
#include "demo/part_table.h"
#include "demo/sequencer.h"

namespace {

// Swaps the sequencer's part table for parts that only write down their calls, then feeds codes
// through sync_callback and dispatch_sync and compares what happened with a table of expected
// actions. The recorded calls, the current part and demo_context are global state shared by every
// test, so the fixture resets them before and after each one. A code acts only at the dispatch
// that follows its callback, which is why the tests always call the two in that order.
std::string calls;

// The digit is a template argument because a part holds plain function pointers, which cannot
// capture one. It is written in decimal, so part C records "start 12;".
template <int Digit>
int rec_start(DemoContext*) {
  calls += "start " + std::to_string(Digit) + ";";
  return 0;
}
template <int Digit>
int rec_event(DemoContext*, int cue) {
  calls += "event " + std::to_string(Digit) + " " + std::to_string(cue) + ";";
  return 0;
}

DemoPart parts[PART_COUNT];

// The fold assigns one part per digit, each with its own instantiation of the two recorders.
template <int... D>
void make_parts(std::integer_sequence<int, D...>) {
  ((parts[D] = DemoPart{"part", nullptr, rec_start<D>, rec_event<D>, nullptr, nullptr, nullptr}), ...);
}

struct Dispatch : ::testing::Test {
  DemoPart* saved[PART_COUNT];
  void SetUp() override {
    make_parts(std::make_integer_sequence<int, PART_COUNT>());
    for (int d = 0; d < PART_COUNT; d++) {
      // The table holds pointers, so saving and restoring those is enough to put the real parts
      // back.
      saved[d] = part_table[d];
      part_table[d] = &parts[d];
    }
    fresh();
  }
  void TearDown() override {
    for (int d = 0; d < PART_COUNT; d++) part_table[d] = saved[d];
    fresh();
  }
  static void fresh() {
    DemoContext& c = demo_context;
    c.part_control = c.sync_handled = c.signal = c.count = c.last_part = c.synchro_count = 0;
    c.sync_code = 0;
    // Without this a part made current by one case would still be current in the next.
    current_part = nullptr;
    calls.clear();
  }
};

// What each code does: the part's calls, the part made current, and the
// context fields it changes. Codes not listed do nothing.
struct Expected {
  std::string calls;
  int current = -1;  // digit made current, -1 none
  bool stop = false;
  int count = 0, last_part = 0;
};

// Entries are created by operator[] on first use, so several helpers can add to one code: 0x01
// gets both current digit 0 and count 1.
std::map<int, Expected> expected_actions() {
  std::map<int, Expected> e;
  auto start = [&](int code, int digit) { e[code].calls = "start " + std::to_string(digit) + ";"; };
  auto cue = [&](int code, int digit, int n) {
    e[code].calls = "event " + std::to_string(digit) + " " + std::to_string(n) + ";";
  };
  auto current = [&](int code, int digit) { e[code].current = digit; };
  auto stop = [&](int code) { e[code].stop = true; };
  start(0x00, 0), current(0x01, 0), e[0x01].count = 1;
  // Cues 1 to 5 sit at 0x03 to 0x07; 0x02 stays unlisted, so part 0 has no stop code.
  for (int n = 1; n <= 5; n++) cue(0x02 + n, 0, n);
  start(0x10, 1), current(0x11, 1), e[0x11].count = 1, stop(0x12), cue(0x13, 1, 1);
  start(0x20, 2), current(0x21, 2), stop(0x22), cue(0x23, 2, 1);
  // The cue numbers run against the codes here: 0x33 gives cue 2 and 0x34 gives cue 1.
  start(0x30, 3), current(0x31, 3), stop(0x32), cue(0x33, 3, 2), cue(0x34, 3, 1);
  start(0x40, 4), current(0x41, 4), stop(0x42), cue(0x43, 4, 1), cue(0x44, 4, 2);
  start(0x50, 5), current(0x51, 5), stop(0x52), cue(0x53, 5, 1);
  start(0x60, 6), current(0x61, 6), stop(0x62);
  for (int n = 1; n <= 4; n++) cue(0x62 + n, 6, n);
  start(0x70, 7), current(0x71, 7), stop(0x72);
  start(0x80, 8), current(0x81, 8), stop(0x82);
  start(0x90, 9), current(0x91, 9), stop(0x92), cue(0x93, 9, 1);
  start(0xA0, 10), current(0xA1, 10), stop(0xA2);
  start(0xB0, 11), current(0xB1, 11), stop(0xB2);
  start(0xC0, 12), e[0xC0].last_part = 1, current(0xC1, 12), stop(0xC2), cue(0xC4, 12, 1);
  return e;
}

TEST_F(Dispatch, EveryCodeOfTheTable) {
  std::map<int, Expected> table = expected_actions();
  DemoPart* before = &parts[7];
  for (int code = 0; code < 256; code++) {
    SCOPED_TRACE(testing::Message() << "code 0x" << std::hex << code);
    fresh();
    // A part is current beforehand, so stop codes have something to stop.
    make_current(before);
    sync_callback(uint32_t(code), 3, 9);
    dispatch_sync();
    // The count check keeps the lookup from inserting; an unlisted code expects no calls, no stop
    // and the earlier part still current.
    Expected want = table.count(code) ? table[code] : Expected{};
    EXPECT_EQ(calls, want.calls);
    EXPECT_EQ(current_part, want.current >= 0 ? &parts[want.current] : before);
    EXPECT_EQ(demo_context.part_control, want.stop ? 0 : 1);
    EXPECT_EQ(demo_context.count, want.count);
    EXPECT_EQ(demo_context.last_part, want.last_part);
    EXPECT_EQ(demo_context.synchro_count, 1);
    EXPECT_EQ(demo_context.sync_handled, 1);
    EXPECT_EQ(demo_context.sync_code, uint32_t(code));
    // Nothing new: a second dispatch does nothing.
    calls.clear();
    dispatch_sync();
    EXPECT_EQ(calls, "");
  }
}

TEST_F(Dispatch, CodesAboveOneByteDoNothing) {
  // Cut to their low byte, the first three would be 0x00, 0x01 and 0xC0, which do act. They still
  // count as handled.
  for (uint32_t code : {0x100u, 0x101u, 0x1C0u, 0xFFFFFFFFu}) {
    fresh();
    sync_callback(code, 0, 0);
    dispatch_sync();
    EXPECT_EQ(calls, "");
    EXPECT_EQ(current_part, nullptr);
    EXPECT_EQ(demo_context.sync_handled, 1);
  }
}

TEST_F(Dispatch, OnlyTheNewestCodeSinceTheLastDispatchActs) {
  sync_callback(0x10, 0, 0);
  sync_callback(0x01, 0, 1);
  sync_callback(0x20, 0, 2);
  dispatch_sync();
  EXPECT_EQ(calls, "start 2;");
  EXPECT_EQ(current_part, nullptr);
  // Had 0x01 acted too, the count would be 1 and part 0 current.
  EXPECT_EQ(demo_context.count, 0);
  EXPECT_EQ(demo_context.synchro_count, 3);
  EXPECT_EQ(demo_context.sync_handled, 3);
}

TEST_F(Dispatch, StopKeepsTheCurrentPartButEndsPartControl) {
  make_current(&parts[3]);
  // 0x92 belongs to digit 9 while part 3 is current: a stop code acts whichever part is running.
  sync_callback(0x92, 0, 0);
  dispatch_sync();
  EXPECT_EQ(current_part, &parts[3]);
  EXPECT_EQ(demo_context.part_control, 0);
  sync_callback(0x31, 0, 0);
  dispatch_sync();
  EXPECT_EQ(demo_context.part_control, 1);
}

TEST_F(Dispatch, TheCountGrowsOnlyForTheIntroAndTheCredits) {
  // There is no reset between codes, so the count adds up: 0x01 and 0x11 come twice each, giving
  // 4.
  for (uint32_t code : {0x01u, 0x11u, 0x21u, 0x31u, 0x01u, 0xC1u, 0x11u}) {
    sync_callback(code, 0, 0);
    dispatch_sync();
  }
  EXPECT_EQ(demo_context.count, 4);
}

}  // namespace
