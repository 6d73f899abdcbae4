// The sequencer loop in-process, with a scripted driver (keys per pass), a
// scripted music library (codes per pass) and a timer that ticks whenever the
// loop waits: the order of update, frame, poll, dispatch and keys in a pass.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "demo/music_sync.h"
#include "demo/part_table.h"
#include "demo/sequencer.h"
#include "display/output_driver.h"
#include "platform/mmtimer.h"
#include "platform/music.h"

namespace {

// Runs run_show in-process on a made-up driver, music library and timer, then compares a log of
// calls, each stamped with the pass it fell in. The global script joins the pieces: s_present
// opens a pass by raising the pass number and queuing that pass's keys, m_poll hands that pass's
// codes to sync_callback, and the templated parts note their start, update and frame. The fixture
// puts these into the global tables and resets the demo context before a test, then restores the
// tables after it.
struct Script {
  int pass = 0;
  std::map<int, std::vector<int>> keys;      // keys waiting in a pass
  std::map<int, std::vector<uint32_t>> codes;  // codes the music sends in a pass
  std::vector<int> waiting;
  int reads = 0;
  std::string log;
  std::map<int, int> frame_results;  // digit -> what frame returns
  int frames = 0;
};

Script script;

void note(const std::string& what) { script.log += what + "@" + std::to_string(script.pass) + " "; }

// The number goes up before the lookup, so scripts and log count passes from 1. Keys are appended,
// so any left unread in one pass would still be waiting in the next.
void s_present() {
  script.pass++;
  auto k = script.keys.find(script.pass);
  if (k != script.keys.end()) script.waiting.insert(script.waiting.end(), k->second.begin(), k->second.end());
}
int s_key_hit() { return int(script.waiting.size()); }
// A read is counted just when a key was there, so reads equals the keys taken; an empty queue
// gives 0 and changes nothing.
int s_read_key() {
  if (script.waiting.empty()) return 0;
  script.reads++;
  int key = script.waiting.front();
  script.waiting.erase(script.waiting.begin());
  return key;
}

OutputDriver scripted_driver() {
  OutputDriver d = {};
  d.name = "scripted";
  d.present = s_present;
  d.key_hit = s_key_hit;
  d.read_key = s_read_key;
  return d;
}

int m_poll() {
  note("poll");
  auto c = script.codes.find(script.pass);
  if (c != script.codes.end())
    for (uint32_t code : c->second) sync_callback(code, 0, 0);
  return 1;
}

MusicOps scripted_music() {
  MusicOps m = {};
  m.name = "scripted";
  m.poll = m_poll;
  return m;
}

// Every wait is one tick, counted by the show's own callback.
void t_wait(const std::atomic<int32_t>* counter, int32_t seen) {
  while (counter->load() == seen) timer_callback(demo_context.timer_id, 0);
}
TimerOps scripted_timer() {
  TimerOps t = {};
  t.name = "scripted";
  t.wait = t_wait;
  return t;
}

template <int Digit>
int p_start(DemoContext*) {
  note("start" + std::to_string(Digit));
  return 0;
}
template <int Digit>
int p_update(DemoContext*) {
  note("update" + std::to_string(Digit));
  return 0;
}
// The count before the wait is kept to prove that one wait passes exactly one tick. A digit
// missing from frame_results returns 1, which keeps the part running.
template <int Digit>
int p_frame(DemoContext* context) {
  int32_t before = context->frame_count.load();
  context->wait_frame();
  EXPECT_EQ(context->frame_count.load(), before + 1);
  note("frame" + std::to_string(Digit));
  auto r = script.frame_results.find(Digit);
  return r == script.frame_results.end() ? 1 : r->second;
}

DemoPart parts[PART_COUNT];

// The part functions get no digit at run time, so each table slot needs its own instantiation; the
// fold fills one slot per digit in the sequence.
template <int... D>
void make_parts(std::integer_sequence<int, D...>) {
  ((parts[D] = DemoPart{"part", nullptr, p_start<D>, part_ignores_cue, p_frame<D>, nullptr, p_update<D>}), ...);
}

struct Sequencer : ::testing::Test {
  OutputDriver driver = scripted_driver();
  MusicOps music_ops = scripted_music();
  TimerOps timer_ops = scripted_timer();
  DemoPart* saved[PART_COUNT];
  // Member initializers run before SetUp, so these two hold the tables that were in force before
  // the scripted ones went in.
  const MusicOps* saved_music = music;
  const TimerOps* saved_timer = mmtimer;
  void SetUp() override {
    make_parts(std::make_integer_sequence<int, PART_COUNT>());
    for (int d = 0; d < PART_COUNT; d++) {
      saved[d] = part_table[d];
      part_table[d] = &parts[d];
    }
    script = Script();
    DemoContext& c = demo_context;
    c.part_control = c.sync_handled = c.signal = c.count = c.last_part = c.synchro_count = 0;
    c.sync_code = 0;
    c.frame_count = 0;
    c.frame_clock = 0;
    // Set by hand because the scripted timer has no set_event; t_wait passes this same id to
    // timer_callback.
    c.timer_id = 7;
    c.driver = &driver;
    c.wait_frame = wait_frame;
    current_part = nullptr;
    music_install(&music_ops);
    timer_install(&timer_ops);
  }
  void TearDown() override {
    for (int d = 0; d < PART_COUNT; d++) part_table[d] = saved[d];
    music_install(saved_music);
    timer_install(saved_timer);
    demo_context.driver = nullptr;
    current_part = nullptr;
  }
};

// Code 0x01 comes with the poll of pass 3, after the point where a part would have run, so part 0
// first runs in pass 4. Escape is read after poll@6, which leaves frames in passes 4, 5 and 6.
TEST_F(Sequencer, APartMadeCurrentRunsFromTheNextPassWithUpdateThenFrame) {
  script.codes = {{2, {0x00}}, {3, {0x01}}};
  script.keys = {{6, {27}}};
  run_show();
  EXPECT_EQ(script.log,
            "poll@1 poll@2 start0@2 poll@3 "
            "update0@4 frame0@4 poll@4 update0@5 frame0@5 poll@5 update0@6 frame0@6 poll@6 ");
  // No part current: no waiting, so only the three frames ticked.
  EXPECT_EQ(demo_context.frame_count.load(), 3);
  EXPECT_EQ(demo_context.frame_clock.load(), 3.0f);
}

// The space stands behind Escape in the queue and still counts, so Escape must end the show after
// the queue is drained, not at once.
TEST_F(Sequencer, EscapeAmongSeveralKeysStillReadsThemAll) {
  script.keys = {{4, {'a', 27, 'b', ' ', 'c'}}};
  run_show();
  EXPECT_EQ(script.pass, 4);
  EXPECT_EQ(script.reads, 5);
  EXPECT_TRUE(script.waiting.empty());
  EXPECT_EQ(demo_context.synchro_count, 1);  // the space counted too
}

TEST_F(Sequencer, OnlyTheLowByteOfAKeyCounts) {
  script.keys = {{2, {0x120}}, {3, {0x11B}}};  // 0x120 is a space, 0x11B an Escape
  run_show();
  EXPECT_EQ(script.pass, 3);
  EXPECT_EQ(demo_context.synchro_count, 1);
}

// Keys are read after dispatch, so the space of pass 3 shows up as start0@4, behind poll@4. The
// count of 2 is the music's 0x01 plus the space.
TEST_F(Sequencer, SpaceSendsCodeZeroDispatchedInTheNextPass) {
  script.codes = {{1, {0x01}}};
  script.keys = {{3, {' '}}, {5, {27}}};
  run_show();
  EXPECT_EQ(script.log,
            "poll@1 update0@2 frame0@2 poll@2 update0@3 frame0@3 poll@3 "
            "update0@4 frame0@4 poll@4 start0@4 update0@5 frame0@5 poll@5 ");
  EXPECT_EQ(demo_context.synchro_count, 2);
  EXPECT_EQ(demo_context.sync_code, 0u);
  EXPECT_EQ(current_part, &parts[0]);  // the intro stays current
}

// The high digit picks the part and the low one the action: 0xC0 starts part 12, 0x51 makes part 5
// current. Part 5 returns 0 in pass 3, yet that pass still polls before the show ends.
TEST_F(Sequencer, APartEndingAfterTheEndCueEndsTheShowInThatPass) {
  script.codes = {{1, {0xC0}}, {2, {0x51}}};
  script.frame_results = {{5, 0}};
  run_show();
  EXPECT_EQ(script.log, "poll@1 start12@1 poll@2 update5@3 frame5@3 poll@3 ");
  EXPECT_EQ(current_part, nullptr);
  EXPECT_EQ(demo_context.part_control, 0);
  EXPECT_EQ(demo_context.last_part, 1);
}

// Part 4 returns 2 in pass 2, so passes 3 to 5 only poll. Code 0x61 in pass 5 then gives part 6
// its first frame in pass 6.
TEST_F(Sequencer, APartEndingWithoutTheEndCueOnlyStopsItself) {
  script.codes = {{1, {0x41}}, {5, {0x61}}};
  script.frame_results = {{4, 2}};
  script.keys = {{7, {27}}};
  run_show();
  EXPECT_EQ(script.log,
            "poll@1 update4@2 frame4@2 poll@2 poll@3 poll@4 poll@5 update6@6 frame6@6 poll@6 update6@7 frame6@7 poll@7 ");
}

}  // namespace
