// Key tracks: 1 to 32 float channels animated along keys with tension,
// continuity and bias (Kochanek-Bartels cubic Hermite). Used by the scene
// player, the raytracer and several effects.
#pragma once
#include <cstdint>

constexpr int TRACK_MAX_CHANNELS = 32;
// No track of the show comes near this many keys (its longest has a few
// hundred); a file asking for more is refused by its reader, which keeps the
// cost of a damaged or hostile file bounded (an insertion out of order walks
// the list).
constexpr int32_t TRACK_MAX_KEYS = 4096;

struct TrackKey {
  TrackKey* prev;  // the first key's prev is itself (unless ring-closed)
  TrackKey* next;  // the last key's next is itself (unless ring-closed)
  float time;
  float tension;
  float continuity;
  float bias;
  float values[TRACK_MAX_CHANNELS];
};

struct KeyTrack {
  float last_time;
  int32_t channels;
  float values[TRACK_MAX_CHANNELS];  // result of the latest evaluation
  int32_t key_count;
  TrackKey* first;
  TrackKey* last;  // the key with the largest time: keys given in order are appended at once
};

// A track holding one zero key at time 0; null if channels is outside 1..32
// or memory runs out.
KeyTrack* track_create(int channels);
// The key at exactly that time, or a new zero key inserted in time order;
// null when memory runs out or the track holds TRACK_MAX_KEYS keys already
// (track_full tells the two apart). A key later than every other one is
// appended without a walk.
TrackKey* track_key(KeyTrack* track, float time);
// True when no further key can be added.
bool track_full(const KeyTrack* track);
// Writes the first `channels` values for that time; returns 1.
int track_evaluate(KeyTrack* track, float time);
// Releases the keys and the track (also a ring-closed one); null is ignored.
void track_free(KeyTrack* track);
