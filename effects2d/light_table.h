// Light tables: 64 rows of 256 bytes that recolour one 8-bit channel in 64
// steps from a base value (row 0) through the identity (row 32) to near a top
// value (row 63). Most parts build one for their fades.
#pragma once
#include <cstdint>

constexpr int LIGHT_TABLE_ROWS = 64;
constexpr int LIGHT_TABLE_IDENTITY = 32;

struct LightTable {
  uint8_t rows[LIGHT_TABLE_ROWS][256];
};
static_assert(sizeof(LightTable) == 16384);

// A counted table built for (top, base); null if it cannot be allocated.
LightTable* light_table_create(int top, int base);
void light_table_free(LightTable* table);
// Recolours count pixels (source to destination, which may be the same)
// through one row of LightTable(top, base), top and base in 0..255, without
// reading a table: every entry is exact in integers (row r < 32 gives
// base + floor(r (v - base) / 32), row 32 + k gives v + floor(k (top - v) / 32)),
// so the result matches light_pixel on the built table byte for byte. Runs
// four pixels a step with SSE2 where the processor has it.
void light_recolour(int top, int base, int row, const uint32_t* source, uint32_t* destination, int64_t count);
// Each of the three low bytes of pixel through row; the fourth byte is kept.
inline uint32_t light_pixel(const LightTable* table, int row, uint32_t pixel) {
  const uint8_t* r = table->rows[row];
  return r[pixel & 0xFF] | (uint32_t(r[(pixel >> 8) & 0xFF]) << 8) |
         (uint32_t(r[(pixel >> 16) & 0xFF]) << 16) | (pixel & 0xFF000000u);
}
