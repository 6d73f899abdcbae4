// Building a track of N keys: in time order (how every reader of the show
// gives them), and with the largest time first so that every later key walks
// past all the keys before it (the worst a file can ask for). Evaluation past
// the end finds the last key.
#include <benchmark/benchmark.h>

#include "engine/key_track.h"

namespace {

void BM_KeysInOrder(benchmark::State& state) {
  const auto n = static_cast<int32_t>(state.range(0));
  for (auto _ : state) {
    KeyTrack* track = track_create(3);
    for (int32_t i = 1; i < n; ++i) track_key(track, float(i))->values[0] = float(i);
    benchmark::DoNotOptimize(track->key_count);
    track_free(track);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_KeysLargestFirst(benchmark::State& state) {
  const auto n = static_cast<int32_t>(state.range(0));
  for (auto _ : state) {
    KeyTrack* track = track_create(3);
    track_key(track, 1e9f);
    for (int32_t i = 1; i < n - 1; ++i) track_key(track, float(i));
    benchmark::DoNotOptimize(track->key_count);
    track_free(track);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_EvaluatePastTheEnd(benchmark::State& state) {
  const auto n = static_cast<int32_t>(state.range(0));
  KeyTrack* track = track_create(3);
  for (int32_t i = 1; i < n; ++i) track_key(track, float(i));
  for (auto _ : state) {
    track_evaluate(track, float(n) + 1.0f);
    benchmark::DoNotOptimize(track->values[0]);
  }
  track_free(track);
}

}  // namespace

BENCHMARK(BM_KeysInOrder)->Arg(144)->Arg(4096)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KeysLargestFirst)->Arg(144)->Arg(4096)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EvaluatePastTheEnd)->Arg(144)->Arg(4096)->Unit(benchmark::kNanosecond);
BENCHMARK_MAIN();
