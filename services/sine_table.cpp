// The shared sine table, rebuilt on request.
#include "services/sine_table.h"

#include <cmath>

#include "services/alloc.h"

float* sine_table = nullptr;

float* build_sine_table() {
  auto* table = static_cast<float*>(counted_alloc(SINE_TABLE_ENTRIES * sizeof(float)));
  if (!table) return nullptr;
  // Each entry is computed in extended precision and rounded once to float,
  // so every build gives the same bits.
  constexpr long double step = 0.0003834951969714103L;  // 2pi / 16384
  for (int i = 0; i < SINE_TABLE_ENTRIES; ++i) table[i] = static_cast<float>(sinl(i * step));
  sine_table = table;
  return table;
}
