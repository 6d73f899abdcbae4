#include "tools/mkdata/timeline.h"

// Bars at 125 beats per minute: one bar = 1.92 s = 137.1 timer ticks, one
// row = 8.57 ticks.
//
// Every part is made current on a bar line, so its first frame lands on the
// downbeat; its start code comes a row earlier (a part's start and current
// need two passes, and only the newest code of a pass is acted on). Where
// the start paints screen areas the previous part still draws on, or leaves
// the new part's buffer selected for its first frame while the previous part
// would select buffers of its own, the previous part is stopped two rows
// before the start. Cues sit on beats. Each part gets the time its course
// needs and the picture parts hold their pictures for at most three seconds;
// the parts that move get the rest.
static const std::vector<TimelineSection> sections = {
    {"intro", 0, 0, 19},          {"credits", 1, 19, 10},         {"water", 2, 29, 8},
    {"raytracing", 3, 37, 12},    {"displacement", 4, 49, 12},    {"bubbles", 5, 61, 3},
    {"tunnel", 6, 64, 15},        {"fractal zoom", 7, 79, 9},     {"env objects", 8, 88, 11},
    {"picture", 9, 99, 2},        {"second raytracing", 10, 101, 10},
    {"spline worm", 11, 111, 15}, {"end", 12, 126, 4},
};

static const std::vector<TimelineCue> cues = {
    {0x00, 0, 0, "intro: start"},
    {0x01, 0, 1, "intro: current (opening picture)"},
    {0x03, 1, 0, "intro: opening picture fades to white (62 ticks)"},
    {0x04, 1, 8, "intro: group picture reveal (1023 ticks, then the scene may show)"},
    {0x05, 9, 0, "intro: the figure scene"},
    {0x06, 17, 0, "intro: title strip"},
    {0x07, 18, 0, "intro: title flashes and fades (126 ticks)"},
    {0x10, 18, 15, "credits: start"},
    {0x11, 19, 0, "credits: current"},
    {0x13, 20, 0, "credits: team"},
    {0x13, 22, 0, "credits: coding"},
    {0x13, 24, 0, "credits: graphics"},
    {0x13, 26, 0, "credits: music"},
    {0x13, 28, 0, "credits: product name"},
    {0x12, 28, 13, "stop the credits (the water draws into the buffer its start selects)"},
    {0x20, 28, 15, "water: start"},
    {0x21, 29, 0, "water: current"},
    {0x23, 36, 4, "water: the torus has gone, the wipe (54 ticks) ends the part"},
    {0x30, 36, 15, "realtime raytracing: start"},
    {0x31, 37, 0, "realtime raytracing: current"},
    {0x34, 41, 0, "realtime raytracing: cue 1 (no effect)"},
    {0x33, 45, 0, "realtime raytracing: cue 2 (no effect)"},
    {0x40, 48, 15, "displacement: start"},
    {0x41, 49, 0, "displacement: current (reveal, 168 updates)"},
    {0x43, 52, 8, "displacement: second mode"},
    {0x43, 56, 0, "displacement: third mode"},
    {0x44, 60, 0, "displacement: fade (blank after 80 ticks)"},
    {0x42, 60, 13, "stop the displacement"},
    {0x50, 60, 15, "bubbles: start"},
    {0x51, 61, 0, "bubbles: current (the heat reveals the picture)"},
    {0x53, 62, 12, "bubbles: finale (the picture fades into the background)"},
    {0x52, 63, 13, "stop the bubbles"},
    {0x60, 63, 15, "tunnel: start"},
    {0x61, 64, 0, "tunnel: current"},
    {0x63, 66, 0, "tunnel: fog pulse"},
    {0x64, 69, 0, "tunnel: particles gather into the sign (64 frames)"},
    {0x65, 73, 0, "tunnel: burst"},
    {0x63, 75, 0, "tunnel: fog pulse"},
    {0x66, 78, 0, "tunnel: fade to grey"},
    {0x70, 78, 15, "fractal zoom: start"},
    {0x71, 79, 0, "fractal zoom: current (ends itself a row before the next start)"},
    {0x80, 87, 15, "env objects: start"},
    {0x81, 88, 0, "env objects: current (the knot bursts at path time 80, the star flies out)"},
    {0x82, 98, 13, "stop the env objects (the star has left the view)"},
    {0x90, 98, 15, "picture: start"},
    {0x91, 99, 0, "picture: current"},
    {0x93, 100, 8, "picture: fade out (32 ticks)"},
    {0x92, 100, 13, "stop the picture"},
    {0xA0, 100, 15, "second raytracing: start"},
    {0xA1, 101, 0, "second raytracing: current"},
    {0xA2, 110, 13, "stop the second raytracing (the worm draws into the buffer its start selects)"},
    {0xB0, 110, 15, "spline worm: start"},
    {0xB1, 111, 0, "spline worm: current"},
    {0xB2, 125, 13, "stop the worm"},
    {0xC0, 125, 15, "end part: start (last part)"},
    {0xC1, 126, 0, "end part: current"},
    {0xC4, 127, 8, "end part: the text fades into the picture (124 ticks)"},
    {0xC4, 129, 0, "end part: the show ends"},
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
