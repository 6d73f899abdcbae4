// Light tables: entry values, the cut toward zero, the identity row, pixel
// recolouring, and the counted block.
#include "effects2d/light_table.h"

#include <gtest/gtest.h>

#include <vector>

#include "services/alloc.h"

namespace {

uint32_t pixel_value(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return r | (g << 8) | (b << 16) | (a << 24); }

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

// The table-free recolouring matches the built table for every row and byte,
// for the pairs the show builds and a spread of others, also for counts that
// leave a tail after the four-pixel steps and when done in place.
TEST(LightTable, RecolourWithoutTheTableMatchesIt) {
  std::vector<int> tops = {255, 0, 255, 0, 192, 255}, bases = {16, 255, 0, 192, 0, 192};
  uint32_t seed = 12345;
  for (int i = 0; i < 60; ++i) {
    seed = seed * 1103515245u + 12345u;
    tops.push_back(int(seed >> 8) & 0xFF);
    bases.push_back(int(seed >> 20) & 0xFF);
  }
  std::vector<uint32_t> source(259), out(259);
  for (int v = 0; v < 259; ++v)
    source[v] = pixel_value(uint32_t(v) & 0xFF, uint32_t(255 - v) & 0xFF, uint32_t(v * 7) & 0xFF, uint32_t(v * 13) & 0xFF);
  for (size_t pair = 0; pair < tops.size(); ++pair) {
    LightTable* table = light_table_create(tops[pair], bases[pair]);
    ASSERT_NE(table, nullptr);
    for (int row = 0; row < LIGHT_TABLE_ROWS; ++row) {
      light_recolour(tops[pair], bases[pair], row, source.data(), out.data(), int64_t(source.size()));
      for (size_t k = 0; k < source.size(); ++k) {
        ASSERT_EQ(out[k], light_pixel(table, row, source[k]))
            << "LightTable(" << tops[pair] << ", " << bases[pair] << ") row " << row << " pixel " << k;
        uint32_t single = 0;  // one pixel takes the plain path
        light_recolour(tops[pair], bases[pair], row, &source[k], &single, 1);
        ASSERT_EQ(single, out[k]) << "plain path, row " << row << " pixel " << k;
      }
    }
    std::vector<uint32_t> in_place = source;
    light_recolour(tops[pair], bases[pair], 7, in_place.data(), in_place.data(), 7);
    for (size_t k = 0; k < 7; ++k) ASSERT_EQ(in_place[k], light_pixel(table, 7, source[k]));
    EXPECT_EQ(in_place[7], source[7]) << "only count pixels are written";
    light_table_free(table);
  }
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
