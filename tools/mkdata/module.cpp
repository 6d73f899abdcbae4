#include "tools/mkdata/module.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "tools/mkdata/synth.h"
#include "tools/mkdata/timeline.h"

namespace {

// Left and right voices of the pad, the lead, the arpeggio and the bells with
// their echoes on the other side, hats left and the shaker right: what makes
// the mix wide. The sync channel's note column plays the toms.
enum Channel {
  CH_KICK, CH_SNARE, CH_HAT, CH_SHAKER, CH_BASS,
  CH_PAD_L0, CH_PAD_L1, CH_PAD_L2, CH_PAD_R0, CH_PAD_R1, CH_PAD_R2,
  CH_LEAD, CH_LEAD_ECHO, CH_ARP, CH_ARP_ECHO, CH_BELL, CH_BELL_ECHO, CH_FX, CH_SPARE, CH_TOM
};
static_assert(CH_TOM == MODULE_SYNC_CHANNEL && MODULE_SYNC_CHANNEL == MODULE_CHANNELS - 1);

// Stereo placement (effect 8xx on every note, since a note with an
// instrument resets the panning); 0 keeps the sample's centre.
const uint8_t channel_pan[MODULE_CHANNELS] = {
    0,    0,    0x48, 0xC0, 0,                         // drums, bass
    0x20, 0x30, 0x40, 0xE0, 0xD0, 0xC0,                // pads
    0x60, 0xD8, 0x30, 0xD0, 0xB0, 0x40, 0, 0, 0x70};   // lead, arp, bells and echoes, fx, toms

// An echo plays a dotted eighth after its voice, on the other side, quieter.
constexpr int ECHO_ROWS = 3;

struct Chord {
  int pad[3];  // voicing around middle C (MIDI numbers)
  int bass;    // root, MIDI 33..44
};
enum { AM, F, C, G, DM, E, EM };
const Chord chords[] = {
    {{57, 60, 64}, 33}, {{57, 60, 65}, 41}, {{55, 60, 64}, 36}, {{55, 59, 62}, 43},
    {{57, 62, 65}, 38}, {{56, 59, 64}, 40}, {{55, 59, 64}, 40},
};

const std::array<int, 4> P_MAIN = {AM, F, C, G};
const std::array<int, 4> P_WATER = {F, C, G, AM};
const std::array<int, 4> P_DRIVE = {DM, F, G, AM};
const std::array<int, 4> P_SPIRAL = {AM, G, F, E};
const std::array<int, 4> P_CALM = {AM, EM, F, G};
const std::array<int, 4> P_END = {F, G, AM, AM};

struct Note {
  int row, midi, length;
};
// The main theme, eight bars over the main progression.
const std::vector<std::vector<Note>> THEME_A = {
    {{0, 69, 2}, {2, 72, 2}, {4, 76, 4}, {8, 74, 2}, {10, 72, 2}, {12, 74, 4}},
    {{0, 72, 6}, {6, 69, 2}, {8, 72, 2}, {10, 74, 2}, {12, 76, 4}},
    {{0, 79, 4}, {4, 76, 2}, {6, 79, 2}, {8, 81, 4}, {12, 79, 2}, {14, 76, 2}},
    {{0, 74, 6}, {6, 71, 2}, {8, 74, 4}, {12, 71, 4}},
    {{0, 69, 2}, {2, 72, 2}, {4, 76, 4}, {8, 74, 2}, {10, 72, 2}, {12, 74, 4}},
    {{0, 72, 6}, {6, 69, 2}, {8, 72, 2}, {10, 74, 2}, {12, 77, 4}},
    {{0, 79, 4}, {4, 81, 2}, {6, 79, 2}, {8, 76, 4}, {12, 79, 2}, {14, 81, 2}},
    {{0, 83, 4}, {4, 81, 4}, {8, 79, 8}},
};
// The second theme, four bars over the driving progression.
const std::vector<std::vector<Note>> THEME_B = {
    {{0, 74, 2}, {2, 77, 2}, {4, 81, 3}, {7, 79, 1}, {8, 77, 2}, {10, 76, 2}, {12, 74, 4}},
    {{0, 72, 2}, {2, 77, 2}, {4, 81, 4}, {8, 84, 3}, {11, 81, 1}, {12, 79, 4}},
    {{0, 74, 2}, {2, 79, 2}, {4, 83, 3}, {7, 81, 1}, {8, 79, 2}, {10, 77, 2}, {12, 74, 4}},
    {{0, 76, 6}, {6, 72, 2}, {8, 69, 8}},
};

enum Drums { DR_NONE, DR_HALF, DR_FLOOR, DR_BROKEN, DR_DRIVE, DR_HATS };
enum Bass { BS_NONE, BS_LONG, BS_EIGHTS, BS_SYNC, BS_OCTAVES };
enum Lead { LD_NONE, LD_A, LD_B };
enum Arp { AR_NONE, AR_EIGHTS, AR_SIXTEENTHS, AR_SPIRAL };

struct BarPlan {
  int chord = AM;
  int drums = DR_NONE;
  int bass = BS_NONE;
  bool pad = false;
  int lead = LD_NONE;
  int lead_bar = 0;
  int arp = AR_NONE;
  bool bell = false;      // slow bell line on chord tones
  int crash = -1;         // a crash on this row (a beat), or none
  bool riser = false;     // a two-bar noise riser starts here
  bool fill = false;      // snare and tom fill in the last beat
  bool clap = false;      // clap instead of snare
  bool shaker = false;    // shaker sixteenths on the right
  double gain = 1.0;      // the bar's level, 0..1, for every voice
  double swell = 0.0;     // the level rises by this much across the bar
};

int chord_of(const std::array<int, 4>& p, int local_bar, int bars_per_chord) {
  return p[static_cast<size_t>((local_bar / bars_per_chord) % 4)];
}

// What plays in each bar: the arrangement follows the part on screen, and the
// bar numbers here are those of the timeline's cues within each section.
BarPlan plan_bar(int bar) {
  BarPlan p;
  const TimelineSection* sec = nullptr;
  for (const TimelineSection& s : timeline_sections())
    if (bar >= s.first_bar && bar < s.first_bar + s.bars) sec = &s;
  if (!sec) return p;
  int b = bar - sec->first_bar;
  bool last = b == sec->bars - 1;
  switch (sec->part) {
    case 0:  // intro: opening, reveal, the figure scene, the title
      if (b < 1) {  // the opening picture
        p.chord = AM;
        p.pad = true;
        p.bell = true;
        p.gain = 0.4;
      } else if (b < 9) {  // the white screen and the reveal, building to the scene
        p.chord = chord_of(P_CALM, b - 1, 2);
        p.pad = true;
        p.bell = true;
        p.arp = b >= 3 ? AR_EIGHTS : AR_NONE;
        p.bass = b >= 3 ? BS_LONG : BS_NONE;
        p.drums = b >= 5 ? DR_HATS : DR_NONE;
        p.shaker = b >= 6;
        p.gain = 0.4 + 0.05 * (b - 1);
        p.swell = b == 8 ? 0.25 : 0.0;
        p.riser = b == 7;
        p.fill = b == 8;
      } else if (b < 17) {  // the figure scene
        p.chord = chord_of(P_MAIN, b - 9, 1);
        p.pad = true;
        p.drums = b < 13 ? DR_HALF : DR_FLOOR;
        p.bass = BS_EIGHTS;
        p.arp = AR_SIXTEENTHS;
        p.shaker = b >= 11;
        p.lead = b >= 13 ? LD_A : LD_NONE;
        p.lead_bar = b - 13;
        p.crash = b == 9 || b == 13 ? 0 : -1;
        p.fill = b == 12 || b == 16;
        p.gain = b < 13 ? 0.8 : 0.9;
      } else {  // the title, its flash, and the rise into the credits
        p.chord = b == 17 ? AM : G;
        p.pad = true;
        p.bell = true;
        p.bass = BS_LONG;
        p.crash = 0;
        p.riser = b == 17;
        p.gain = 0.7;
        p.swell = b == 18 ? 0.3 : 0.0;
        p.fill = b == 18;
      }
      break;
    case 1:  // credits: the beat and the main theme; a crash on every credit
      p.chord = chord_of(P_MAIN, b, 1);
      p.drums = DR_FLOOR;
      p.clap = true;
      p.shaker = true;
      p.bass = BS_EIGHTS;
      p.pad = true;
      p.lead = LD_A;
      p.lead_bar = b;
      p.arp = b >= 4 ? AR_EIGHTS : AR_NONE;
      p.crash = b == 0 || b % 2 == 1 ? 0 : -1;
      p.fill = b % 2 == 0 && b > 0;
      p.gain = 0.95;
      break;
    case 2:  // water: a breakdown of plucks and bells
      p.chord = chord_of(P_WATER, b, 2);
      p.pad = true;
      p.bass = BS_LONG;
      p.arp = AR_SIXTEENTHS;
      p.bell = b >= 2;
      p.drums = b >= 2 ? DR_HATS : DR_NONE;
      p.crash = b == 0 ? 0 : -1;
      p.gain = 0.42;
      p.riser = b == 6;
      p.swell = b == 7 ? 0.35 : 0.0;
      break;
    case 3:  // realtime raytracing: broken beat, second theme
      p.chord = chord_of(P_DRIVE, b, 1);
      p.drums = DR_BROKEN;
      p.bass = BS_SYNC;
      p.pad = true;
      p.shaker = b >= 4;
      p.lead = b >= 2 ? LD_B : LD_NONE;
      p.lead_bar = b - 2;
      p.arp = b >= 6 ? AR_EIGHTS : AR_NONE;
      p.crash = b == 0 || b == 6 ? 0 : -1;
      p.fill = b == 5 || last;
      p.riser = b == 10;
      p.gain = 0.8;
      break;
    case 4:  // displacement: driving; crashes where the modes change
      p.chord = chord_of(P_DRIVE, b, 1);
      p.drums = b < 11 ? DR_DRIVE : DR_HATS;
      p.bass = b < 11 ? BS_OCTAVES : BS_LONG;
      p.pad = true;
      p.shaker = b < 11;
      p.arp = b >= 3 ? AR_SIXTEENTHS : AR_EIGHTS;
      p.lead = b >= 4 && b < 11 ? LD_B : LD_NONE;
      p.lead_bar = b - 4;
      p.crash = b == 0 || b == 7 ? 0 : (b == 3 ? 8 : -1);
      p.fill = b == 2 || b == 6 || b == 10;
      p.gain = b < 11 ? 1.0 : 0.6;
      break;
    case 5:  // bubbles: still and soft
      p.chord = chord_of(P_CALM, b, 1);
      p.pad = true;
      p.bell = true;
      p.arp = AR_EIGHTS;
      p.bass = BS_LONG;
      p.crash = b == 1 ? 12 : -1;
      p.riser = b == 1;
      p.gain = 0.34;
      p.swell = b == 2 ? 0.4 : 0.0;
      break;
    case 6:  // tunnel: the peak; a breakdown while the particles gather, the drop at the burst
      p.chord = chord_of(P_MAIN, b, 1);
      p.pad = true;
      if (b < 5 || (b >= 9 && b < 14)) {
        p.drums = DR_DRIVE;
        p.bass = b < 9 ? BS_EIGHTS : BS_OCTAVES;
        p.clap = b >= 9;
        p.shaker = true;
        p.lead = LD_A;
        p.lead_bar = b < 9 ? b : b - 9 + 4;
        p.arp = AR_SIXTEENTHS;
        p.crash = b == 0 || b == 2 || b == 9 || b == 11 ? 0 : -1;
        p.fill = b == 4 || b == 13;
        p.gain = 1.0;
      } else if (b < 9) {
        p.bell = true;
        p.bass = BS_LONG;
        p.arp = AR_EIGHTS;
        p.drums = b >= 7 ? DR_HATS : DR_NONE;
        p.crash = b == 5 ? 0 : -1;
        p.riser = b == 7;
        p.gain = 0.55;
        p.swell = b == 8 ? 0.4 : 0.0;
      } else {  // the fade to grey
        p.bass = BS_LONG;
        p.bell = true;
        p.crash = 0;
        p.riser = true;
        p.gain = 0.6;
      }
      break;
    case 7:  // fractal zoom: spiralling arpeggios
      p.chord = chord_of(P_SPIRAL, b, 1);
      p.pad = true;
      p.arp = AR_SPIRAL;
      p.drums = b < 8 ? DR_FLOOR : DR_HATS;
      p.shaker = b >= 2;
      p.bass = b < 8 ? BS_EIGHTS : BS_LONG;
      p.crash = b == 0 || b == 4 ? 0 : -1;
      p.fill = b == 3 || b == 7;
      p.riser = b == 7;
      p.gain = 0.75;
      break;
    case 8:  // env objects: broken beat, second theme, a crash where the knot bursts
      p.chord = chord_of(P_DRIVE, b, 1);
      p.drums = DR_BROKEN;
      p.clap = true;
      p.shaker = true;
      p.bass = BS_SYNC;
      p.pad = true;
      p.lead = b >= 2 ? LD_B : LD_NONE;
      p.lead_bar = b - 2;
      p.arp = b >= 6 ? AR_EIGHTS : AR_NONE;
      p.crash = b == 0 ? 0 : (b == 6 ? 4 : -1);
      p.fill = b == 5 || last;
      p.gain = 0.85;
      break;
    case 9:  // picture: still
      p.chord = b == 0 ? AM : F;
      p.pad = true;
      p.bell = true;
      p.bass = BS_LONG;
      p.gain = 0.35;
      p.riser = b == 0;
      p.swell = b == 1 ? 0.3 : 0.0;
      break;
    case 10:  // second raytracing: a long build
      p.chord = chord_of(P_MAIN, b, 1);
      p.pad = true;
      p.bass = BS_EIGHTS;
      p.drums = b < 2 ? DR_HATS : (b < 6 ? DR_FLOOR : DR_DRIVE);
      p.clap = b >= 6;
      p.shaker = b >= 4;
      p.arp = b >= 4 ? AR_SIXTEENTHS : AR_EIGHTS;
      p.lead = b >= 6 ? LD_A : LD_NONE;
      p.lead_bar = b - 6;
      p.crash = b == 2 || b == 6 ? 0 : -1;
      p.fill = b == 5 || last;
      p.gain = 0.6 + 0.04 * b;
      p.riser = b == 8;
      break;
    case 11:  // spline worm: groove
      p.chord = chord_of(P_DRIVE, b, 1);
      p.drums = b < 13 ? DR_BROKEN : DR_HATS;
      p.clap = true;
      p.shaker = true;
      p.bass = BS_OCTAVES;
      p.pad = true;
      p.lead = b >= 2 && b < 10 ? LD_B : LD_NONE;
      p.lead_bar = b - 2;
      p.arp = b >= 6 ? AR_SIXTEENTHS : AR_EIGHTS;
      p.crash = b == 0 || b == 6 || b == 10 ? 0 : -1;
      p.fill = b == 5 || b == 9 || b == 12;
      p.riser = b == 13;
      p.gain = b < 13 ? 0.95 : 0.7;
      break;
    case 12:  // end: the theme on bells, a last chord
      p.chord = b < 2 ? chord_of(P_END, b, 1) : AM;
      p.pad = b < 3;
      p.bell = b < 3;
      p.arp = b < 2 ? AR_EIGHTS : AR_NONE;
      p.bass = b < 3 ? BS_LONG : BS_NONE;
      p.crash = b == 0 || b == 2 ? 0 : -1;
      p.gain = 0.5;
      break;
  }
  // Every section but the first and the last rises through its last bar
  // into the next part.
  if (last && sec->part != 0 && sec->part != 12 && p.swell == 0.0) {
    p.gain = std::max(0.3, p.gain - 0.1);
    p.swell = 0.4;
  }
  return p;
}

struct Song {
  int rows;
  std::vector<XmCell> cells;
  double gain = 1.0, swell = 0.0;  // of the bar being written
  int bar_row = 0;
  XmCell& at(int row, int ch) { return cells[static_cast<size_t>(row) * MODULE_CHANNELS + ch]; }
  void note(int row, int ch, int midi, int instrument, int volume) {
    if (row < 0 || row >= rows) return;
    XmCell& c = at(row, ch);
    double level = gain + swell * (row - bar_row) / TIMELINE_ROWS_PER_BAR;
    int v = static_cast<int>(volume * std::min(level, 1.0) + 0.5);
    c.note = static_cast<uint8_t>(midi - 11);  // XM note 49 is C-4 (MIDI 60)
    c.instrument = static_cast<uint8_t>(instrument);
    c.volume = static_cast<uint8_t>(0x10 + std::clamp(v, 0, 64));
    if (channel_pan[ch] && c.effect == 0) {
      c.effect = 0x08;
      c.param = channel_pan[ch];
    }
  }
  // The voice, and its echo on the other side.
  void echoed(int row, int ch, int midi, int instrument, int volume, int length) {
    note(row, ch, midi, instrument, volume);
    note(row + ECHO_ROWS, ch + 1, midi, instrument, volume * 45 / 100);
    if (length > 0 && length <= 2) {
      off(row + length, ch);
      off(row + length + ECHO_ROWS, ch + 1);
    }
  }
  void off(int row, int ch) {
    if (row < 0 || row >= rows) return;
    if (at(row, ch).note == 0) at(row, ch).note = XM_NOTE_OFF;
  }
};

void write_drums(Song* s, int row0, const BarPlan& p) {
  int snare = p.clap ? INSTR_CLAP : INSTR_SNARE;
  switch (p.drums) {
    case DR_HALF:
      s->note(row0 + 0, CH_KICK, 60, INSTR_KICK, 60);
      s->note(row0 + 10, CH_KICK, 60, INSTR_KICK, 48);
      s->note(row0 + 8, CH_SNARE, 60, snare, 50);
      for (int r = 2; r < 16; r += 4) s->note(row0 + r, CH_HAT, 60, INSTR_HAT, 40);
      break;
    case DR_FLOOR:
    case DR_DRIVE:
      for (int r = 0; r < 16; r += 4) s->note(row0 + r, CH_KICK, 60, INSTR_KICK, 62);
      s->note(row0 + 4, CH_SNARE, 60, snare, 52);
      s->note(row0 + 12, CH_SNARE, 60, snare, 52);
      for (int r = 0; r < 16; r++) {
        if (r % 4 == 2)
          s->note(row0 + r, CH_HAT, 60, r == 14 ? INSTR_OPEN_HAT : INSTR_HAT, 54);
        else if (p.drums == DR_DRIVE)
          s->note(row0 + r, CH_HAT, 60, INSTR_HAT, r % 2 ? 30 : 40);
      }
      break;
    case DR_BROKEN:
      for (int r : {0, 6, 10}) s->note(row0 + r, CH_KICK, 60, INSTR_KICK, r ? 54 : 62);
      s->note(row0 + 4, CH_SNARE, 60, snare, 52);
      s->note(row0 + 12, CH_SNARE, 60, snare, 52);
      s->note(row0 + 15, CH_SNARE, 60, INSTR_SNARE, 20);
      for (int r = 0; r < 16; r++)
        s->note(row0 + r, CH_HAT, 60, r == 6 ? INSTR_OPEN_HAT : INSTR_HAT, r % 2 ? 30 : 46);
      break;
    case DR_HATS:
      for (int r = 0; r < 16; r++) s->note(row0 + r, CH_HAT, 60, INSTR_HAT, r % 4 == 2 ? 50 : (r % 2 ? 24 : 34));
      break;
    default:
      break;
  }
  if (p.shaker)
    for (int r = 0; r < 16; r++) s->note(row0 + r, CH_SHAKER, 60, INSTR_SHAKER, r % 2 ? 44 : 30);
  if (p.fill) {
    for (int r = 12; r < 16; r++) s->note(row0 + r, CH_SNARE, 60, INSTR_SNARE, 28 + (r - 12) * 9);
    const int toms[] = {55, 52, 48, 45};
    for (int r = 12; r < 16; r++) s->note(row0 + r, CH_TOM, toms[r - 12], INSTR_TOM, 44);
  }
}

void write_bass(Song* s, int row0, const BarPlan& p, bool chord_changes) {
  int root = chords[p.chord].bass;
  switch (p.bass) {
    case BS_LONG:
      if (chord_changes) s->note(row0, CH_BASS, root, INSTR_BASS, 50);
      break;
    case BS_EIGHTS:
      for (int r = 0; r < 16; r += 2) s->note(row0 + r, CH_BASS, root + (r % 8 == 6 ? 12 : 0), INSTR_BASS, r % 4 ? 40 : 50);
      break;
    case BS_SYNC: {
      const int rows[] = {0, 3, 6, 8, 11, 14};
      const int step[] = {0, 0, 7, 0, 12, 10};
      for (int k = 0; k < 6; k++) {
        s->note(row0 + rows[k], CH_BASS, root + step[k], INSTR_BASS, k == 0 ? 52 : 44);
        s->off(row0 + rows[k] + 2, CH_BASS);
      }
      break;
    }
    case BS_OCTAVES:
      for (int r = 0; r < 16; r++)
        if (r % 2 == 0 || r % 8 == 7) s->note(row0 + r, CH_BASS, root + (r % 4 == 2 ? 12 : 0), INSTR_BASS, r % 4 == 0 ? 52 : 38);
      break;
    default:
      break;
  }
}

void write_arp(Song* s, int row0, const BarPlan& p) {
  const Chord& ch = chords[p.chord];
  const int tones[6] = {ch.pad[0] + 12, ch.pad[1] + 12, ch.pad[2] + 12, ch.pad[0] + 24, ch.pad[2] + 12, ch.pad[1] + 12};
  switch (p.arp) {
    case AR_EIGHTS:
      for (int r = 0; r < 16; r += 2) s->echoed(row0 + r, CH_ARP, tones[(r / 2) % 6], INSTR_PLUCK, 40, 0);
      break;
    case AR_SIXTEENTHS:
      for (int r = 0; r < 16; r++) s->echoed(row0 + r, CH_ARP, tones[r % 6], INSTR_PLUCK, r % 4 ? 30 : 42, 0);
      break;
    case AR_SPIRAL:
      for (int r = 0; r < 16; r++) s->echoed(row0 + r, CH_ARP, tones[(r * 5) % 6] + (r >= 8 ? 12 : 0), INSTR_PLUCK, r % 4 ? 32 : 44, 0);
      break;
    default:
      break;
  }
}

}  // namespace

