// The virtual music backend: renders in step with the virtual clock, on the
// caller's thread, optionally into a WAV file or a sample sink.
#include "platform/music_virtual.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/music.h"
#include "platform/music_core.h"
#include "platform/virtual_clock.h"

namespace {

// One 14 ms tick is 617.4 frames = 3087 / 5: tick n renders the frames from
// n * 3087 / 5 to (n + 1) * 3087 / 5, so five ticks are exactly 3087 frames.
constexpr int64_t TICK_FRAMES_NUMERATOR = 3087;
constexpr int64_t TICK_FRAMES_DENOMINATOR = 5;
// A tick's length is the difference of two rounded-down positions, so it is 617 or 618 frames: the
// first five ticks give 617, 617, 618, 617 and 618, together 3087. Both the render buffer and the
// byte buffer for the WAV file are sized by this larger value.
constexpr size_t MAX_TICK_FRAMES = 618;
constexpr size_t WAV_HEADER_SIZE = 44;

struct RowReached {
  int order, row;
};

struct VirtualMusic {
  MusicCore core;
  std::string wav_path;
  FILE* wav;
  uint64_t wav_frames;
  // Latched by the first short write of a play: later ticks leave the file alone, poll reports the
  // failure, and finish_wav clears it.
  bool wav_failed;
  MusicSampleSink sink;
  void* sink_user;
  MusicCall fail_call;
  int fail_successes;
  bool listening;
  int64_t ticks;    // ticks rendered by the current play
  uint64_t frames;  // frames rendered by the current play
  std::vector<RowReached> reached;  // rows rendered since the last poll
  int16_t buffer[2 * MAX_TICK_FRAMES];
};

VirtualMusic vm;

// Indexed by MusicCall, so the order must follow that enum; MUSIC_CALL_NONE takes the first slot.
const char* const CALL_NAMES[] = {"",     "init",        "load_module", "play_module",
                                  "set_music_sync_callback", "poll", "stop_module",
                                  "free_module", "close"};

// Counts down only on calls of the chosen kind. With fail_successes at 2, two calls pass, and the
// third and all later ones fail because the counter stays at 0. Callers test this before anything
// else, so an injected failure leaves the backend's state as it was.
bool injected(MusicCall call) {
  if (vm.fail_call != call) return false;
  if (vm.fail_successes > 0) {
    vm.fail_successes--;
    return false;
  }
  music_fail(&vm.core, MUSIC_ERROR_INJECTED, "injected failure in %s", CALL_NAMES[call]);
  return true;
}

// Written byte by byte, low byte first, as WAV requires, whatever the byte order of the host.
void put_u16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void put_u32(uint8_t* p, uint32_t v) {
  put_u16(p, v & 0xFFFF);
  put_u16(p + 2, v >> 16);
}

bool write_wav_header(FILE* f, uint64_t frames) {
  uint64_t bytes = frames * 4;
  // Clamped so that the RIFF size, 36 more than this, still fits in 32 bits.
  uint32_t data_size = bytes > 0xFFFFFFFFu - 36 ? 0xFFFFFFFFu - 36 : uint32_t(bytes);
  uint8_t h[WAV_HEADER_SIZE];
  std::memcpy(h, "RIFF", 4);
  put_u32(h + 4, 36 + data_size);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  put_u32(h + 16, 16);
  put_u16(h + 20, 1);  // PCM
  put_u16(h + 22, 2);
  put_u32(h + 24, MUSIC_RATE);
  put_u32(h + 28, MUSIC_RATE * 4);
  put_u16(h + 32, 4);
  put_u16(h + 34, 16);
  std::memcpy(h + 36, "data", 4);
  put_u32(h + 40, data_size);
  // The seek lets one function serve twice: at the start of a play it reserves the header with a
  // length of 0 and leaves the file positioned for the samples, and at the end it overwrites the
  // header with the real length.
  return std::fseek(f, 0, SEEK_SET) == 0 && std::fwrite(h, 1, WAV_HEADER_SIZE, f) == WAV_HEADER_SIZE;
}

// Completes and closes the WAV file; false when any write failed.
bool finish_wav() {
  if (!vm.wav) return true;
  bool ok = !vm.wav_failed && write_wav_header(vm.wav, vm.wav_frames);
  // fclose stands first in the condition so that the file is closed even after an earlier failure.
  // It also flushes buffered samples, so a full disk may show up only here.
  ok = std::fclose(vm.wav) == 0 && ok;
  vm.wav = nullptr;
  vm.wav_failed = false;
  return ok;
}

void note_row(void*, int order, int row, size_t) { vm.reached.push_back({order, row}); }

void render_tick(void*) {
  if (!vm.core.play.in_use) return;
  // Positions are computed from the tick number, not by adding up rounded lengths, so rounding
  // never accumulates.
  int64_t n = vm.ticks++;
  size_t frames = size_t((n + 1) * TICK_FRAMES_NUMERATOR / TICK_FRAMES_DENOMINATOR -
                         n * TICK_FRAMES_NUMERATOR / TICK_FRAMES_DENOMINATOR);
  music_render(&vm.core.play, vm.buffer, frames, note_row, nullptr);
  vm.frames += frames;
  if (vm.sink) vm.sink(vm.buffer, frames, vm.sink_user);
  if (vm.wav && !vm.wav_failed) {
    uint8_t bytes[4 * MAX_TICK_FRAMES];
    // The cast keeps the two's complement bits: a sample of -2 becomes 0xFFFE and is stored as FE
    // FF.
    for (size_t i = 0; i < 2 * frames; i++) put_u16(bytes + 2 * i, uint16_t(vm.buffer[i]));
    if (std::fwrite(bytes, 4, frames, vm.wav) != frames) vm.wav_failed = true;
    vm.wav_frames += frames;
  }
}

// Ends the current play; false when its WAV file could not be completed.
bool end_play() {
  // Close and reset come here without a play too, so the listener is removed only if it was added.
  if (vm.listening) vclock_unlisten(render_tick, nullptr);
  vm.listening = false;
  vm.reached.clear();
  vm.ticks = 0;
  vm.frames = 0;
  music_play_end(&vm.core);
  return finish_wav();
}

int v_startup() {
  vm.core.started = true;
  return 1;
}

int v_set_option(int, intptr_t) { return 1; }

int v_init() {
  if (injected(MUSIC_CALL_INIT)) return 0;
  if (!vm.core.started)
    return music_fail(&vm.core, MUSIC_ERROR_STATE, "init: startup has not been called");
  if (vm.core.initialised)
    return music_fail(&vm.core, MUSIC_ERROR_STATE, "init: the music library is initialised already");
  vm.core.initialised = true;
  return 1;
}

MusicModule* v_load_module(const char* path) {
  if (injected(MUSIC_CALL_LOAD)) return nullptr;
  // Without background decoding the decoder is made on the caller's thread before load_module
  // returns.
  return music_load(&vm.core, path);
}

MusicPlay* v_play_module(MusicModule* module, int loop) {
  if (injected(MUSIC_CALL_PLAY)) return nullptr;
  MusicPlay* play = music_play_start(&vm.core, module, loop);
  if (!play) return nullptr;
  if (!vm.wav_path.empty()) {
    vm.wav = std::fopen(vm.wav_path.c_str(), "wb");
    if (!vm.wav || !write_wav_header(vm.wav, 0)) {
      // Saved first, since fclose may overwrite errno before the message is built.
      int error = errno;
      if (vm.wav) std::fclose(vm.wav);
      vm.wav = nullptr;
      music_play_end(&vm.core);
      music_fail(&vm.core, MUSIC_ERROR_WAV, "cannot create WAV file %s: %s", vm.wav_path.c_str(),
                 std::strerror(error));
      return nullptr;
    }
    vm.wav_frames = 0;
    vm.wav_failed = false;
  }
  vm.ticks = 0;
  vm.frames = 0;
  vm.reached.clear();
  // Registered only after every step that can fail, so a failed play leaves no listener behind.
  vclock_listen(render_tick, nullptr);
  vm.listening = true;
  return play;
}

int v_set_music_sync_callback(MusicPlay* play, MusicSyncCallback callback) {
  if (injected(MUSIC_CALL_SET_CALLBACK)) return 0;
  if (!music_play_valid(&vm.core, play))
    return music_fail(&vm.core, MUSIC_ERROR_HANDLE, "set_music_sync_callback: not a playing module");
  play->callback = callback;
  return 1;
}

int v_set_position(MusicPlay* play, int position) {
  if (!music_seek(&vm.core, play, position)) return 0;
  // Rows rendered before the jump but not yet delivered are dropped: from now
  // on the new position is what plays.
  vm.reached.clear();
  return 1;
}

int v_poll() {
  if (injected(MUSIC_CALL_POLL)) return 0;
  if (!music_check_initialised(&vm.core, "poll")) return 0;
  vclock_end_pass();
  if (vm.wav_failed)
    return music_fail(&vm.core, MUSIC_ERROR_WAV, "writing WAV file %s failed", vm.wav_path.c_str());
  // The rows move to a local list because a callback may stop the play or change position, and
  // both clear vm.reached, which would invalidate a loop running over it.
  std::vector<RowReached> rows;
  rows.swap(vm.reached);
  for (const RowReached& r : rows)
    if (!music_fire_row(&vm.core, r.order, r.row)) break;
  return 1;
}

int v_stop_module(MusicPlay* play) {
  if (injected(MUSIC_CALL_STOP)) return 0;
  if (!music_play_valid(&vm.core, play))
    return music_fail(&vm.core, MUSIC_ERROR_HANDLE, "stop_module: not a playing module");
  // The play has ended even when this reports a failure, so the call is not to be repeated with
  // the same handle.
  if (!end_play())
    return music_fail(&vm.core, MUSIC_ERROR_WAV, "writing WAV file %s failed", vm.wav_path.c_str());
  return 1;
}

int v_free_module(MusicModule* module) {
  if (injected(MUSIC_CALL_FREE)) return 0;
  return music_free(&vm.core, module);
}

int v_close() {
  if (injected(MUSIC_CALL_CLOSE)) return 0;
  // The result is kept until the modules are released: a WAV failure is reported, but the library
  // is closed all the same.
  bool wav_ok = end_play();
  music_release_all(&vm.core);
  if (!wav_ok)
    return music_fail(&vm.core, MUSIC_ERROR_WAV, "writing WAV file %s failed", vm.wav_path.c_str());
  return 1;
}

int v_get_last_error() { return vm.core.last_error; }

const char* v_get_error_message(int code) { return music_error_text(&vm.core, code); }

}  // namespace

