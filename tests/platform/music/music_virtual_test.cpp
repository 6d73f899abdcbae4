// The virtual music backend: codes per row in channel order, looping, jumps,
// rewinding, determinism of audio and codes, failure injection, error texts.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "platform/music.h"
#include "platform/music_virtual.h"
#include "platform/virtual_clock.h"
#include "tests/platform/music/music_fixtures.h"

namespace {

// Drives the virtual music backend through its MusicOps table and checks which codes reach the
// callback, on which row and at which tick. Session resets the library, the virtual clock and the
// shared syncs list around a test; its start writes a generated module to a scratch directory,
// loads it, plays it and registers record. Polling through passes then moves the clock on, and
// record appends a Sync for each code delivered. Most checks compare that list with literals.
// Since syncs, sunk and current_play are globals, these tests cannot run in parallel threads of
// one process.
struct Sync {
  uint32_t code, position, row;
  int64_t tick;
  // The tick is left out of equality, so expected lists can be written as {code, position, row}
  // with tick defaulting to 0. Tests that care about timing compare tick on its own.
  bool operator==(const Sync& o) const {
    return code == o.code && position == o.position && row == o.row;
  }
};

// Lets gtest print a readable list when a comparison fails. std::dec follows the code because
// std::hex is sticky and would turn position, row and tick into hex too.
std::ostream& operator<<(std::ostream& os, const Sync& s) {
  return os << "{0x" << std::hex << s.code << std::dec << " at " << s.position << "/" << s.row
            << " tick " << s.tick << "}";
}

std::vector<Sync> syncs;
// Matches the callback type and has no user pointer, hence the global list. The clock is read at
// delivery, so tick is the pass in which the code arrived.
void record(uint32_t code, uint32_t position, uint32_t row) {
  syncs.push_back({code, position, row, vclock_ticks()});
}

// Every test starts and ends with a closed library and a fresh clock.
struct Session {
  // Members are destroyed after the destructor body, so clean resets the library while the scratch
  // directory still exists.
  ScratchDir dir;
  const MusicOps& m = music_virtual;
  MusicModule* module = nullptr;
  MusicPlay* play = nullptr;
  Session() { clean(); }
  ~Session() { clean(); }
  static void clean() {
    music_virtual_reset();
    vclock_reset();
    syncs.clear();
  }
  // The show's own sequence: start-up, load, play looping, callback.
  bool start(const XmModule& x, int loop = 1) {
    // Stops at the first failing call and leaves its error for message(). module stays set when
    // only the play fails, which lets a test retry with the same module.
    std::string path = dir.write("song.xm", xm_encode(x));
    m.startup();
    // Both options are set between startup and init, the order the show uses.
    m.set_option(6, 0);
    m.set_option(5, 0);
    if (!m.init()) return false;
    module = m.load_module(path.c_str());
    if (!module) return false;
    play = m.play_module(module, loop);
    return play && m.set_music_sync_callback(play, record);
  }
  // ASSERT_TRUE returns from this helper alone: after a failed poll the remaining passes are
  // skipped, but the calling test goes on.
  void passes(int n) {
    for (int i = 0; i < n; i++) ASSERT_TRUE(m.poll()) << message();
  }
  std::string message() const { return m.get_error_message(m.get_last_error()); }
};

// The tick whose 617.4 frames hold the first frame of a row.
int64_t tick_of_row(const XmModule& x, int row_index) {
  // Ticks count from 1, so tick 1 covers the frames from 0 up to 617.4. With rows of 0.12 s, row 1
  // starts at frame 5292; 5292 * 5 / 3087 is 8.57, which truncates to 8 and gives tick 9.
  double frame = row_index * row_seconds(x) * 44100;
  return int64_t(frame * 5 / 3087) + 1;
}

TEST(VirtualMusic, EachCodeFiresOnceWhenItsRowPlaysInChannelOrder) {
  Session s;
  // Each entry is {pattern, row, channel, code}. Row 0 lists channel 2 before channel 0 on
  // purpose, so the expected order can come only from the channels. Code 0x00 on two successive
  // rows shows that zero is a real code and that a repeat is not swallowed.
  XmModule x = module_with_codes(4, 1, 16, {0},
                                 {{0, 0, 2, 0x10}, {0, 0, 0, 0x01}, {0, 1, 3, 0x22},
                                  {0, 5, 1, 0x00}, {0, 6, 1, 0x00}});
  ASSERT_TRUE(s.start(x, 0)) << s.message();
  // Twenty passes beyond the end of the 16 rows: with loop 0 nothing may fire again, and poll must
  // keep succeeding after the song is over.
  s.passes(int(tick_of_row(x, 16)) + 20);
  std::vector<Sync> expected = {{0x01, 0, 0}, {0x10, 0, 0}, {0x22, 0, 1}, {0x00, 0, 5}, {0x00, 0, 6}};
  ASSERT_EQ(syncs, expected);
  const int rows[] = {0, 0, 1, 5, 6};
  for (size_t i = 0; i < syncs.size(); i++) {
    int64_t due = tick_of_row(x, rows[i]);
    // A code may not come before the tick that holds the first frame of its row, and may come one
    // tick late at most.
    EXPECT_GE(syncs[i].tick, due) << syncs[i];
    EXPECT_LE(syncs[i].tick, due + 1) << syncs[i];
  }
}

TEST(VirtualMusic, LoopsRestartsAndStops) {
  struct Case {
    const char* what;
    int loop;
    uint16_t restart;
    std::vector<Sync> expected;
  } cases[] = {
      {"loop", 1, 0, {{0x01, 0, 0}, {0x02, 1, 4}, {0x01, 0, 0}, {0x02, 1, 4}, {0x01, 0, 0}}},
      {"loop to order 1", 1, 1, {{0x01, 0, 0}, {0x02, 1, 4}, {0x02, 1, 4}, {0x02, 1, 4}, {0x02, 1, 4}}},
      {"once", 0, 0, {{0x01, 0, 0}, {0x02, 1, 4}}},
  };
  for (const Case& c : cases) {
    Session s;
    // Code 0x01 is on overall row 0 and 0x02 on row 8 + 4 = 12. Over 40 rows a full loop fires at
    // rows 0, 12, 16, 28 and 32. With restart 1 just order 1 repeats, so after row 12 the code
    // 0x02 returns at rows 20, 28 and 36.
    XmModule x = module_with_codes(2, 2, 8, {0, 1}, {{0, 0, 1, 0x01}, {1, 4, 0, 0x02}});
    x.restart = c.restart;
    ASSERT_TRUE(s.start(x, c.loop)) << s.message();
    // Two and a half times through the song (16 rows).
    s.passes(int(tick_of_row(x, 40)) + 2);
    EXPECT_EQ(syncs, c.expected) << c.what;
  }
}

TEST(VirtualMusic, APositionJumpReachesRowsAgainAndSkipsOthers) {
  Session s;
  // Order 1 jumps back to order 0 at its row 3; pattern 2 is never reached.
  XmModule x = module_with_codes(2, 3, 8, {0, 1, 2},
                                 {{0, 0, 0, 0x01}, {1, 1, 0, 0x02}, {1, 5, 0, 0x66}, {2, 0, 0, 0x77}});
  // Cells are stored row by row, so 3 * 2 + 1 is row 3, channel 1 of a two-channel pattern. Effect
  // 0x0B is the XM position jump and its parameter is the order to go to.
  x.patterns[1].cells[3 * 2 + 1].effect = 0x0B;
  x.patterns[1].cells[3 * 2 + 1].param = 0x00;
  ASSERT_TRUE(s.start(x)) << s.message();
  // One round is 8 rows of order 0 plus rows 0 to 3 of order 1, 12 in all. Stopping one tick short
  // of row 36 gives three full rounds without the 0x01 that opens the fourth. Code 0x66 on row 5
  // lies behind the jump and must not appear.
  s.passes(int(tick_of_row(x, 12 * 3)) - 1);
  std::vector<Sync> expected = {{0x01, 0, 0}, {0x02, 1, 1}, {0x01, 0, 0},
                                {0x02, 1, 1}, {0x01, 0, 0}, {0x02, 1, 1}};
  EXPECT_EQ(syncs, expected);
}

TEST(VirtualMusic, SetPositionRewindsAndRowZeroFiresAgain) {
  Session s;
  XmModule x = module_with_codes(2, 2, 16, {0, 1}, {{0, 0, 0, 0x00}, {0, 0, 1, 0x01}, {0, 3, 0, 0x03}, {1, 0, 0, 0x10}});
  ASSERT_TRUE(s.start(x)) << s.message();
  // The show rewinds right after starting: row 0 still fires only once.
  ASSERT_TRUE(s.m.set_position(s.play, 0));
  // Runs into row 5, past the code on row 3, so the next rewind starts from the middle of a
  // pattern.
  s.passes(int(tick_of_row(x, 5)));
  std::vector<Sync> expected = {{0x00, 0, 0}, {0x01, 0, 0}, {0x03, 0, 3}};
  ASSERT_EQ(syncs, expected);

  syncs.clear();
  int64_t before = vclock_ticks();
  // Once row 0 has sounded, going back to it must deliver its codes again, both of them in the
  // very next pass.
  ASSERT_TRUE(s.m.set_position(s.play, 0));
  s.passes(1);
  expected = {{0x00, 0, 0}, {0x01, 0, 0}};
  EXPECT_EQ(syncs, expected);
  EXPECT_EQ(syncs[0].tick, before + 1);

  syncs.clear();
  // Positions are orders, not rows: position 1 lands on row 0 of the second order.
  ASSERT_TRUE(s.m.set_position(s.play, 1));
  s.passes(1);
  EXPECT_EQ(syncs, (std::vector<Sync>{{0x10, 1, 0}}));

  // The song has two orders, so 2 is the first position beyond it. A negative position must be
  // refused as well.
  EXPECT_FALSE(s.m.set_position(s.play, 2));
  EXPECT_EQ(s.message(), "set_position: position 2 is outside the song (0 to 1)");
  EXPECT_FALSE(s.m.set_position(s.play, -1));
}

std::vector<int16_t> sunk;
// count is in stereo frames, so 2 * count interleaved samples are copied.
void sink(const int16_t* frames, size_t count, void*) { sunk.insert(sunk.end(), frames, frames + 2 * count); }

TEST(VirtualMusic, TwoRunsGiveTheSameAudioAndCodes) {
  XmModule x = module_with_codes(4, 2, 16, {0, 1, 0}, {{0, 2, 0, 0x31}, {1, 7, 3, 0x32}, {1, 8, 2, 0x33}});
  // Row 4, channel 1 of a four-channel pattern, with the fields in the order note, instrument,
  // volume, effect, parameter.
  x.patterns[1].cells[4 * 4 + 1] = {61, 1, 0x30, 0x04, 0x48};  // a second note with vibrato
  std::vector<uint8_t> wav[2];
  std::vector<Sync> codes[2];
  const int ticks = 300;
  for (int run = 0; run < 2; run++) {
    Session s;
    std::string path = s.dir.file("out.wav");
    // The path has to be set before start, because play_module is the call that creates the file.
    music_virtual_set_wav(path.c_str());
    sunk.clear();
    music_virtual_set_sink(sink, nullptr);
    ASSERT_TRUE(s.start(x)) << s.message();
    s.passes(ticks);
    // 300 ticks of 617.4 frames are exactly 185220 frames, so no rounding enters here.
    EXPECT_EQ(music_virtual_frames(), uint64_t(ticks) * 3087 / 5);
    // The play is stopped before the file is read, and the size fields checked below must by then
    // cover all the audio.
    ASSERT_TRUE(s.m.stop_module(s.play)) << s.message();
    wav[run] = read_bytes(path);
    codes[run] = syncs;
    // The sink saw exactly what the WAV file holds.
    ASSERT_EQ(wav[run].size(), 44 + sunk.size() * 2);
    // The first 44 bytes are the WAV header; the samples after it are compared as raw memory,
    // which assumes a little-endian host.
    EXPECT_EQ(std::memcmp(wav[run].data() + 44, sunk.data(), sunk.size() * 2), 0);
  }
  EXPECT_EQ(wav[0], wav[1]);
  EXPECT_EQ(codes[0], codes[1]);
  // Sync equality ignores the tick, so identical timing needs its own comparison.
  for (size_t i = 0; i < codes[0].size(); i++) EXPECT_EQ(codes[0][i].tick, codes[1][i].tick);
  EXPECT_EQ(codes[0].size(), 4u);  // 0x31, 0x32, 0x33, then 0x31 again in order 2

  const std::vector<uint8_t>& w = wav[0];
  auto u32 = [&](size_t at) { return uint32_t(w[at] | w[at + 1] << 8 | w[at + 2] << 16 | w[at + 3] << 24); };
  auto u16 = [&](size_t at) { return w[at] | w[at + 1] << 8; };
  // Four bytes per frame, two channels of 16 bits: 185220 * 4 = 740880.
  const uint32_t data = uint32_t(ticks * 3087 / 5 * 4);
  EXPECT_EQ(std::string(w.begin(), w.begin() + 4), "RIFF");
  // The RIFF size leaves out its own 8-byte chunk header: 44 + data - 8.
  EXPECT_EQ(u32(4), 36 + data);
  EXPECT_EQ(std::string(w.begin() + 8, w.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(u32(16), 16u);
  // Format 1 is plain PCM, followed by the channel count, the sample rate, the bytes per second,
  // the bytes per frame and the bits per sample.
  EXPECT_EQ(u16(20), 1);
  EXPECT_EQ(u16(22), 2);
  EXPECT_EQ(u32(24), 44100u);
  EXPECT_EQ(u32(28), 44100u * 4);
  EXPECT_EQ(u16(32), 4);
  EXPECT_EQ(u16(34), 16);
  EXPECT_EQ(std::string(w.begin() + 36, w.begin() + 40), "data");
  EXPECT_EQ(u32(40), data);
  // Two silent runs would also be equal, so the loudest sample must show that the note was really
  // rendered.
  int peak = 0;
  for (size_t i = 44; i + 1 < w.size(); i += 2) peak = std::max(peak, std::abs(int(int16_t(u16(i)))));
  EXPECT_GT(peak, 1000);
}

TEST(VirtualMusic, TicksInsideWaitFrameAndPollAdvanceOnePerPass) {
  Session s;
  XmModule x = module_with_codes(2, 1, 64, {0}, {});
  ASSERT_TRUE(s.start(x)) << s.message();
  // A pass whose part waited ticked already: poll adds no tick of its own.
  vclock_tick();
  s.passes(1);
  EXPECT_EQ(vclock_ticks(), 1);
  // One tick is 617.4 frames and the count is cut to 617. Five ticks give exactly 3087, where
  // adding 617 each time would give 3085, so the fraction must be carried from tick to tick.
  EXPECT_EQ(music_virtual_frames(), 617u);
  s.passes(4);
  EXPECT_EQ(vclock_ticks(), 5);
  EXPECT_EQ(music_virtual_frames(), 3087u);
}

TEST(VirtualMusic, AWavFileThatCannotBeCreatedFailsPlay) {
  Session s;
  music_virtual_set_wav("/nonexistent-dir/out.wav");
  XmModule x = module_with_codes(2, 1, 8, {0}, {});
  EXPECT_FALSE(s.start(x));
  EXPECT_EQ(s.message(), "cannot create WAV file /nonexistent-dir/out.wav: No such file or directory");
  // No play was left behind: with the file fixed, the module plays.
  music_virtual_set_wav(nullptr);
  // s.module is still valid here: start had loaded it before the play failed.
  EXPECT_NE(s.m.play_module(s.module, 1), nullptr) << s.message();
}

// The callback receives no play handle, so the test hands it over through this global.
MusicPlay* current_play;
void stop_inside_callback(uint32_t code, uint32_t position, uint32_t row) {
  record(code, position, row);
  // Ends the play from inside its own poll, so the backend must not touch the play again once the
  // callback returns.
  music_virtual.stop_module(current_play);
  music_virtual.free_module(nullptr);
}

TEST(VirtualMusic, ACallbackMayStopThePlay) {
  Session s;
  XmModule x = module_with_codes(4, 1, 8, {0}, {{0, 0, 0, 0x01}, {0, 0, 1, 0x02}, {0, 1, 0, 0x03}});
  ASSERT_TRUE(s.start(x)) << s.message();
  current_play = s.play;
  ASSERT_TRUE(s.m.set_music_sync_callback(s.play, stop_inside_callback));
  // Polling goes on for three rows after the stop, and each poll must still succeed with nothing
  // playing.
  s.passes(int(tick_of_row(x, 3)));
  // 0x02 shares row 0 with 0x01 but sits in the next channel: the stop has to cut off the rest of
  // the same row, not just later rows.
  EXPECT_EQ(syncs, (std::vector<Sync>{{0x01, 0, 0}}));
  EXPECT_EQ(music_virtual_frames(), 0u);
  // A module cannot be freed while it plays, so success here shows that the stop in the callback
  // took full effect.
  EXPECT_TRUE(s.m.free_module(s.module)) << s.message();
}

TEST(VirtualMusic, InjectedFailuresHitTheChosenCall) {
  struct Case {
    MusicCall call;
    // The number of calls that still succeed before the failure: with 3, polls 1 to 3 pass and
    // poll 4 fails.
    int successes;
    const char* failing_step;
    const char* text;
  } cases[] = {
      {MUSIC_CALL_INIT, 0, "init", "injected failure in init"},
      {MUSIC_CALL_LOAD, 0, "load", "injected failure in load_module"},
      {MUSIC_CALL_PLAY, 0, "play", "injected failure in play_module"},
      {MUSIC_CALL_SET_CALLBACK, 0, "callback", "injected failure in set_music_sync_callback"},
      {MUSIC_CALL_POLL, 0, "poll 1", "injected failure in poll"},
      {MUSIC_CALL_POLL, 3, "poll 4", "injected failure in poll"},
      {MUSIC_CALL_STOP, 0, "stop", "injected failure in stop_module"},
      {MUSIC_CALL_FREE, 0, "free", "injected failure in free_module"},
      {MUSIC_CALL_CLOSE, 0, "close", "injected failure in close"},
      {MUSIC_CALL_NONE, 0, "", ""},
  };
  for (const Case& c : cases) {
    Session s;
    std::string path = s.dir.write("song.xm", xm_encode(module_with_codes(2, 1, 8, {0}, {})));
    music_virtual_fail(c.call, c.successes);
    const MusicOps& m = s.m;
    std::string failed;
    MusicModule* module = nullptr;
    MusicPlay* play = nullptr;
    // Keeps the name of the first failing step and hands ok back, so the && chain below ends right
    // there and later calls cannot replace the error.
    auto step = [&](const std::string& name, bool ok) {
      if (!ok && failed.empty()) failed = name;
      return ok;
    };
    m.startup();
    if (step("init", m.init()) && step("load", (module = m.load_module(path.c_str()))) &&
        step("play", (play = m.play_module(module, 1))) &&
        step("callback", m.set_music_sync_callback(play, record))) {
      m.set_position(play, 0);
      bool polled = true;
      // Five polls are enough to reach the injected failure at poll 4 and, in the other cases, to
      // show that polling is unaffected.
      for (int i = 1; i <= 5 && polled; i++) polled = step("poll " + std::to_string(i), m.poll());
      if (polled && step("stop", m.stop_module(play)) && step("free", m.free_module(module)))
        step("close", m.close());
    }
    EXPECT_EQ(failed, c.failing_step) << c.text;
    // The MUSIC_CALL_NONE case has an empty text: no step may fail, so there is no error to
    // compare.
    if (*c.text) {
      EXPECT_EQ(s.message(), c.text);
      EXPECT_NE(m.get_last_error(), 0);
    }
  }
}

TEST(VirtualMusic, ModulesThatCannotBeLoadedNameFileAndCause) {
  ScratchDir dir;
  std::vector<uint8_t> old_version = xm_encode(module_with_codes(2, 1, 8, {0}, {}));
  // Offset 58 is 17 + 20 + 1 + 20, just after the signature, name, 0x1A mark and tracker name. It
  // holds the low byte of the version, so 0x0104 becomes 0x0103.
  old_version[58] = 0x03;
  std::vector<uint8_t> truncated = xm_encode(module_with_codes(2, 1, 8, {0}, {}));
  // Sample data is the last thing in the file, so losing 10 bytes leaves the headers whole and
  // cuts the audio.
  truncated.resize(truncated.size() - 10);
  const std::string text_file = dir.write("notes.txt", {'h', 'e', 'l', 'l', 'o', '\n'});
  const std::string empty = dir.write("empty.xm", {});
  const std::string old = dir.write("old.xm", old_version);
  const std::string cut = dir.write("cut.xm", truncated);
  const std::string missing = dir.path + "/velmora.xm";
  struct Case {
    std::string path, text;
  } cases[] = {
      {missing, "cannot read module " + missing + ": No such file or directory"},
      {dir.path, "cannot read module " + dir.path + ": it is a directory"},
      {text_file, text_file + " is not a module: it has no \"Extended Module: \" signature"},
      {empty, empty + " is not a module: it has no \"Extended Module: \" signature"},
      {old, old + " is not a module we play: version 0x0103 (only 0x0104 is read)"},
      {cut, cut + " is a damaged module: instrument 1 sample data runs past the end of the file"},
  };
  for (const Case& c : cases) {
    Session s;
    ASSERT_TRUE(s.m.startup() && s.m.init());
    EXPECT_EQ(s.m.load_module(c.path.c_str()), nullptr) << c.path;
    EXPECT_EQ(s.message(), c.text);
  }
}

TEST(VirtualMusic, CallsInTheWrongStateFail) {
  struct Case {
    const char* what;
    // Setup calls are mostly chained with &&, so a setup step that fails also makes the case fail
    // instead of passing by accident.
    std::function<bool(Session&)> calls;  // true when the last call failed as it should
    const char* text;
  } cases[] = {
      {"init before startup", [](Session& s) { return !s.m.init(); }, "init: startup has not been called"},
      {"init twice", [](Session& s) { return s.m.startup() && s.m.init() && !s.m.init(); },
       "init: the music library is initialised already"},
      {"load before init", [](Session& s) { s.m.startup(); return !s.m.load_module("x.xm"); },
       "load_module: the music library is not initialised"},
      {"poll before init", [](Session& s) { return !s.m.poll(); }, "poll: the music library is not initialised"},
      {"play a bad handle", [](Session& s) {
         s.m.startup(); s.m.init();
         // A non-null pointer that no load returned. It does not point to a MusicModule, so it
         // must be refused without being read through.
         return !s.m.play_module(reinterpret_cast<MusicModule*>(&s), 1); },
       "play_module: not a loaded module"},
      {"play twice", [](Session& s) {
         return s.start(module_with_codes(2, 1, 8, {0}, {})) && !s.m.play_module(s.module, 1); },
       "play_module: " },
      {"free while playing", [](Session& s) {
         return s.start(module_with_codes(2, 1, 8, {0}, {})) && !s.m.free_module(s.module); },
       "free_module: "},
      {"stop twice", [](Session& s) {
         // s.play keeps the old handle value after the stop, and the second call must recognise it
         // as no longer playing.
         return s.start(module_with_codes(2, 1, 8, {0}, {})) && s.m.stop_module(s.play) &&
                !s.m.stop_module(s.play); },
       "stop_module: not a playing module"},
      {"callback after stop", [](Session& s) {
         return s.start(module_with_codes(2, 1, 8, {0}, {})) && s.m.stop_module(s.play) &&
                !s.m.set_music_sync_callback(s.play, record); },
       "set_music_sync_callback: not a playing module"},
      {"free twice", [](Session& s) {
         return s.start(module_with_codes(2, 1, 8, {0}, {})) && s.m.stop_module(s.play) &&
                s.m.free_module(s.module) && !s.m.free_module(s.module); },
       "free_module: not a loaded module"},
      {"handles after close", [](Session& s) {
         // close is called with the play still running and must invalidate its handle too.
         return s.start(module_with_codes(2, 1, 8, {0}, {})) && s.m.close() &&
                !s.m.stop_module(s.play); },
       "stop_module: not a playing module"},
  };
  for (const Case& c : cases) {
    Session s;
    EXPECT_TRUE(c.calls(s)) << c.what << ": " << s.message();
    // rfind with position 0 tests for a prefix, so a case can give just the call's name and leave
    // the rest of the wording open.
    EXPECT_EQ(s.message().rfind(c.text, 0), 0u) << c.what << ": " << s.message();
  }
}

TEST(VirtualMusic, ErrorTextsForOlderAndUnknownCodes) {
  Session s;
  EXPECT_STREQ(s.m.get_error_message(0), "no error");
  EXPECT_FALSE(s.m.init());
  int code = s.m.get_last_error();
  EXPECT_STREQ(s.m.get_error_message(code), "init: startup has not been called");
  s.m.startup();
  s.m.init();
  EXPECT_EQ(s.m.load_module("/nonexistent-dir/velmora.xm"), nullptr);
  EXPECT_NE(s.m.get_last_error(), code);
  // The full text is kept for the latest error alone. Once the failed load has replaced it, the
  // older code still gives its general meaning.
  EXPECT_STREQ(s.m.get_error_message(code), "call in the wrong state");
  EXPECT_STREQ(s.m.get_error_message(9999), "unknown music error code");
  EXPECT_STREQ(s.m.get_error_message(-1), "unknown music error code");
}

TEST(VirtualMusic, CloseReleasesEverythingAndTheLibraryStartsAgain) {
  Session s;
  XmModule x = module_with_codes(2, 1, 8, {0}, {{0, 0, 0, 0x05}});
  ASSERT_TRUE(s.start(x)) << s.message();
  s.passes(3);
  EXPECT_TRUE(s.m.close());
  EXPECT_TRUE(s.m.close());  // closing a closed library is harmless
  s.passes(0);
  // Forgets the code of the first run, so the list below can come only from the second start. The
  // clock is not reset in between.
  syncs.clear();
  ASSERT_TRUE(s.start(x)) << s.message();
  s.passes(3);
  EXPECT_EQ(syncs, (std::vector<Sync>{{0x05, 0, 0}}));
}

}  // namespace
