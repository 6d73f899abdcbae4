// The shared sine table, rebuilt on request.
#include "services/sine_table.h"

#include <array>
#include <cmath>
#include <cstring>

#include "services/alloc.h"

namespace {

using SineValues = std::array<float, SINE_TABLE_ENTRIES>;

// Each entry is computed in extended precision and rounded once to float, so
// every build gives the same bits. Computed on the first build only (20480
// sinl calls); every build still takes a table of its own.
const SineValues& sine_values() {
  static const SineValues values = [] {
    SineValues v;
    constexpr long double step = 0.0003834951969714103L;  // 2pi / 16384
    for (int i = 0; i < SINE_TABLE_ENTRIES; ++i) v[size_t(i)] = static_cast<float>(sinl(i * step));
    return v;
  }();
  return values;
}

}  // namespace

float* sine_table = nullptr;

float* build_sine_table() {
  auto* table = static_cast<float*>(counted_alloc(SINE_TABLE_ENTRIES * sizeof(float)));
  if (!table) return nullptr;
  std::memcpy(table, sine_values().data(), sizeof(SineValues));
  sine_table = table;
  return table;
}