XmModule build_module() {
  XmModule m;
  m.name = "Velmora";
  m.channels = MODULE_CHANNELS;
  m.tempo = TIMELINE_SPEED;
  m.bpm = TIMELINE_BPM;
  m.linear_frequencies = true;
  m.instruments = synth_instruments();

  const int bars = timeline_total_bars();
  Song s;
  s.rows = bars * TIMELINE_ROWS_PER_BAR;
  s.cells.assign(static_cast<size_t>(s.rows) * MODULE_CHANNELS, XmCell{});
  int previous_chord = -1;
  bool previous_pad = false;
  int previous_bass = BS_NONE;
  int previous_lead = LD_NONE;
  for (int bar = 0; bar < bars; bar++) {
    BarPlan p = plan_bar(bar);
    int row0 = bar * TIMELINE_ROWS_PER_BAR;
    s.gain = p.gain;
    s.swell = p.swell;
    s.bar_row = row0;
    bool changes = p.chord != previous_chord || !previous_pad || previous_bass != p.bass;
    write_drums(&s, row0, p);
    write_bass(&s, row0, p, changes || bar % 2 == 0);
    if (p.bass == BS_NONE && previous_bass != BS_NONE) s.off(row0, CH_BASS);
    // Pads: a new chord (or a new level) retriggers the voices on both sides;
    // silence ends them.
    if (p.pad && (p.chord != previous_chord || !previous_pad || bar % 2 == 0))
      for (int k = 0; k < 3; k++) {
        s.note(row0, CH_PAD_L0 + k, chords[p.chord].pad[k], INSTR_PAD, 30);
        s.note(row0, CH_PAD_R0 + k, chords[p.chord].pad[k] + (k == 1 ? 12 : 0), INSTR_PAD_WIDE, 30);
      }
    if (!p.pad && previous_pad)
      for (int k = 0; k < 3; k++) {
        s.off(row0, CH_PAD_L0 + k);
        s.off(row0, CH_PAD_R0 + k);
      }
    write_arp(&s, row0, p);
    const Chord& ch = chords[p.chord];
    if (p.bell) {
      s.echoed(row0, CH_BELL, ch.pad[2] + 12, INSTR_BELL, 44, 0);
      s.echoed(row0 + 8, CH_BELL, (bar % 2 ? ch.pad[0] : ch.pad[1]) + 12, INSTR_BELL, 36, 0);
    }
    if (p.lead == LD_A || p.lead == LD_B) {
      const auto& theme = p.lead == LD_A ? THEME_A : THEME_B;
      int size = static_cast<int>(theme.size());
      const auto& notes = theme[static_cast<size_t>(((p.lead_bar % size) + size) % size)];
      for (const Note& n : notes) {
        s.echoed(row0 + n.row, CH_LEAD, n.midi, INSTR_LEAD, 46, n.length);
        if (n.length >= 4) {  // a touch of vibrato on the long notes
          XmCell& c = s.at(row0 + n.row + 2, CH_LEAD);
          if (c.effect == 0) {
            c.effect = 0x04;
            c.param = 0x23;
          }
        }
      }
    } else if (previous_lead != LD_NONE) {
      s.off(row0, CH_LEAD);
      s.off(row0 + ECHO_ROWS, CH_LEAD_ECHO);
    }
    if (p.crash >= 0) s.note(row0 + p.crash, CH_FX, 60, INSTR_CRASH, 48);
    if (p.riser) s.note(row0, CH_SPARE, 60, INSTR_RISER, 44);
    previous_chord = p.chord;
    previous_pad = p.pad;
    previous_bass = p.bass;
    previous_lead = p.lead;
  }
  // The last notes ring out; everything is released before the show ends.
  for (int ch = 0; ch < MODULE_CHANNELS; ch++) s.off((bars - 2) * TIMELINE_ROWS_PER_BAR + 8, ch);

  for (const TimelineCue& cue : timeline_cues()) {
    XmCell& c = s.at(timeline_cue_row(cue), MODULE_SYNC_CHANNEL);
    c.effect = XM_EFFECT_SYNC;
    c.param = cue.code;
  }

  for (int row = 0, p = 0; row < s.rows; row += MODULE_PATTERN_ROWS, p++) {
    XmPattern pat;
    pat.rows = std::min(MODULE_PATTERN_ROWS, s.rows - row);
    pat.cells.assign(s.cells.begin() + static_cast<long>(row) * MODULE_CHANNELS,
                     s.cells.begin() + static_cast<long>(row + pat.rows) * MODULE_CHANNELS);
    m.patterns.push_back(std::move(pat));
    m.orders.push_back(static_cast<uint8_t>(p));
  }
  return m;
}
