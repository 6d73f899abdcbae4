// The order of start-up's last steps and of every way out, in-process: the
// whole of demo_main on recording operation tables (a driver, the music
// library over nothing, the frame timer over the virtual one) with parts that
// only load. Each case is the sequence of calls that matter and the exit code.
#include <gtest/gtest.h>

#include <string>

#include "demo/music_sync.h"
#include "demo/part_table.h"
#include "demo/sequencer.h"
#include "demo/startup.h"
#include "display/output_driver.h"
#include "platform/mmtimer.h"
#include "platform/music.h"
#include "platform/timer_virtual.h"
#include "platform/virtual_clock.h"
#include "services/fatal.h"

namespace {

// Calls demo_main with recording tables in place of the driver, the music library and the frame
// timer, and checks the order of calls on each way out. The recording functions add a word to
// record.log, with "!" after a call made to fail, and a Faults value chooses that failure. Fatal
// exits become a ShowExit exception through the leave handler, so run can catch them and return
// the exit code. The fixture installs the tables before the test and puts the saved ones back
// afterwards.
struct Faults {
  bool open_fails = false;
  bool set_event_fails = false;
  int poll_fails_at = 0;  // the pass whose poll fails, 0 = none
  bool stop_fails = false;
};

struct Record {
  Faults faults;
  std::string log;
  int passes = 0;
  int polls = 0;
  int keys = 0;  // waiting
};
Record record;

// The space goes before each word but the first, so the log can be compared with no trailing
// blank.
void note(const char* what) { record.log += std::string(record.log.empty() ? "" : " ") + what; }

// The driver: Escape waits in the third pass.
int d_setup() { note("driver.setup"); return 1; }
int d_open(int, int, int) {
  note(record.faults.open_fails ? "driver.open!" : "driver.open");
  return record.faults.open_fails ? 0 : 1;
}
int d_close() { note("driver.close"); return 1; }
// Only the first call notes "loop", which keeps the log independent of how many passes run. The
// third call makes one key wait, and d_key_hit then reports it.
void d_present() {
  if (record.passes++ == 0) note("loop");
  if (record.passes == 3) record.keys = 1;
}
int d_key_hit() { return record.keys; }
// Clears the waiting key before returning Escape, so a loop that reads until no key is left comes
// to an end.
int d_read_key() {
  record.keys = 0;
  return 27;
}
const char* d_error_text() { return "no screen"; }

OutputDriver recording_driver() {
  OutputDriver d = {};
  d.name = "recording driver";
  d.setup = d_setup;
  d.open = d.open_again = d_open;
  d.close = d_close;
  d.present = d_present;
  d.key_hit = d_key_hit;
  d.read_key = d_read_key;
  d.error_text = d_error_text;
  return d;
}

// The music library: handles to nothing.
int handle;
// The two handles need only be non-null and different from each other; none of the recording
// functions reads through them.
MusicModule* const MODULE = reinterpret_cast<MusicModule*>(&handle);
MusicPlay* const PLAY = reinterpret_cast<MusicPlay*>(&handle + 1);

int m_startup() { return 1; }
int m_set_option(int, intptr_t) { return 1; }
int m_init() { note("music.init"); return 1; }
MusicModule* m_load(const char*) { note("music.load"); return MODULE; }
MusicPlay* m_play(MusicModule*, int) { note("music.play"); return PLAY; }
int m_callback(MusicPlay*, MusicSyncCallback) { note("music.callback"); return 1; }
int m_position(MusicPlay*, int position) {
  note(position == 0 ? "music.rewind" : "music.position");
  return 1;
}
// Ends the virtual clock's pass at each poll. The count is raised before the comparison, so a
// value of 2 fails the second poll, and 0 matches none.
int m_poll() {
  vclock_end_pass();
  return ++record.polls == record.faults.poll_fails_at ? 0 : 1;
}
int m_stop(MusicPlay*) {
  note(record.faults.stop_fails ? "music.stop!" : "music.stop");
  return record.faults.stop_fails ? 0 : 1;
}
int m_free(MusicModule*) { note("music.free"); return 1; }
int m_close() { note("music.close"); return 1; }
int m_last_error() { return 1; }
const char* m_error_message(int) { return "recorded failure"; }

// Filled by position, so the order here must follow the members of MusicOps.
const MusicOps RECORDING_MUSIC = {"recording", m_startup, m_set_option, m_init,     m_load,
                                  m_play,      m_callback, m_position,  m_poll,     m_stop,
                                  m_free,      m_close,    m_last_error, m_error_message};

// The frame timer: the virtual one, its creation and removal noted.
uint32_t t_set_event(uint32_t delay, uint32_t resolution, TimerCallback callback, uintptr_t user, int periodic) {
  note(record.faults.set_event_fails ? "timer.set!" : "timer.set");
  // Returns before the virtual timer is asked, so a failed creation leaves no live event behind.
  if (record.faults.set_event_fails) return 0;
  return timer_virtual.set_event(delay, resolution, callback, user, periodic);
}
int t_kill_event(uint32_t id) {
  note("timer.kill");
  return timer_virtual.kill_event(id);
}

// Starts from a full copy of the virtual timer, so functions not replaced here keep working on the
// virtual clock.
TimerOps recording_timer() {
  TimerOps t = timer_virtual;
  t.name = "recording";
  t.set_event = t_set_event;
  t.kill_event = t_kill_event;
  return t;
}

// A load result of 1 counts as success. The other part functions are null, which works because the
// recorded music sends no codes and so no part is started or made current.
int loads_only(DemoContext*) { return 1; }

struct ShowExit {
  int code;
};
// A fatal handler that returned would let the failed start-up go on. Throwing instead unwinds out
// of demo_main to the catch in run, and the test process survives.
[[noreturn]] void leave(int code) { throw ShowExit{code}; }

struct Shutdown : ::testing::Test {
  OutputDriver driver = recording_driver();
  TimerOps timer_ops = recording_timer();
  DemoPart parts[PART_COUNT];
  DemoPart* saved_parts[PART_COUNT];
  const MusicOps* saved_music = music;
  const TimerOps* saved_timer = mmtimer;
  FatalHandler saved_handler = nullptr;

