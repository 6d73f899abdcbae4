// What the music backends share: error codes and texts, the handle tables
// and state checks, loading a module (the file, our XM reader for the sync
// codes, libopenmpt for the sound), rendering in small chunks while noting the
// rows reached, and firing a row's sync codes. Used only by the music
// backends (native, virtual, and the browser's in platform/web); each keeps
// its own MusicCore.
#pragma once
#include <libopenmpt/libopenmpt.h>

#include <cstddef>
#include <cstdint>
#include <future>
#include <string>
#include <vector>

#include "platform/music.h"
#include "platform/xm_reader.h"

constexpr int MUSIC_RATE = 44100;
// Rows are seen after every chunk: 64 frames is 1.5 ms, far below the 9.8 ms
// of the shortest XM row (speed 1 at 255 BPM), so no row is ever skipped.
constexpr size_t MUSIC_CHUNK_FRAMES = 64;
constexpr int MUSIC_MAX_MODULES = 4;

enum MusicError {
  MUSIC_OK = 0,
  MUSIC_ERROR_STATE,       // a call that the library's state does not allow now
  MUSIC_ERROR_HANDLE,      // not a module or play handle of this library
  MUSIC_ERROR_ARGUMENT,
  MUSIC_ERROR_FILE,        // the module file cannot be opened or read
  MUSIC_ERROR_NOT_MODULE,
  MUSIC_ERROR_DAMAGED,
  MUSIC_ERROR_DECODER,     // libopenmpt refused the module
  MUSIC_ERROR_MEMORY,
  MUSIC_ERROR_WAV,         // the virtual backend's WAV file
  MUSIC_ERROR_INJECTED,    // a failure a test asked the virtual backend for
  MUSIC_ERROR_COUNT
};

// What the decoder made of a module's bytes: the decoder, or why it refused.
struct MusicDecoded {
  openmpt_module* decoder;
  std::string refusal;
};

struct MusicModule {
  bool in_use;
  std::string path;
  XmSyncTable table;
  openmpt_module* decoder;  // null while the decoding runs in the background
  std::future<MusicDecoded> decoding;
  std::string refusal;      // why the background decoding made no decoder
  bool renders_elsewhere;   // no decoder at all: another renderer plays it (the browser's)
};

// One playback at a time. The row fields belong to whoever renders: the
// audio thread of the native backend (the main thread touches them only with
// the device locked), or the main thread.
struct MusicPlay {
  bool in_use;
  MusicModule* module;
  MusicSyncCallback callback;
  bool ended;  // a play without loop ran past the song's end: silence from now on
  int last_order, last_row;
};

struct MusicCore {
  bool started, initialised;
  MusicModule modules[MUSIC_MAX_MODULES];
  MusicPlay play;
  int last_error;
  char message[384];
};

// Called for every row the renderer reaches; offset = frames rendered in this
// call before the chunk in which the row showed up.
using MusicRowSink = void (*)(void* user, int order, int row, size_t offset);

// Records an error (code and a formatted text naming the cause); returns 0 so
// that a failing call can end with `return music_fail(...)`.
[[gnu::format(printf, 3, 4)]] int music_fail(MusicCore* core, int code, const char* format, ...);
const char* music_error_text(const MusicCore* core, int code);

// Fails with MUSIC_ERROR_STATE unless init has succeeded (and close not run).
bool music_check_initialised(MusicCore* core, const char* call);
bool music_module_valid(const MusicCore* core, const MusicModule* module);
bool music_play_valid(const MusicCore* core, const MusicPlay* play);

// Reads the module and its sync codes at once. The decoder is made then too,
// or, with decode_in_background, on a thread of its own while the caller goes
// on (the first decoder of a process builds libopenmpt's tables, the most of
// a load); music_decoder waits for it, and a refusal then fails the call
// that needed the decoder.
MusicModule* music_load(MusicCore* core, const char* path, bool decode_in_background = false);
// The same checks, file and sync table without a decoder: for a backend whose
// renderer is elsewhere; bytes receives the file.
MusicModule* music_load_table(MusicCore* core, const char* path, std::vector<uint8_t>* bytes);
// The module's decoder once it is made; null (with the refusal recorded as
// the last error) when the decoder refused the module.
openmpt_module* music_decoder(MusicCore* core, MusicModule* module);
// Frees a module that is not playing.
int music_free(MusicCore* core, MusicModule* module);
// Starts the one play of a loaded module at order 0 row 0.
MusicPlay* music_play_start(MusicCore* core, MusicModule* module, int loop);
void music_play_end(MusicCore* core);
// Everything back to a closed library (play ended, modules freed).
void music_release_all(MusicCore* core);

// Moves playback to the start of an order position; its first row is reached
// (and fires) again.
int music_seek(MusicCore* core, MusicPlay* play, int position);

// Renders frames of 16-bit stereo into out, chunk by chunk, reporting each
// newly reached row; after the end of a play without loop, silence.
void music_render(MusicPlay* play, int16_t* out, size_t frames, MusicRowSink reached, void* user);

// Calls the play's callback with every sync code of the row, in channel order.
// Returns false when the play ended inside a callback.
bool music_fire_row(MusicCore* core, int order, int row);
