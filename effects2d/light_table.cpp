// Light tables: the fade rows every recolouring part reads.
#include "effects2d/light_table.h"

#include "services/alloc.h"

namespace {

// The step is a single-precision float and the sum is cut toward zero. For
// top and base inside 0..255 the value always lies between v and the end it
// approaches; the clamp only keeps other arguments from wrapping a byte.
uint8_t light_entry(float start, float step, int r) {
  int value = static_cast<int>(start + static_cast<float>(r) * step);
  if (value < 0) value = 0;
  if (value > 255) value = 255;
  return static_cast<uint8_t>(value);
}

}  // namespace

LightTable* light_table_create(int top, int base) {
  auto* table = static_cast<LightTable*>(counted_alloc(sizeof(LightTable)));
  if (!table) return nullptr;
  for (int v = 0; v < 256; ++v) {
    const float down = static_cast<float>(v - base) / 32.0f;
    const float up = static_cast<float>(top - v) / 32.0f;
    for (int r = 0; r < LIGHT_TABLE_IDENTITY; ++r) {
      table->rows[r][v] = light_entry(static_cast<float>(base), down, r);
      table->rows[LIGHT_TABLE_IDENTITY + r][v] = light_entry(static_cast<float>(v), up, r);
    }
  }
  return table;
}

void light_table_free(LightTable* table) { counted_free(table); }