  void SetUp() override {
    for (int d = 0; d < PART_COUNT; d++) {
      saved_parts[d] = part_table[d];
      parts[d] = DemoPart{part_table[d]->name, loads_only, nullptr, nullptr, nullptr, nullptr, nullptr};
      part_table[d] = &parts[d];
    }
    demo_set_drivers(&driver, &driver);
    music_install(&RECORDING_MUSIC);
    timer_install(&timer_ops);
    // The call returns the handler it replaces, which TearDown needs in order to put it back.
    saved_handler = set_fatal_handler(leave);
  }
  void TearDown() override {
    for (int d = 0; d < PART_COUNT; d++) part_table[d] = saved_parts[d];
    demo_set_drivers(nullptr, nullptr);
    music_install(saved_music);
    timer_install(saved_timer);
    set_fatal_handler(saved_handler);
    // Drops any cleanup registered during the run, so it cannot be called by a later fatal exit in
    // the same process.
    set_fatal_cleanup(nullptr);
    vtimer_reset();
    vclock_reset();
  }

  // demo_main with no arguments: its exit code and what it printed.
  int run(const Faults& faults, std::string* out) {
    // Wipes the log and counters of the previous case before the new faults go in; the pass and
    // poll counts must start at 0 for Escape and poll failures to land where planned.
    record = Record();
    record.faults = faults;
    DemoContext& c = demo_context;
    c.part_control = c.sync_handled = c.signal = c.count = c.last_part = c.synchro_count = 0;
    c.sync_code = 0;
    c.timer_id = 0;
    c.frame_count = 0;
    c.frame_clock = 0;
    current_part = nullptr;
    // Clears events and clock between cases too, since one test body runs them all and the
    // fixture's TearDown comes just once at the end.
    vtimer_reset();
    vclock_reset();
    char name[] = "velmora";
    char* argv[] = {name, nullptr};
    // A value that no case expects, so a code that was not set would show up as a mismatch.
    int code = -100;
    testing::internal::CaptureStdout();
    try {
      code = demo_main(1, argv);
    } catch (const ShowExit& exit) {
      code = exit.code;
    }
    *out = testing::internal::GetCapturedStdout();
    return code;
  }
};

// In the playing failure the first poll succeeds and the second returns 0, so the log has "loop"
// and then the closing calls. Stopping and freeing the music appear on the Escape path, while
// failures before or during play go straight to music.close. A failed timer creation has no
// timer.kill, as there is no event to remove.
TEST_F(Shutdown, EveryWayOutStopsTheTimerAndTheMusicInItsOrder) {
  const std::string started = "driver.setup music.init music.load";
  // Holds the successful start-up up to the first pass. The timer is set before the music is
  // rewound, so the music begins again from position 0 once ticks can be counted.
  const std::string playing = started + " driver.open music.play music.callback timer.set music.rewind loop";
  struct Case {
    const char* label;
    Faults faults;
    std::string calls;
    int code;
    const char* message;  // a line the console must show
  } cases[] = {
      {"Escape: the timer goes before the music, the driver last", {},
       playing + " timer.kill music.stop music.free music.close driver.close", 0, "Closing MIDAS\n"},
      {"no display: the music library is closed", {true, false, 0, false},
       started + " driver.open! music.close", 1,
       "[!] Error: Unable to initilize recording driver.(no screen)\n"},
      {"no timer: the driver is closed, then the music", {false, true, 0, false},
       started + " driver.open music.play music.callback timer.set! driver.close music.close", 1,
       "Unable to detect & create timers!\n"},
      {"the music fails while playing: driver, music, then the timer", {false, false, 2, false},
       playing + " driver.close music.close timer.kill", 1, "MIDAS error: recorded failure\n"},
      {"the music fails to stop", {false, false, 0, true},
       playing + " timer.kill music.stop! driver.close music.close", 1, "MIDAS error: recorded failure\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string out;
    EXPECT_EQ(run(c.faults, &out), c.code);
    EXPECT_EQ(record.log, c.calls);
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
    EXPECT_EQ(vtimer_live_events(), 0);  // no timer outlives the show
  }
}

}  // namespace