const MusicOps music_virtual = {
    "virtual",          v_startup,      v_set_option,      v_init,
    v_load_module,      v_play_module,  v_set_music_sync_callback,
    v_set_position,     v_poll,         v_stop_module,     v_free_module,
    v_close,            v_get_last_error, v_get_error_message,
};

// Read at the next play_module; a file already open goes on receiving the current play.
void music_virtual_set_wav(const char* path) { vm.wav_path = path ? path : ""; }

// Takes effect from the next tick, even during a play. The samples lie in a buffer that the
// following tick overwrites, so a sink that needs them longer must copy them.
void music_virtual_set_sink(MusicSampleSink sink, void* user) {
  vm.sink = sink;
  vm.sink_user = user;
}

// Holds one failure at a time: a new call replaces the previous one.
void music_virtual_fail(MusicCall call, int successes) {
  vm.fail_call = call;
  vm.fail_successes = successes < 0 ? 0 : successes;
}

void music_virtual_reset() {
  end_play();
  music_release_all(&vm.core);
  // Only after the modules are released, since overwriting the core discards its pointers to their
  // decoders.
  vm.core = MusicCore{};
  vm.wav_path.clear();
  vm.sink = nullptr;
  vm.sink_user = nullptr;
  vm.fail_call = MUSIC_CALL_NONE;
  vm.fail_successes = 0;
}

// Ending a play sets this back to 0, so a caller that wants the total must read it before
// stop_module.
uint64_t music_virtual_frames() { return vm.frames; }
