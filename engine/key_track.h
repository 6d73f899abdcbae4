// Key tracks: 1 to 32 float channels animated along keys with tension,
// continuity and bias (Kochanek-Bartels cubic Hermite). Used by the scene
// player, the raytracer and several effects.
#pragma once
#include <cstdint>

constexpr int TRACK_MAX_CHANNELS = 32;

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
};

// A track holding one zero key at time 0; null if channels is outside 1..32
// or memory runs out.
KeyTrack* track_create(int channels);
// The key at exactly that time, or a new zero key inserted in time order;
// null when memory runs out.
TrackKey* track_key(KeyTrack* track, float time);
// Writes the first `channels` values for that time; returns 1.
int track_evaluate(KeyTrack* track, float time);
// Releases the keys and the track (also a ring-closed one); null is ignored.
void track_free(KeyTrack* track);
