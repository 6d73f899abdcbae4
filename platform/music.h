// The music library the show calls (the thirteen calls below, shaped after the
// library the show was written for): load a tracker module, play it looping,
// poll it from the main loop, report sync codes through a callback, set the
// position, and give error texts. Two backends: native (libopenmpt decoding,
// SDL audio output, silent at the right pace when there is no audio device) and
// virtual (rendered in step with the virtual clock, optionally to a WAV file).
// Sync codes are XM effect W (type byte 0x20), parameter = code, read from the
// patterns by our own XM reader; each fires once when its row plays, in
// channel order, through the callback, which runs inside poll on the caller's
// thread. Error texts name the cause ("cannot read module velmora.xm: No such
// file or directory"). The virtual backend's controls (WAV file, sample sink,
// failure injection) are in platform/music_virtual.h.
#pragma once
#include <cstdint>

struct MusicModule;
struct MusicPlay;

// code = the sync code; position = order position; row = pattern row.
using MusicSyncCallback = void (*)(uint32_t code, uint32_t position, uint32_t row);

struct MusicOps {
  const char* name;
  int (*startup)();                                   // result ignored by the show
  int (*set_option)(int option, intptr_t value);      // result ignored
  int (*init)();                                      // non-zero = success
  MusicModule* (*load_module)(const char* path);      // null = failure
  MusicPlay* (*play_module)(MusicModule* module, int loop);  // null = failure
  int (*set_music_sync_callback)(MusicPlay* play, MusicSyncCallback callback);  // non-zero = ok
  int (*set_position)(MusicPlay* play, int position); // result ignored
  int (*poll)();                                      // non-zero = ok; runs due callbacks
  int (*stop_module)(MusicPlay* play);                // non-zero = ok
  int (*free_module)(MusicModule* module);            // non-zero = ok
  int (*close)();                                     // non-zero = ok
  int (*get_last_error)();
  const char* (*get_error_message)(int code);         // the library's own texts
};

extern const MusicOps music_native;
extern const MusicOps music_virtual;

// The backend the show calls; the program installs one before start-up.
extern const MusicOps* music;
void music_install(const MusicOps* ops);
