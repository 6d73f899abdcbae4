// The native music backend: libopenmpt rendered by SDL's audio thread, the
// reached rows handed to poll on the main thread through a lock-free
// single-producer, single-consumer queue. Without an audio device the module
// is rendered inside poll up to the elapsed monotonic time and the samples are
// dropped, so the codes still come at the right pace.
//
// When a code fires: a row is queued with the position of its first frame in
// the rendered stream. At the start of every device callback everything
// rendered before it has been handed to the device, which is now playing the
// previous buffer; poll releases the rows up to that position. So a code fires
// about when its row starts to be heard, within one device buffer (512 frames,
// 11.6 ms) plus whatever the driver buffers below SDL.
#include <SDL.h>
#include <dlfcn.h>

#include <atomic>
#include <cstring>
#include <ctime>

#include "platform/music.h"
#include "platform/music_core.h"
#include "platform/native_signals.h"

namespace {

constexpr int DEVICE_FRAMES = 512;
constexpr size_t SILENT_BATCH_FRAMES = 1024;
// 4096 rows of at least 9.8 ms: 40 s of music without a poll before a row is lost.
constexpr uint32_t QUEUE_SIZE = 4096;

struct RowEntry {
  int32_t order, row;
  uint64_t frame;
};

// Written by the renderer (head) and by poll (tail); the counters run freely
// and are taken modulo the size.
struct RowQueue {
  RowEntry entries[QUEUE_SIZE];
  std::atomic<uint32_t> head{0};
  std::atomic<uint32_t> tail{0};
};

struct NativeMusic {
  MusicCore core;
  bool audio_subsystem;      // SDL's audio subsystem started by init
  SDL_AudioDeviceID device;  // 0: no device, the music plays silently
  uint64_t rendered;         // frames rendered by the current play (renderer's)
  std::atomic<uint64_t> heard{0};  // frames of the current play handed to the device
  RowQueue queue;
  int64_t start_ns;          // silent play: when it started
  int16_t scratch[2 * SILENT_BATCH_FRAMES];
};

NativeMusic nm;

bool queue_push(RowQueue* q, const RowEntry& e) {
  uint32_t head = q->head.load(std::memory_order_relaxed);
  if (head - q->tail.load(std::memory_order_acquire) == QUEUE_SIZE) return false;
  q->entries[head % QUEUE_SIZE] = e;
  q->head.store(head + 1, std::memory_order_release);
  return true;
}

bool queue_peek(RowQueue* q, RowEntry* e) {
  uint32_t tail = q->tail.load(std::memory_order_relaxed);
  if (tail == q->head.load(std::memory_order_acquire)) return false;
  *e = q->entries[tail % QUEUE_SIZE];
  return true;
}

void queue_pop(RowQueue* q) {
  q->tail.store(q->tail.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

// Consumer side only: forgets everything queued so far.
void queue_drop_all(RowQueue* q) {
  q->tail.store(q->head.load(std::memory_order_acquire), std::memory_order_release);
}

int64_t monotonic_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// ALSA prints its own complaints on standard error when there is no sound
// card; the console belongs to the show, so its handler is replaced by a
// silent one. Only when SDL has loaded the library.
void alsa_silent(const char*, int, const char*, int, const char*, ...) {}

void quiet_alsa() {
  void* lib = dlopen("libasound.so.2", RTLD_NOW | RTLD_NOLOAD);
  if (!lib) return;
  using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
  using SetHandler = int (*)(Handler);
  auto set = reinterpret_cast<SetHandler>(dlsym(lib, "snd_lib_error_set_handler"));
  if (set) set(alsa_silent);
  dlclose(lib);
}

// Renderer side: the audio thread, or poll when there is no device.
void push_row(void*, int order, int row, size_t offset) {
  queue_push(&nm.queue, RowEntry{order, row, nm.rendered + offset});
}

void audio_callback(void*, Uint8* stream, int length) {
  size_t frames = size_t(length) / 4;
  nm.heard.store(nm.rendered, std::memory_order_release);
  if (!nm.core.play.in_use) {
    std::memset(stream, 0, size_t(length));
    return;
  }
  music_render(&nm.core.play, reinterpret_cast<int16_t*>(stream), frames, push_row, nullptr);
  nm.rendered += frames;
}

// Fires the rows that have been heard; stops when a callback ends the play.
void release_heard_rows() {
  uint64_t heard = nm.heard.load(std::memory_order_acquire);
  RowEntry e;
  while (nm.core.play.in_use && queue_peek(&nm.queue, &e) && e.frame < heard) {
    queue_pop(&nm.queue);
    if (!music_fire_row(&nm.core, e.order, e.row)) return;
  }
}

void render_silently_until_now() {
  int64_t elapsed = monotonic_ns() - nm.start_ns;
  uint64_t due = elapsed <= 0 ? 0 : uint64_t(elapsed) * MUSIC_RATE / 1000000000u;
  while (nm.core.play.in_use && nm.rendered < due) {
    size_t frames = due - nm.rendered < SILENT_BATCH_FRAMES ? size_t(due - nm.rendered)
                                                            : SILENT_BATCH_FRAMES;
    music_render(&nm.core.play, nm.scratch, frames, push_row, nullptr);
    nm.rendered += frames;
    nm.heard.store(nm.rendered, std::memory_order_release);
    release_heard_rows();
  }
}

void end_play() {
  if (nm.device) SDL_CloseAudioDevice(nm.device);  // waits for the audio thread
  nm.device = 0;
  nm.queue.head.store(0);
  nm.queue.tail.store(0);
  nm.rendered = 0;
  nm.heard.store(0);
  music_play_end(&nm.core);
}

int n_startup() {
  nm.core.started = true;
  return 1;
}

int n_set_option(int, intptr_t) { return 1; }

int n_init() {
  if (!nm.core.started)
    return music_fail(&nm.core, MUSIC_ERROR_STATE, "init: startup has not been called");
  if (nm.core.initialised)
    return music_fail(&nm.core, MUSIC_ERROR_STATE, "init: the music library is initialised already");
  // No audio subsystem is no error: the music then plays silently. Starting
  // it starts SDL's events too, which would take over SIGINT and SIGTERM.
  native_sdl_no_signal_handlers();
  nm.audio_subsystem = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
  if (nm.audio_subsystem) quiet_alsa();
  nm.core.initialised = true;
  return 1;
}

// The decoder is made while the show loads its parts; play_module waits for it.
MusicModule* n_load_module(const char* path) { return music_load(&nm.core, path, true); }

MusicPlay* n_play_module(MusicModule* module, int loop) {
  MusicPlay* play = music_play_start(&nm.core, module, loop);
  if (!play) return nullptr;
  nm.rendered = 0;
  nm.heard.store(0);
  nm.start_ns = monotonic_ns();
  if (nm.audio_subsystem) {
    SDL_AudioSpec want{}, have{};
    want.freq = MUSIC_RATE;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = DEVICE_FRAMES;
    want.callback = audio_callback;
    // No changes allowed: SDL converts to whatever the device wants.
    nm.device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (nm.device) SDL_PauseAudioDevice(nm.device, 0);
  }
  return play;
}

int n_set_music_sync_callback(MusicPlay* play, MusicSyncCallback callback) {
  if (!music_play_valid(&nm.core, play))
    return music_fail(&nm.core, MUSIC_ERROR_HANDLE, "set_music_sync_callback: not a playing module");
  play->callback = callback;
  return 1;
}

int n_set_position(MusicPlay* play, int position) {
  if (!music_play_valid(&nm.core, play))
    return music_fail(&nm.core, MUSIC_ERROR_HANDLE, "set_position: not a playing module");
  if (nm.device) SDL_LockAudioDevice(nm.device);
  int ok = music_seek(&nm.core, play, position);
  // Rows reached before the jump but not yet delivered are dropped: from now
  // on the new position is what plays.
  if (ok) queue_drop_all(&nm.queue);
  if (nm.device) SDL_UnlockAudioDevice(nm.device);
  return ok;
}

int n_poll() {
  if (!music_check_initialised(&nm.core, "poll")) return 0;
  if (nm.core.play.in_use && !nm.device) render_silently_until_now();
  release_heard_rows();
  return 1;
}

int n_stop_module(MusicPlay* play) {
  if (!music_play_valid(&nm.core, play))
    return music_fail(&nm.core, MUSIC_ERROR_HANDLE, "stop_module: not a playing module");
  end_play();
  return 1;
}

int n_free_module(MusicModule* module) { return music_free(&nm.core, module); }

int n_close() {
  end_play();
  music_release_all(&nm.core);
  if (nm.audio_subsystem) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  nm.audio_subsystem = false;
  return 1;
}

int n_get_last_error() { return nm.core.last_error; }

const char* n_get_error_message(int code) { return music_error_text(&nm.core, code); }

}  // namespace

const MusicOps music_native = {
    "native",           n_startup,      n_set_option,      n_init,
    n_load_module,      n_play_module,  n_set_music_sync_callback,
    n_set_position,     n_poll,         n_stop_module,     n_free_module,
    n_close,            n_get_last_error, n_get_error_message,
};
