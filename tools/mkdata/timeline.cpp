#include "tools/mkdata/timeline.h"

// Bars at 125 beats per minute: one bar = 1.92 s = 137.1 timer ticks.
// Where a part's start code comes while the previous part still draws on the
// screen areas that the new start paints, or would select buffers of its own
// after a start that leaves the new part's buffer selected, the previous part
// is stopped two rows earlier.
static const std::vector<TimelineSection> sections = {
    {"intro", 0, 0, 24},          {"credits", 1, 24, 8},         {"water", 2, 32, 9},
    {"raytracing", 3, 41, 10},    {"displacement", 4, 51, 13},   {"bubbles", 5, 64, 9},
    {"tunnel", 6, 73, 16},        {"fractal zoom", 7, 89, 9},    {"env objects", 8, 98, 13},
    {"picture", 9, 111, 6},       {"second raytracing", 10, 117, 20},
    {"spline worm", 11, 137, 12}, {"end", 12, 149, 7},
};

static const std::vector<TimelineCue> cues = {
    {0x00, 0, 1, "intro: start"},
    {0x01, 0, 3, "intro: current (opening picture)"},
    {0x03, 2, 0, "intro: opening picture fades to white"},
    {0x04, 3, 0, "intro: group picture reveal (1023 ticks)"},
    {0x05, 12, 0, "intro: the figure scene"},
    {0x06, 20, 0, "intro: title strip"},
    {0x07, 22, 0, "intro: title flashes and fades"},
    {0x10, 24, 0, "credits: start"},
    {0x11, 24, 2, "credits: current"},
    {0x13, 25, 0, "credits: team"},
    {0x13, 26, 8, "credits: coding"},
    {0x13, 28, 0, "credits: graphics"},
    {0x13, 29, 8, "credits: music"},
    {0x13, 31, 0, "credits: product name"},
    {0x12, 31, 14, "stop the credits (the water draws into the buffer its start selects)"},
    {0x20, 32, 0, "water: start"},
    {0x21, 32, 2, "water: current"},
    {0x23, 39, 12, "water: torus gone, the wipe ends the part"},
    {0x30, 41, 0, "realtime raytracing: start"},
    {0x31, 41, 2, "realtime raytracing: current"},
    {0x40, 51, 0, "displacement: start"},
    {0x41, 51, 2, "displacement: current"},
    {0x43, 55, 0, "displacement: second mode"},
    {0x43, 59, 0, "displacement: third mode"},
    {0x44, 62, 0, "displacement: fade"},
    {0x42, 63, 14, "stop the displacement"},
    {0x50, 64, 0, "bubbles: start"},
    {0x51, 64, 2, "bubbles: current"},
    {0x53, 70, 0, "bubbles: finale"},
    {0x52, 72, 14, "stop the bubbles"},
    {0x60, 73, 0, "tunnel: start"},
    {0x61, 73, 2, "tunnel: current"},
    {0x63, 77, 0, "tunnel: fog pulse"},
    {0x64, 81, 0, "tunnel: particles gather into the sign"},
    {0x65, 85, 0, "tunnel: burst"},
    {0x66, 87, 0, "tunnel: fade"},
    {0x70, 89, 0, "fractal zoom: start"},
    {0x71, 89, 2, "fractal zoom: current (ends itself)"},
    {0x80, 98, 0, "env objects: start"},
    {0x81, 98, 2, "env objects: current"},
    {0x82, 110, 14, "stop the env objects"},
    {0x90, 111, 0, "picture: start"},
    {0x91, 111, 2, "picture: current"},
    {0x93, 116, 0, "picture: fade out"},
    {0xA0, 117, 0, "second raytracing: start"},
    {0xA1, 117, 2, "second raytracing: current"},
    {0xA2, 136, 14, "stop the second raytracing (the worm draws into the buffer its start selects)"},
    {0xB0, 137, 0, "spline worm: start"},
    {0xB1, 137, 2, "spline worm: current"},
    {0xB2, 148, 14, "stop the worm"},
    {0xC0, 149, 0, "end part: start (last part)"},
    {0xC1, 149, 2, "end part: current"},
    {0xC4, 152, 0, "end part: the text fades into the picture (124 ticks)"},
    {0xC4, 155, 0, "end part: the show ends"},
};

const std::vector<TimelineCue>& timeline_cues() { return cues; }
const std::vector<TimelineSection>& timeline_sections() { return sections; }

int timeline_total_bars() {
  const TimelineSection& last = sections.back();
  return last.first_bar + last.bars;
}

int timeline_cue_row(const TimelineCue& cue) { return cue.bar * TIMELINE_ROWS_PER_BAR + cue.row; }
double timeline_row_seconds() { return TIMELINE_SPEED * 2.5 / TIMELINE_BPM; }
double timeline_row_frames() { return timeline_row_seconds() / TIMELINE_FRAME_SECONDS; }
double timeline_cue_frame(const TimelineCue& cue) { return timeline_cue_row(cue) * timeline_row_frames(); }
