// The native music backend without a sound card: silent playback at the
// right pace (no audio subsystem, or SDL's dummy driver on its own thread),
// rewinding with a device, and a quiet console.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/music.h"
#include "tests/platform/music/music_fixtures.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Arrival {
  uint32_t code, position, row;
  double seconds;  // after play_module
};

Clock::time_point played_at;
std::vector<Arrival> arrivals;
void record(uint32_t code, uint32_t position, uint32_t row) {
  arrivals.push_back({code, position, row,
                      std::chrono::duration<double>(Clock::now() - played_at).count()});
}

// Sets SDL_AUDIODRIVER for the test's life (null: unset).
struct AudioDriver {
  explicit AudioDriver(const char* name) {
    if (name) setenv("SDL_AUDIODRIVER", name, 1);
    else unsetenv("SDL_AUDIODRIVER");
  }
  ~AudioDriver() { unsetenv("SDL_AUDIODRIVER"); }
};

struct NativeSession {
  ScratchDir dir;
  const MusicOps& m = music_native;
  MusicModule* module = nullptr;
  MusicPlay* play = nullptr;
  NativeSession() { arrivals.clear(); }
  ~NativeSession() { m.close(); }
  bool start(const XmModule& x) {
    std::string path = dir.write("song.xm", xm_encode(x));
    m.startup();
    if (!m.init() || !(module = m.load_module(path.c_str()))) return false;
    played_at = Clock::now();
    play = m.play_module(module, 1);
    return play && m.set_music_sync_callback(play, record);
  }
  // Polls the way the show's loop does until n codes came (or 10 s passed).
  void poll_until(size_t n) {
    Clock::time_point give_up = Clock::now() + std::chrono::seconds(10);
    while (arrivals.size() < n && Clock::now() < give_up) {
      ASSERT_TRUE(m.poll()) << m.get_error_message(m.get_last_error());
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  void stop() {
    EXPECT_TRUE(m.stop_module(play));
    EXPECT_TRUE(m.free_module(module));
    EXPECT_TRUE(m.close());
  }
};

TEST(NativeMusic, PlaysSilentlyAtTheRightPaceWithoutASoundCard) {
  // "none-such": SDL's audio subsystem does not start, poll renders; "dummy":
  // SDL's dummy driver calls back on its own thread.
  for (const char* driver : {"none-such", "dummy"}) {
    AudioDriver audio(driver);
    NativeSession s;
    XmModule x = module_with_codes(4, 1, 8, {0}, {{0, 0, 1, 0x01}, {0, 1, 0, 0x02}, {0, 4, 3, 0x03}});
    ASSERT_TRUE(s.start(x)) << s.m.get_error_message(s.m.get_last_error());
    s.poll_until(3);
    s.stop();
    ASSERT_EQ(arrivals.size(), 3u) << driver;
    const uint32_t codes[] = {0x01, 0x02, 0x03}, rows[] = {0, 1, 4};
    for (int i = 0; i < 3; i++) {
      EXPECT_EQ(arrivals[i].code, codes[i]) << driver;
      EXPECT_EQ(arrivals[i].position, 0u) << driver;
      EXPECT_EQ(arrivals[i].row, rows[i]) << driver;
      double due = rows[i] * row_seconds(x);
      // Rendering never runs ahead of the clock, so a code is never early;
      // how late it is depends on the machine and is only reported.
      if (std::string(driver) == "none-such") {
        EXPECT_GE(arrivals[i].seconds, due - 0.002) << driver;
      }
      std::printf("%s: code 0x%02X due %.3f s, came %.3f s\n", driver, codes[i], due,
                  arrivals[i].seconds);
    }
  }
}

TEST(NativeMusic, RewindingWithADeviceFiresRowZeroAgain) {
  AudioDriver audio("dummy");
  NativeSession s;
  XmModule x = module_with_codes(2, 1, 8, {0}, {{0, 0, 0, 0x01}, {0, 2, 1, 0x02}});
  ASSERT_TRUE(s.start(x));
  s.poll_until(2);
  ASSERT_TRUE(s.m.set_position(s.play, 0));
  s.poll_until(3);
  s.stop();
  ASSERT_EQ(arrivals.size(), 3u);
  EXPECT_EQ(arrivals[1].code, 0x02u);
  EXPECT_EQ(arrivals[2].code, 0x01u);
  EXPECT_EQ(arrivals[2].row, 0u);
}

TEST(NativeMusic, NothingReachesTheConsole) {
  // Whatever this machine has (here: no sound card), neither SDL, the sound
  // libraries below it nor libopenmpt may print.
  AudioDriver audio(nullptr);
  std::fflush(stdout);
  std::fflush(stderr);
  ScratchDir dir;
  std::string out_path = dir.file("out.txt"), err_path = dir.file("err.txt");
  int saved_out = dup(1), saved_err = dup(2);
  int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(out, 1);
  dup2(err, 2);
  bool ok;
  {
    NativeSession s;
    XmModule x = module_with_codes(2, 1, 4, {0}, {{0, 0, 0, 0x01}});
    x.patterns[0].cells[2].effect = 0x21;  // an effect libopenmpt may complain about
    ok = s.start(x);
    if (ok) s.poll_until(1);
    ok = ok && s.m.stop_module(s.play) && s.m.free_module(s.module);
    s.m.load_module("/nonexistent-dir/velmora.xm");
  }
  std::fflush(stdout);
  std::fflush(stderr);
  dup2(saved_out, 1);
  dup2(saved_err, 2);
  close(out);
  close(err);
  close(saved_out);
  close(saved_err);
  EXPECT_TRUE(ok);
  EXPECT_EQ(arrivals.size(), 1u);
  std::vector<uint8_t> printed_out = read_bytes(out_path), printed_err = read_bytes(err_path);
  EXPECT_EQ(std::string(printed_out.begin(), printed_out.end()), "");
  EXPECT_EQ(std::string(printed_err.begin(), printed_err.end()), "");
}

// The decoder is made on a thread of its own while the show loads; a module
// freed, or a library closed, before it is done waits for it.
TEST(NativeMusic, AModuleStillBeingDecodedCanBeFreedOrTheLibraryClosed) {
  AudioDriver audio("none-such");
  XmModule x = module_with_codes(2, 1, 4, {0}, {{0, 0, 0, 0x01}});
  for (bool close_at_once : {false, true}) {
    SCOPED_TRACE(close_at_once ? "close" : "free");
    NativeSession s;
    std::string path = s.dir.write("song.xm", xm_encode(x));
    s.m.startup();
    ASSERT_TRUE(s.m.init());
    MusicModule* module = s.m.load_module(path.c_str());
    ASSERT_NE(module, nullptr);
    if (close_at_once) {
      EXPECT_TRUE(s.m.close());
      continue;
    }
    EXPECT_TRUE(s.m.free_module(module));
    // The slot serves again, and this time the module plays.
    ASSERT_NE(module = s.m.load_module(path.c_str()), nullptr);
    MusicPlay* play = s.m.play_module(module, 1);
    ASSERT_NE(play, nullptr) << s.m.get_error_message(s.m.get_last_error());
    EXPECT_TRUE(s.m.stop_module(play));
    EXPECT_TRUE(s.m.free_module(module));
  }
}

TEST(NativeMusic, ErrorsNameTheFile) {
  AudioDriver audio("none-such");
  NativeSession s;
  s.m.startup();
  ASSERT_TRUE(s.m.init());
  EXPECT_EQ(s.m.load_module("/nonexistent-dir/velmora.xm"), nullptr);
  EXPECT_STREQ(s.m.get_error_message(s.m.get_last_error()),
               "cannot read module /nonexistent-dir/velmora.xm: No such file or directory");
  EXPECT_FALSE(s.m.stop_module(nullptr));
  EXPECT_STREQ(s.m.get_error_message(s.m.get_last_error()), "stop_module: not a playing module");
}

}  // namespace
