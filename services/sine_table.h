// The shared sine table: 20480 floats, entry i = sin(i * 2pi / 16384), so the
// cosine of angle a is entry a + 4096. Built at start-up and again by three
// parts; every build allocates a fresh counted table and replaces the pointer
// (the old table is left in place and shows in the leak statistics).
#pragma once

constexpr int SINE_TABLE_ENTRIES = 20480;
constexpr int ANGLE_STEPS = 16384;  // one turn
constexpr int ANGLE_MASK = 16383;

// The current table; null until build_sine_table has run.
extern float* sine_table;

// Builds a new table and makes it current; returns it (null only if the
// allocation failed, in which case the previous table stays current).
float* build_sine_table();
