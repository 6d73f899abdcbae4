// Controls of the virtual music backend (music_virtual in platform/music.h),
// for tests and the capture tool. The virtual backend renders exactly one
// 14 ms tick of audio (617.4 frames at 44100 Hz, the fraction carried) on every
// tick of the virtual clock while a module plays, and fires the codes of the
// rows it reached at the next poll, which first ends the clock's pass. No
// threads; the same inputs give the same audio and codes, byte for byte.
#pragma once
#include <cstddef>
#include <cstdint>

// Writes the audio of the following plays to a 16-bit stereo 44100 Hz WAV
// file (created at play_module, header completed at stop_module or close);
// null stops writing. A file that cannot be created makes play_module fail.
void music_virtual_set_wav(const char* path);

// Receives every rendered tick: count interleaved stereo frames. Null removes it.
using MusicSampleSink = void (*)(const int16_t* frames, size_t count, void* user);
void music_virtual_set_sink(MusicSampleSink sink, void* user);

enum MusicCall {
  MUSIC_CALL_NONE,
  MUSIC_CALL_INIT,
  MUSIC_CALL_LOAD,
  MUSIC_CALL_PLAY,
  MUSIC_CALL_SET_CALLBACK,
  MUSIC_CALL_POLL,
  MUSIC_CALL_STOP,
  MUSIC_CALL_FREE,
  MUSIC_CALL_CLOSE,
};

// From now on the given call succeeds `successes` more times and then fails
// every time, doing nothing, with the error text "injected failure in <call>"
// (call = init, load_module, ...). MUSIC_CALL_NONE removes the failure.
void music_virtual_fail(MusicCall call, int successes);

// Back to a closed library with no WAV file, sink or failure.
void music_virtual_reset();

// Frames rendered since the current play started (0 when nothing plays).
uint64_t music_virtual_frames();
