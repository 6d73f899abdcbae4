// The shared sine table: its values, the fresh block per build, and a failed
// build keeping the table that was current.
#include "services/sine_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "services/alloc.h"

namespace {

TEST(SineTable, QuarterTurnsAndCosineOffset) {
  const float* table = build_sine_table();
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(table, sine_table);
  EXPECT_EQ(table[0], 0.0f);
  EXPECT_EQ(table[4096], 1.0f);  // exactly: rounded once from extended precision
  EXPECT_EQ(table[12288], -1.0f);
  for (int a = 0; a < ANGLE_STEPS; a += 97) {
    const double angle = a * 2.0 * M_PI / ANGLE_STEPS;
    EXPECT_NEAR(table[a], std::sin(angle), 1e-7);
    EXPECT_NEAR(table[a + 4096], std::cos(angle), 1e-7);
  }
  // The last quarter repeats the first.
  for (int i = 0; i + ANGLE_STEPS < SINE_TABLE_ENTRIES; i += 5) EXPECT_NEAR(table[i + ANGLE_STEPS], table[i], 1e-7f);
  counted_free(sine_table);
  sine_table = nullptr;
}

// Every part's picture depends on these bits, so they are pinned exactly:
// a digest of all 20480 entries and a table of chosen ones. Each entry is
// sin(i * 2pi / 16384) rounded once to the nearest float (checked in exact
// arithmetic), except the sine's zeros at a half and a whole turn, which
// keep the tiny remainder of the angle the table is computed from.
TEST(SineTable, ExactBits) {
  const float* table = build_sine_table();
  ASSERT_NE(table, nullptr);
  struct Entry {
    int index;
    uint32_t bits;
  } entries[] = {
      {0, 0x00000000},     {1, 0x39c90fda},     {2, 0x3a490fd9},     {100, 0x3d1d0a88},
      {1000, 0x3ebf926f},  {2048, 0x3f3504f3},  {4095, 0x3f7fffff},  {4096, 0x3f800000},
      {4097, 0x3f7fffff},  {6000, 0x3f3ebc1b},  {8191, 0x39c90fda},  {8192, 0x248c6263},
      {8193, 0xb9c90fda},  {12288, 0xbf800000}, {16383, 0xb9c90fda}, {16384, 0xa50c6263},
      {20479, 0x3f7fffff},
  };
  for (const Entry& e : entries) {
    uint32_t bits;
    std::memcpy(&bits, &table[e.index], sizeof bits);
    EXPECT_EQ(bits, e.bits) << "entry " << e.index << " = " << table[e.index];
  }
  // FNV-1a (64 bits) over the entries' bit patterns, low byte first.
  uint64_t digest = 0xcbf29ce484222325ull;
  for (int i = 0; i < SINE_TABLE_ENTRIES; ++i) {
    uint32_t bits;
    std::memcpy(&bits, &table[i], sizeof bits);
    for (int k = 0; k < 4; ++k) {
      digest ^= (bits >> (8 * k)) & 255;
      digest *= 0x100000001b3ull;
    }
  }
  EXPECT_EQ(digest, 0xb1d21fe01a2fdccdull);
  counted_free(sine_table);
  sine_table = nullptr;
}

TEST(SineTable, EveryBuildIsAFreshCountedBlockAndTheSameValues) {
  const int32_t blocks = mem_live_blocks();
  const int32_t bytes = mem_live_bytes();
  float* first = build_sine_table();
  float* second = build_sine_table();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  EXPECT_EQ(sine_table, second);
  EXPECT_EQ(memcmp(first, second, SINE_TABLE_ENTRIES * sizeof(float)), 0);
  // The old table stays allocated: it shows in the leak statistics.
  EXPECT_EQ(mem_live_blocks() - blocks, 2);
  EXPECT_EQ(mem_live_bytes() - bytes, 2 * SINE_TABLE_ENTRIES * 4);
  // A later build does not take its values from an earlier table, whatever
  // became of it.
  std::vector<float> kept(second, second + SINE_TABLE_ENTRIES);
  for (int i = 0; i < SINE_TABLE_ENTRIES; i++) first[i] = second[i] = -2.0f;
  float* third = build_sine_table();
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(memcmp(third, kept.data(), SINE_TABLE_ENTRIES * sizeof(float)), 0);
  counted_free(first);
  counted_free(second);
  counted_free(third);
  sine_table = nullptr;
}

TEST(SineTable, AFailedBuildKeepsTheCurrentTable) {
  float* current = build_sine_table();
  heap_set_limit(1000);
  EXPECT_EQ(build_sine_table(), nullptr);
  heap_set_limit(SIZE_MAX);
  EXPECT_EQ(sine_table, current);
  counted_free(current);
  sine_table = nullptr;
}

}  // namespace
