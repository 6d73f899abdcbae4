#include "engine/key_track.h"

#include <gtest/gtest.h>

#include <vector>

#include "services/alloc.h"

namespace {

struct KeySpec {
  float time;
  std::vector<float> values;
  float tension = 0.0f, continuity = 0.0f, bias = 0.0f;
};

KeyTrack* make_track(int channels, const std::vector<KeySpec>& keys) {
  KeyTrack* track = track_create(channels);
  if (!track) return nullptr;
  for (const KeySpec& spec : keys) {
    TrackKey* key = track_key(track, spec.time);
    if (!key) return nullptr;
    for (size_t i = 0; i < spec.values.size(); i++) key->values[i] = spec.values[i];
    key->tension = spec.tension;
    key->continuity = spec.continuity;
    key->bias = spec.bias;
  }
  return track;
}

std::vector<float> times_in_order(const KeyTrack* track) {
  std::vector<float> times;
  const TrackKey* key = track->first;
  for (int i = 0; i < track->key_count; i++) {
    times.push_back(key->time);
    key = key->next;
  }
  return times;
}

TEST(TrackCreate, ChannelRange) {
  struct Case {
    int channels;
    bool made;
  } cases[] = {{0, false}, {-1, false}, {33, false}, {1, true}, {6, true}, {32, true}};
  for (const Case& c : cases) {
    KeyTrack* track = track_create(c.channels);
    EXPECT_EQ(track != nullptr, c.made) << "channels " << c.channels;
    if (!track) continue;
    EXPECT_EQ(track->channels, c.channels);
    EXPECT_EQ(track->key_count, 1);
    EXPECT_EQ(track->last_time, 0.0f);
    ASSERT_NE(track->first, nullptr);
    EXPECT_EQ(track->first->prev, track->first);
    EXPECT_EQ(track->first->next, track->first);
    EXPECT_EQ(track->first->time, 0.0f);
    for (float v : track->first->values) EXPECT_EQ(v, 0.0f);
    track_free(track);
  }
}

TEST(TrackCreate, CountedAndReleased) {
  const int32_t blocks = mem_live_blocks();
  const int32_t bytes = mem_live_bytes();
  KeyTrack* track = make_track(3, {{4, {1}}, {2, {2}}, {9, {3}}});
  ASSERT_NE(track, nullptr);
  EXPECT_EQ(mem_live_blocks(), blocks + 5);  // the track and four keys
  track_free(track);
  EXPECT_EQ(mem_live_blocks(), blocks);
  EXPECT_EQ(mem_live_bytes(), bytes);
  track_free(nullptr);
}

TEST(TrackKey, InsertionKeepsTimeOrder) {
  struct Case {
    std::vector<float> inserted;
    std::vector<float> order;
    float last_time;
  } cases[] = {
      {{10, 5, 20}, {0, 5, 10, 20}, 20},
      {{1, 2, 3}, {0, 1, 2, 3}, 3},
      {{3, 2, 1}, {0, 1, 2, 3}, 3},
      {{-5, 7}, {-5, 0, 7}, 7},
      {{-1, -3, -2}, {-3, -2, -1, 0}, 0},
      {{10, 10, 0, 5, 5}, {0, 5, 10}, 10},
  };
  for (const Case& c : cases) {
    KeyTrack* track = track_create(1);
    for (float t : c.inserted) ASSERT_NE(track_key(track, t), nullptr);
    EXPECT_EQ(times_in_order(track), c.order);
    EXPECT_EQ(track->key_count, static_cast<int>(c.order.size()));
    EXPECT_EQ(track->last_time, c.last_time);
    // Ends link to themselves; inner links agree both ways.
    EXPECT_EQ(track->first->prev, track->first);
    const TrackKey* key = track->first;
    for (int i = 1; i < track->key_count; i++) {
      EXPECT_EQ(key->next->prev, key);
      key = key->next;
    }
    EXPECT_EQ(key->next, key);
    track_free(track);
  }
}

TEST(TrackKey, SameTimeGivesSameKey) {
  KeyTrack* track = track_create(2);
  TrackKey* initial = track->first;
  EXPECT_EQ(track_key(track, 0.0f), initial);
  TrackKey* a = track_key(track, 10.0f);
  a->values[0] = 3.0f;
  TrackKey* b = track_key(track, 10.0f);
  EXPECT_EQ(a, b);
  EXPECT_EQ(b->values[0], 3.0f);
  EXPECT_EQ(track->key_count, 2);
  TrackKey* fresh = track_key(track, 5.0f);
  for (float v : fresh->values) EXPECT_EQ(v, 0.0f);
  EXPECT_EQ(fresh->tension, 0.0f);
  track_free(track);
}

// Evaluation at a time against expected channel values.
struct EvalCase {
  const char* what;
  float time;
  std::vector<float> expected;
};

void expect_evaluations(KeyTrack* track, const std::vector<EvalCase>& cases) {
  for (const EvalCase& c : cases) {
    EXPECT_EQ(track_evaluate(track, c.time), 1);
    for (size_t i = 0; i < c.expected.size(); i++) {
      EXPECT_NEAR(track->values[i], c.expected[i], 1e-5f) << c.what << " channel " << i;
    }
  }
}

TEST(TrackEvaluate, OneKeyHoldsEverywhere) {
  KeyTrack* track = make_track(3, {{0, {1, -2, 3}}});
  expect_evaluations(track, {{"before", -4, {1, -2, 3}},
                             {"at", 0, {1, -2, 3}},
                             {"after", 100, {1, -2, 3}}});
  track_free(track);
}

TEST(TrackEvaluate, EndsKeysAndMidpoint) {
  KeyTrack* track = make_track(2, {{0, {0, 8}}, {10, {10, -4}}});
  expect_evaluations(track, {{"midpoint", 5, {5, 2}},
                             {"before start", -1, {0, 8}},
                             {"past end", 11, {10, -4}},
                             {"first key", 0, {0, 8}},
                             {"last key", 10, {10, -4}}});
  track_free(track);
}

TEST(TrackEvaluate, ExactlyAtInnerKeys) {
  KeyTrack* track = make_track(1, {{0, {1}}, {5, {-7}}, {10, {3}}, {20, {12}}});
  // Exact equality: at a key u is 0 or 1 and the weights pick that key alone.
  for (auto [t, v] : {std::pair{0.f, 1.f}, {5.f, -7.f}, {10.f, 3.f}, {20.f, 12.f}}) {
    track_evaluate(track, t);
    EXPECT_EQ(track->values[0], v) << "at " << t;
  }
  track_free(track);
}

TEST(TrackEvaluate, UniformCatmullRomFollowsSquare) {
  // Uniform keys on x*x (with the initial key at 0): inner tangents are the
  // exact derivatives, so the inner segment reproduces the parabola; the end
  // key has no next neighbour and its tangent falls short (5 instead of 6).
  KeyTrack* track = make_track(1, {{1, {1}}, {2, {4}}, {3, {9}}});
  expect_evaluations(track, {{"1.5", 1.5f, {2.25f}}, {"1.25", 1.25f, {1.5625f}}, {"2.5", 2.5f, {6.375f}}});
  track_free(track);
}

TEST(TrackEvaluate, ShapeParameters) {
  // Keys 0, 1, 2 with values 0, 1, 4; the segment 1..2 at 1.5. The middle
  // key's bias and tension shape the outgoing tangent, the last key's
  // continuity its incoming one (that key's next is itself).
  struct Case {
    const char* what;
    KeySpec middle;
    KeySpec last;
    float expected;
  } cases[] = {
      {"plain", {1, {1}}, {2, {4}}, 2.375f},
      {"bias +1", {1, {1}, 0, 0, 1}, {2, {4}}, 2.25f},
      {"bias -1", {1, {1}, 0, 0, -1}, {2, {4}}, 2.5f},
      {"tension 1 at middle", {1, {1}, 1, 0, 0}, {2, {4}}, 2.125f},
      {"continuity 0.5 at last", {1, {1}}, {2, {4}, 0, 0.5f, 0}, 2.1875f},
      {"bias 0.5 at last", {1, {1}}, {2, {4}, 0, 0, 0.5f}, 2.5625f},
      {"tension 1 at both", {1, {1}, 1, 0, 0}, {2, {4}, 1, 0, 0}, 2.5f},
  };
  for (const Case& c : cases) {
    KeyTrack* track = make_track(1, {{0, {0}}, c.middle, c.last});
    track_evaluate(track, 1.5f);
    EXPECT_NEAR(track->values[0], c.expected, 1e-5f) << c.what;
    track_free(track);
  }
}

TEST(TrackEvaluate, ShapeFactorsOfInnerKeys) {
  // Keys at 0, 2, 3, 6, 10 with values 0, 4, 1, 7, 2; the segment K0 = 3 to
  // K1 = 6 has real neighbours on both sides (P = 2, Q = 10), so all four
  // shape factors and both time scales take part. Values worked out in exact
  // fractions from the definition, at u = 1/3 and u = 3/4.
  struct Case {
    const char* what;
    float t0, c0, b0;  // tension, continuity, bias of K0
    float t1, c1, b1;  // of K1
    float at4, at5_25;
  } cases[] = {
      {"plain", 0, 0, 0, 0, 0, 0, 2.857142857f, 6.107700893f},
      {"tension 0.5 at K0", 0.5f, 0, 0, 0, 0, 0, 2.690476190f, 6.054966518f},
      {"continuity 0.5 at K0", 0, 0.5f, 0, 0, 0, 0, 2.357142857f, 5.949497768f},
      {"bias 0.5 at K0", 0, 0, 0.5f, 0, 0, 0, 2.357142857f, 5.949497768f},
      {"tension 0.5 at K1", 0, 0, 0, 0.5f, 0, 0, 2.873015873f, 6.137834821f},
      {"continuity 0.5 at K1", 0, 0, 0, 0, 0.5f, 0, 2.682539683f, 5.776227679f},
      {"bias 0.5 at K1", 0, 0, 0, 0, 0, 0.5f, 3.031746032f, 6.439174107f},
      {"continuity -0.5 and bias 0.25 at K1", 0, 0, 0, 0, -0.5f, 0.25f, 3.115079365f, 6.597377232f},
      {"all six", 0.25f, -0.25f, 0.5f, -0.5f, 0.75f, -0.25f, 2.006448413f, 4.970615932f},
  };
  for (const Case& c : cases) {
    KeyTrack* track = make_track(1, {{2, {4}},
                                     {3, {1}, c.t0, c.c0, c.b0},
                                     {6, {7}, c.t1, c.c1, c.b1},
                                     {10, {2}}});
    ASSERT_NE(track, nullptr);
    expect_evaluations(track, {{c.what, 4.0f, {c.at4}}, {c.what, 5.25f, {c.at5_25}}});
    track_free(track);
  }
}

TEST(TrackEvaluate, UnevenSpacingScalesTangents) {
  // Keys 0, 1, 3 with values 0, 1, 9; segment 1..3 at 2 (u = 0.5):
  // s0 = 2 / 3, g0 = 6; s1 = 1, g1 = 8; value = 5 + (6 - 8) / 8.
  KeyTrack* track = make_track(1, {{0, {0}}, {1, {1}}, {3, {9}}});
  expect_evaluations(track, {{"2", 2.0f, {4.75f}}});
  track_free(track);
}

TEST(TrackEvaluate, RingClosedEndsUseWrappedNeighbours) {
  // 0 -> 10 -> 0 over ten time units, closed into a ring by the caller.
  KeyTrack* track = make_track(1, {{0, {0}}, {5, {10}}, {10, {0}}});
  TrackKey* first = track->first;
  TrackKey* last = first->next->next;
  last->next = first;
  first->prev = last;
  // First segment: P is the last key (time 10) so s0 = 5 / (5 - 10) = -1 and
  // g0 = -10; Q is the key at 10, s1 = 0.5, g1 = 0.
  // Last segment: Q is the first key (time 0) so s1 = 5 / (0 - 5) = -1.
  expect_evaluations(track, {{"first segment", 2.5f, {3.75f}},
                             {"at middle key", 5.0f, {10.0f}},
                             {"last segment", 7.5f, {3.75f}},
                             {"before", -1.0f, {0.0f}},
                             {"past end", 11.0f, {0.0f}}});
  const int32_t blocks_before = mem_live_blocks();
  track_free(track);
  EXPECT_EQ(mem_live_blocks(), blocks_before - 4);
}

TEST(TrackEvaluate, LeavesUnusedChannelsAlone) {
  KeyTrack* track = make_track(3, {{0, {1, 2, 3, 40}}, {4, {5, 6, 7, 80}}});
  track->values[3] = -9.0f;
  track->values[31] = 6.0f;
  track_evaluate(track, 2.0f);
  EXPECT_EQ(track->values[3], -9.0f);
  EXPECT_EQ(track->values[31], 6.0f);
  track_free(track);
}

// Keys in time order are appended; the last key stays known whatever order
// the keys came in (evaluation past the end uses it); a full track refuses a
// new time but still gives its existing keys.
TEST(TrackKey, TheLastKeyAndTheCap) {
  KeyTrack* track = make_track(1, {{10, {1}}, {5, {2}}, {20, {3}}, {15, {4}}, {30, {5}}, {25, {6}}});
  ASSERT_NE(track, nullptr);
  EXPECT_EQ(times_in_order(track), (std::vector<float>{0, 5, 10, 15, 20, 25, 30}));
  EXPECT_EQ(track->last->time, 30.0f);
  EXPECT_EQ(track->last->next, track->last);
  track_evaluate(track, 1000.0f);
  EXPECT_EQ(track->values[0], 5.0f);
  track_free(track);

  track = track_create(1);
  ASSERT_NE(track, nullptr);
  for (int32_t i = 1; i < TRACK_MAX_KEYS; ++i) ASSERT_NE(track_key(track, float(i)), nullptr) << i;
  EXPECT_EQ(track->key_count, TRACK_MAX_KEYS);
  EXPECT_TRUE(track_full(track));
  EXPECT_EQ(track_key(track, 1e6f), nullptr);
  EXPECT_EQ(track_key(track, 0.5f), nullptr);
  EXPECT_NE(track_key(track, 17.0f), nullptr);  // an existing time
  EXPECT_EQ(track->key_count, TRACK_MAX_KEYS);
  EXPECT_EQ(track->last->time, float(TRACK_MAX_KEYS - 1));
  track_free(track);
  EXPECT_EQ(mem_live_blocks(), 0);
}
}  // namespace
