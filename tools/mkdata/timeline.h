// The show's timeline: every sync code the module carries, with the bar and
// row where it sits, and the musical sections (one per part). The module's W
// effects are placed from this table alone, and its tests compare the module
// against it. One bar is 16 rows; the tempo is fixed for the whole song.
#pragma once
#include <cstdint>
#include <vector>

constexpr int TIMELINE_BPM = 125;
constexpr int TIMELINE_SPEED = 6;          // ticks of the tracker per row
constexpr int TIMELINE_ROWS_PER_BAR = 16;
constexpr double TIMELINE_FRAME_SECONDS = 0.014;  // one tick of the show's timer

struct TimelineCue {
  uint8_t code;
  int bar;
  int row;           // 0..15 within the bar
  const char* what;  // what the code does there
};

// The musical section under each part (the intro, the credits, ... the end).
struct TimelineSection {
  const char* name;
  int part;       // the part digit 0..12
  int first_bar;
  int bars;
};

// In time order; no two on one row.
const std::vector<TimelineCue>& timeline_cues();
const std::vector<TimelineSection>& timeline_sections();
// Bars of the whole song (its last section ends there).
int timeline_total_bars();

int timeline_cue_row(const TimelineCue& cue);  // absolute row from the song start
double timeline_row_seconds();                 // SPEED * 2.5 / BPM
double timeline_row_frames();                  // one row in the show's timer ticks
double timeline_cue_frame(const TimelineCue& cue);
