// Key tracks: a sorted, self-terminated list of keys evaluated with
// Kochanek-Bartels tangents. Keys and tracks come from the counted allocator.
#include "engine/key_track.h"

#include "services/alloc.h"

KeyTrack* track_create(int channels) {
  if (channels < 1 || channels > TRACK_MAX_CHANNELS) return nullptr;
  KeyTrack* track = static_cast<KeyTrack*>(counted_alloc(sizeof(KeyTrack)));
  if (!track) return nullptr;
  TrackKey* key = static_cast<TrackKey*>(counted_alloc(sizeof(TrackKey)));
  if (!key) {
    counted_free(track);
    return nullptr;
  }
  key->prev = key;
  key->next = key;
  track->channels = channels;
  track->key_count = 1;
  track->first = key;
  track->last = key;
  track->last_time = 0.0f;
  return track;
}

bool track_full(const KeyTrack* track) { return track && track->key_count >= TRACK_MAX_KEYS; }

TrackKey* track_key(KeyTrack* track, float time) {
  if (!track || !track->first || !track->last) return nullptr;
  TrackKey* key = track->last;
  // Keys usually come in time order: one later than the last key goes after
  // it at once. Otherwise the walk from the first key finds the place; it is
  // bounded by the key count so that a track closed into a ring (where no key
  // links to itself) cannot trap it.
  if (!(time > key->time)) {
    key = track->first;
    for (int32_t step = 1; step < track->key_count && time > key->time && key->next != key; step++) {
      key = key->next;
    }
  }
  if (key->time == time) return key;
  if (track_full(track)) return nullptr;

  TrackKey* fresh = static_cast<TrackKey*>(counted_alloc(sizeof(TrackKey)));
  if (!fresh) return nullptr;
  fresh->time = time;
  if (key->time > time) {
    // Before the key where the walk stopped.
    fresh->next = key;
    if (key == track->first) {
      fresh->prev = (key->prev == key) ? fresh : key->prev;
      if (key->prev != key) key->prev->next = fresh;
      track->first = fresh;
    } else {
      fresh->prev = key->prev;
      key->prev->next = fresh;
    }
    key->prev = fresh;
  } else {
    // Beyond the key where the walk stopped (normally the last one).
    fresh->prev = key;
    fresh->next = (key->next == key) ? fresh : key->next;
    if (key->next != key) key->next->prev = fresh;
    key->next = fresh;
    if (key == track->last) track->last = fresh;
  }
  track->key_count += 1;
  if (time > track->last_time) track->last_time = time;
  return fresh;
}

static void copy_key_values(KeyTrack* track, const TrackKey* key) {
  for (int32_t i = 0; i < track->channels; i++) track->values[i] = key->values[i];
}

int track_evaluate(KeyTrack* track, float time) {
  if (!track || !track->first) return 0;
  if (track->channels < 1 || track->channels > TRACK_MAX_CHANNELS) return 0;
  if (track->key_count == 1 || time < 0.0f) {
    copy_key_values(track, track->first);
    return 1;
  }
  if (time > track->last_time) {
    copy_key_values(track, track->last);
    return 1;
  }

  // Segment search, bounded like the insertion walk.
  const TrackKey* k0 = track->first;
  for (int32_t step = 1; step < track->key_count && time > k0->next->time && k0->next != k0; step++) {
    k0 = k0->next;
  }
  const TrackKey* k1 = k0->next;
  const TrackKey* p = k0->prev;
  const TrackKey* q = k1->next;

  const float dt = k1->time - k0->time;
  const float u = (time - k0->time) / dt;
  const float u2 = u * u;
  const float u3 = u2 * u;
  const float h1 = 2.0f * u3 - 3.0f * u2 + 1.0f;
  const float h2 = 3.0f * u2 - 2.0f * u3;
  const float h3 = u3 - 2.0f * u2 + u;
  const float h4 = u3 - u2;

  const float a = (1.0f - k0->tension) * (1.0f + k0->continuity) * (1.0f + k0->bias);
  const float b = (1.0f - k0->tension) * (1.0f - k0->continuity) * (1.0f - k0->bias);
  const float c = (1.0f - k1->tension) * (1.0f + k1->continuity) * (1.0f - k1->bias);
  const float d = (1.0f - k1->tension) * (1.0f - k1->continuity) * (1.0f + k1->bias);
  // On a ring-closed track the wrapped neighbours make these negative; that
  // is how the callers that close rings expect the ends to bend.
  const float s0 = dt / (k1->time - p->time);
  const float s1 = dt / (q->time - k0->time);

  for (int32_t i = 0; i < track->channels; i++) {
    const float v0 = k0->values[i];
    const float v1 = k1->values[i];
    const float g0 = s0 * (a * (v0 - p->values[i]) + b * (v1 - v0));
    const float g1 = s1 * (c * (v1 - v0) + d * (q->values[i] - v1));
    track->values[i] = h1 * v0 + h2 * v1 + h3 * g0 + h4 * g1;
  }
  return 1;
}

void track_free(KeyTrack* track) {
  if (!track) return;
  TrackKey* first = track->first;
  TrackKey* key = first;
  for (int32_t i = 0; i < track->key_count && key; i++) {
    TrackKey* next = key->next;
    counted_free(key);
    if (next == key || next == first) break;  // plain end or ring closed
    key = next;
  }
  counted_free(track);
}
