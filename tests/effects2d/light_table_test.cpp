// Light tables: entry values, the cut toward zero, the identity row, pixel
// recolouring, and the counted block.
#include "effects2d/light_table.h"

#include <gtest/gtest.h>

#include "services/alloc.h"

namespace {

struct EntryCase {
  int top, base, row, value, expected;
};

// Every expected entry worked by hand; the ones marked "cut" sit on a
// fraction where rounding or flooring would give another byte.
const EntryCase ENTRY_CASES[] = {
    {255, 16, 0, 0, 16},     {255, 16, 0, 255, 16},   {255, 16, 1, 0, 15},  // cut: 15.5
    {255, 16, 31, 255, 247},                                            // 16 + 31 * 7.46875 = 247.53
    {255, 16, 32, 0, 0},     {255, 16, 32, 200, 200}, {255, 16, 33, 0, 7},   // cut: 7.97
    {255, 16, 63, 0, 247},   {255, 16, 63, 255, 255}, {255, 16, 48, 100, 177},  // 100 + 16 * 4.84375 = 177.5
    {0, 255, 0, 0, 255},     {0, 255, 0, 77, 255},    {0, 255, 1, 0, 247},   // cut: 247.03
    {0, 255, 32, 77, 77},    {0, 255, 63, 255, 7},    {0, 255, 63, 200, 6},  // 200 - 31 * 6.25 = 6.25
    {255, 0, 0, 200, 0},     {255, 0, 16, 201, 100},  {192, 0, 63, 0, 186},  // 100.5, 186.0
    {0, 192, 0, 10, 192},    {0, 192, 31, 0, 6},      {0, 192, 63, 192, 6},  // 192 - 31 * 6 = 6
};

TEST(LightTable, EntriesAreCutTowardZero) {
  for (const EntryCase& c : ENTRY_CASES) {
    LightTable* table = light_table_create(c.top, c.base);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->rows[c.row][c.value], c.expected)
        << "LightTable(" << c.top << ", " << c.base << ") row " << c.row << " value " << c.value;
    light_table_free(table);
  }
}

TEST(LightTable, RowZeroIsBaseAndRow32IsIdentity) {
  const int pairs[][2] = {{255, 16}, {0, 255}, {255, 0}, {0, 192}, {192, 0}};
  for (const auto& pair : pairs) {
    LightTable* table = light_table_create(pair[0], pair[1]);
    ASSERT_NE(table, nullptr);
    for (int v = 0; v < 256; ++v) {
      EXPECT_EQ(table->rows[0][v], pair[1]);
      EXPECT_EQ(table->rows[LIGHT_TABLE_IDENTITY][v], v);
    }
    light_table_free(table);
  }
}

// Each row lies between the base and the identity (below 32) or between the
// identity and the top (from 32), and moves monotonically with the row.
TEST(LightTable, RowsMoveMonotonicallyBetweenTheEnds) {
  LightTable* table = light_table_create(255, 16);
  ASSERT_NE(table, nullptr);
  for (int v = 0; v < 256; ++v) {
    for (int r = 1; r < LIGHT_TABLE_ROWS; ++r) {
      if (v >= 16 || r > LIGHT_TABLE_IDENTITY)
        EXPECT_GE(table->rows[r][v], table->rows[r - 1][v]) << "row " << r << " value " << v;
      else
        EXPECT_LE(table->rows[r][v], table->rows[r - 1][v]) << "row " << r << " value " << v;
    }
  }
  light_table_free(table);
}

TEST(LightTable, PixelRecoloursThreeBytesAndKeepsTheFourth) {
  LightTable* table = light_table_create(255, 16);
  ASSERT_NE(table, nullptr);
  const uint32_t pixel = 0xA5000000u | (200u << 16) | (100u << 8) | 0u;
  const uint32_t expected = 0xA5000000u | (uint32_t(table->rows[10][200]) << 16) |
                            (uint32_t(table->rows[10][100]) << 8) | table->rows[10][0];
  EXPECT_EQ(light_pixel(table, 10, pixel), expected);
  EXPECT_EQ(light_pixel(table, LIGHT_TABLE_IDENTITY, pixel), pixel);
  light_table_free(table);
}

TEST(LightTable, IsOneCountedBlockReleasedByFree) {
  const int32_t blocks = mem_live_blocks(), bytes = mem_live_bytes();
  LightTable* table = light_table_create(255, 16);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(mem_live_blocks(), blocks + 1);
  EXPECT_EQ(mem_live_bytes(), bytes + 16384);
  light_table_free(table);
  EXPECT_EQ(mem_live_blocks(), blocks);
  EXPECT_EQ(mem_live_bytes(), bytes);
  light_table_free(nullptr);
}

TEST(LightTable, FailedAllocationGivesNull) {
  heap_set_limit(16383);
  LightTable* table = light_table_create(255, 16);
  heap_set_limit(SIZE_MAX);
  EXPECT_EQ(table, nullptr);
}

}  // namespace
