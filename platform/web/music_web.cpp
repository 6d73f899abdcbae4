// The browser music backend: our XM reader gives the sync codes as natively;
// the sound is libopenmpt (chiptune3's build) in the page's AudioWorklet
// (web/music.worklet.js), which reports every row it reaches. The page holds a
// reported row back until it is heard (the audio context's output latency),
// as the native backend waits for its device, and drops rows of a play or
// position that has been replaced. poll fires the codes of each newly heard
// row in order. Browsers start sound only after a click or a key: until then
// the module waits at its start, and so do the codes.
#include <emscripten.h>

#include <vector>

#include "platform/music_core.h"
#include "platform/web/web_backends.h"
#include "platform/web/web_page.h"

namespace {

struct WebMusic {
  MusicCore core;
  MusicSyncCallback show_callback;  // what the program installed
  // Each loaded module's file, for play_module to hand to the page.
  std::vector<uint8_t> bytes[MUSIC_MAX_MODULES];
};

WebMusic wm;

EM_JS(void, page_music_play, (const uint8_t* bytes, int size, int loop), {
  Module.page.music.play(HEAPU8.slice(bytes, bytes + size), loop !== 0);
});
EM_JS(void, page_music_seek, (int order), { Module.page.music.seek(order); });
EM_JS(void, page_music_stop, (), { Module.page.music.stop(); });
// The oldest heard row not yet taken: 1 and its order and row, or 0.
EM_JS(int, page_music_next_row, (int* order, int* row), {
  const reached = Module.page.music.next_row();
  if (!reached) return 0;
  HEAP32[order >> 2] = reached.order;
  HEAP32[row >> 2] = reached.row;
  return 1;
});
EM_JS(void, page_music_sync, (int code, int order, int row), { Module.page.music.note_sync(code, order, row); });

// The page keeps a log of the codes that fired (the browser tests read it).
void forward_sync(uint32_t code, uint32_t order, uint32_t row) {
  page_music_sync(int(code), int(order), int(row));
  if (wm.show_callback) wm.show_callback(code, order, row);
}

int w_startup() {
  wm.core.started = true;
  return 1;
}

int w_set_option(int, intptr_t) { return 1; }

int w_init() {
  if (!wm.core.started)
    return music_fail(&wm.core, MUSIC_ERROR_STATE, "init: startup has not been called");
  if (wm.core.initialised)
    return music_fail(&wm.core, MUSIC_ERROR_STATE, "init: the music library is initialised already");
  wm.core.initialised = true;
  return 1;
}

int slot_of(const MusicModule* module) {
  for (int i = 0; i < MUSIC_MAX_MODULES; i++)
    if (&wm.core.modules[i] == module) return i;
  return -1;
}

MusicModule* w_load_module(const char* path) {
  std::vector<uint8_t> bytes;
  MusicModule* module = music_load_table(&wm.core, path, &bytes);
  if (module) wm.bytes[slot_of(module)] = std::move(bytes);
  return module;
}

MusicPlay* w_play_module(MusicModule* module, int loop) {
  MusicPlay* play = music_play_start(&wm.core, module, loop);
  if (!play) return nullptr;
  const std::vector<uint8_t>& bytes = wm.bytes[slot_of(module)];
  page_music_play(bytes.data(), int(bytes.size()), loop);
  return play;
}

int w_set_music_sync_callback(MusicPlay* play, MusicSyncCallback callback) {
  if (!music_play_valid(&wm.core, play))
    return music_fail(&wm.core, MUSIC_ERROR_HANDLE, "set_music_sync_callback: not a playing module");
  wm.show_callback = callback;
  play->callback = callback ? forward_sync : nullptr;
  return 1;
}

int w_set_position(MusicPlay* play, int position) {
  if (!music_seek(&wm.core, play, position)) return 0;
  // Rows reported before the jump are dropped by the page: from now on the
  // new position is what plays.
  page_music_seek(position);
  return 1;
}

int w_poll() {
  if (!music_check_initialised(&wm.core, "poll")) return 0;
  web_clock_end_pass();
  MusicPlay* play = &wm.core.play;
  int order = 0, row = 0;
  while (play->in_use && page_music_next_row(&order, &row)) {
    if (order == play->last_order && row == play->last_row) continue;
    play->last_order = order;
    play->last_row = row;
    if (!music_fire_row(&wm.core, order, row)) break;
  }
  return 1;
}

void end_play() {
  if (wm.core.play.in_use) page_music_stop();
  music_play_end(&wm.core);
}

int w_stop_module(MusicPlay* play) {
  if (!music_play_valid(&wm.core, play))
    return music_fail(&wm.core, MUSIC_ERROR_HANDLE, "stop_module: not a playing module");
  end_play();
  return 1;
}

int w_free_module(MusicModule* module) {
  int slot = slot_of(module);
  if (!music_free(&wm.core, module)) return 0;
  wm.bytes[slot] = {};
  return 1;
}

int w_close() {
  end_play();
  music_release_all(&wm.core);
  for (std::vector<uint8_t>& bytes : wm.bytes) bytes = {};
  return 1;
}

int w_get_last_error() { return wm.core.last_error; }

const char* w_get_error_message(int code) { return music_error_text(&wm.core, code); }

}  // namespace

const MusicOps music_web = {
    "browser",          w_startup,      w_set_option,      w_init,
    w_load_module,      w_play_module,  w_set_music_sync_callback,
    w_set_position,     w_poll,         w_stop_module,     w_free_module,
    w_close,            w_get_last_error, w_get_error_message,
};
