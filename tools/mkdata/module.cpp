#include "tools/mkdata/module.h"

#include <array>
#include <cstring>

#include "tools/mkdata/synth.h"
#include "tools/mkdata/timeline.h"

namespace {

enum Channel { CH_KICK, CH_SNARE, CH_HAT, CH_BASS, CH_PAD0, CH_PAD1, CH_PAD2, CH_LEAD, CH_ARP, CH_BELL, CH_FX };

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
enum Arp { AR_NONE, AR_EIGHTS, AR_SIXTEENTHS, AR_ECHO };

struct BarPlan {
  int chord = AM;
  int drums = DR_NONE;
  int bass = BS_NONE;
  bool pad = false;
  int lead = LD_NONE;
  int lead_bar = 0;
  int arp = AR_NONE;
  bool bell = false;     // slow bell line on chord tones
  bool crash = false;    // crash at the bar's start
  bool riser = false;    // a two-bar noise riser starts here
  bool fill = false;     // snare fill in the last beat
  bool clap = false;     // clap instead of snare
  int level = 64;        // overall level of the bar's drums, 0..64
};

int chord_of(const std::array<int, 4>& p, int local_bar, int bars_per_chord) {
  return p[static_cast<size_t>((local_bar / bars_per_chord) % 4)];
}

// What plays in each bar: the arrangement follows the part on screen.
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
      if (b < 3) {
        p.chord = AM;
        p.pad = true;
        p.bell = b >= 1;
      } else if (b < 12) {
        p.chord = chord_of(P_CALM, b - 3, 2);
        p.pad = true;
        p.bell = true;
        p.bass = b >= 7 ? BS_LONG : BS_NONE;
        p.drums = b >= 9 ? DR_HATS : DR_NONE;
        p.level = 36;
        p.riser = b == 10;
      } else if (b < 20) {
        p.chord = chord_of(P_MAIN, b - 12, 1);
        p.pad = true;
        p.drums = DR_HALF;
        p.bass = BS_EIGHTS;
        p.arp = AR_SIXTEENTHS;
        p.crash = b == 12;
        p.fill = b == 19;
        p.level = 52;
      } else {
        p.chord = b < 22 ? AM : (b == 22 ? F : G);
        p.pad = true;
        p.bass = BS_LONG;
        p.bell = true;
        p.crash = b == 20;
        p.riser = b == 22;
      }
      break;
    case 1:  // credits: the beat and the main theme
      p.chord = chord_of(P_MAIN, b, 1);
      p.drums = DR_FLOOR;
      p.clap = true;
      p.bass = BS_EIGHTS;
      p.pad = true;
      p.lead = LD_A;
      p.lead_bar = b;
      p.crash = b == 0 || b == 4;
      p.fill = last;
      break;
    case 2:  // water: a breakdown of plucks and bells
      p.chord = chord_of(P_WATER, b, 2);
      p.pad = true;
      p.bass = BS_LONG;
      p.arp = AR_SIXTEENTHS;
      p.bell = b >= 2;
      p.drums = b >= 1 && b < 8 ? DR_HATS : DR_NONE;
      p.level = 40;
      p.riser = b == 7;
      break;
    case 3:  // realtime raytracing: broken beat, second theme
      p.chord = chord_of(P_DRIVE, b, 1);
      p.drums = DR_BROKEN;
      p.bass = BS_SYNC;
      p.pad = true;
      p.lead = b >= 2 ? LD_B : LD_NONE;
      p.lead_bar = b - 2;
      p.crash = b == 0 || b == 6;
      p.fill = last;
      break;
    case 4:  // displacement: driving, the cues change the mode
      p.chord = chord_of(P_DRIVE, b, 1);
      p.drums = b < 12 ? DR_DRIVE : DR_NONE;
      p.bass = b < 12 ? BS_OCTAVES : BS_LONG;
      p.pad = true;
      p.arp = b >= 4 ? AR_EIGHTS : AR_NONE;
      p.lead = b >= 4 && b < 12 ? LD_B : LD_NONE;
      p.lead_bar = b - 4;
      p.crash = b == 0 || b == 4 || b == 8;
      p.fill = b == 3 || b == 7 || b == 11;
      p.riser = b == 11;
      break;
    case 5:  // bubbles: calm, half time
      p.chord = chord_of(P_CALM, b, 2);
      p.drums = b < 6 ? DR_HALF : DR_NONE;  // the finale cue comes at bar 6
      p.level = 44;
      p.bass = BS_LONG;
      p.pad = true;
      p.bell = true;
      p.arp = b < 6 ? AR_EIGHTS : AR_NONE;
      p.crash = b == 6;
      p.riser = b == 7;
      break;
    case 6:  // tunnel: the peak; breakdown while the particles gather, drop at the burst
      p.chord = chord_of(P_MAIN, b, 1);
      p.pad = true;
      if (b < 8) {
        p.drums = DR_DRIVE;
        p.bass = BS_EIGHTS;
        p.lead = LD_A;
        p.lead_bar = b;
        p.arp = b >= 4 ? AR_SIXTEENTHS : AR_NONE;
        p.crash = b == 0 || b == 4;
        p.fill = b == 3 || b == 7;
      } else if (b < 12) {
        p.bell = true;
        p.bass = BS_LONG;
        p.drums = b >= 10 ? DR_HATS : DR_NONE;
        p.level = 44;
        p.riser = b == 10;
      } else if (b < 14) {
        p.drums = DR_DRIVE;
        p.bass = BS_OCTAVES;
        p.lead = LD_A;
        p.lead_bar = b - 12 + 6;
        p.arp = AR_SIXTEENTHS;
        p.crash = b == 12;
      } else {
        p.bass = BS_LONG;
        p.bell = true;
        p.drums = b == 14 ? DR_HATS : DR_NONE;
        p.level = 36;
      }
      break;
    case 7:  // fractal zoom: spiralling arpeggios
      p.chord = chord_of(P_SPIRAL, b, 1);
      p.pad = true;
      p.arp = AR_ECHO;
      p.drums = b < 8 ? DR_FLOOR : DR_NONE;
      p.bass = b < 8 ? BS_EIGHTS : BS_LONG;
      p.crash = b == 0 || b == 4;
      p.fill = b == 7;
      break;
    case 8:  // env objects: broken beat, second theme, crashes at the bursts
      p.chord = chord_of(P_DRIVE, b, 1);
      p.drums = DR_BROKEN;
      p.clap = true;
      p.bass = BS_SYNC;
      p.pad = true;
      p.lead = b >= 4 ? LD_B : LD_NONE;
      p.lead_bar = b - 4;
      p.arp = b >= 8 ? AR_EIGHTS : AR_NONE;
      p.crash = b == 0 || b == 6 || b == 11;
      p.fill = b == 5 || b == 10;
      break;
    case 9:  // picture: still
      p.chord = chord_of(P_CALM, b, 2);
      p.pad = true;
      p.bell = true;
      p.bass = BS_LONG;
      p.riser = b == 4;
      break;
    case 10:  // second raytracing: a long build
      p.chord = chord_of(P_MAIN, b, 1);
      p.pad = b >= 4;
      p.bass = BS_EIGHTS;
      p.drums = b < 4 ? DR_HATS : (b < 8 ? DR_FLOOR : DR_DRIVE);
      p.clap = b >= 8;
      p.level = b < 4 ? 40 : 64;
      p.arp = b >= 8 ? AR_SIXTEENTHS : AR_NONE;
      p.lead = b >= 12 ? LD_A : LD_NONE;
      p.lead_bar = b - 12;
      p.crash = b == 4 || b == 8 || b == 12 || b == 16;
      p.fill = b == 7 || b == 11 || b == 15 || last;
      break;
    case 11:  // spline worm: groove
      p.chord = chord_of(P_DRIVE, b, 1);
      p.drums = DR_BROKEN;
      p.clap = true;
      p.bass = BS_OCTAVES;
      p.pad = true;
      p.lead = b >= 2 && b < 10 ? LD_B : LD_NONE;
      p.lead_bar = b - 2;
      p.arp = b >= 6 ? AR_EIGHTS : AR_NONE;
      p.crash = b == 0 || b == 6;
      p.fill = b == 5 || b == 10;
      p.riser = b == 10;
      break;
    case 12:  // end: the theme on bells, a last chord
      p.chord = b < 4 ? chord_of(P_END, b, 1) : AM;
      p.pad = b < 5;
      p.bell = b < 5;
      p.bass = b < 5 ? BS_LONG : BS_NONE;
      p.drums = b < 3 ? DR_HALF : DR_NONE;
      p.level = 40;
      p.crash = b == 0 || b == 4;
      break;
  }
  return p;
}

// Stereo placement (effect 8xx on every note, since a note with an instrument
// resets the panning): the pad voices spread left to right, plucks left,
// bells and hats right; 0 keeps the sample's centre.
const uint8_t channel_pan[MODULE_CHANNELS] = {0, 0, 0x98, 0, 0x50, 0x80, 0xB0, 0, 0x60, 0xA8, 0, 0};

struct Song {
  int rows;
  std::vector<XmCell> cells;
  XmCell& at(int row, int ch) { return cells[static_cast<size_t>(row) * MODULE_CHANNELS + ch]; }
  void note(int row, int ch, int midi, int instrument, int volume) {
    if (row < 0 || row >= rows) return;
    XmCell& c = at(row, ch);
    c.note = static_cast<uint8_t>(midi - 11);  // XM note 49 is C-4 (MIDI 60)
    c.instrument = static_cast<uint8_t>(instrument);
    c.volume = static_cast<uint8_t>(0x10 + (volume > 64 ? 64 : volume));
    if (channel_pan[ch] && c.effect == 0) {
      c.effect = 0x08;
      c.param = channel_pan[ch];
    }
  }
  void off(int row, int ch) {
    if (row < 0 || row >= rows) return;
    if (at(row, ch).note == 0) at(row, ch).note = XM_NOTE_OFF;
  }
};

void write_drums(Song* s, int row0, const BarPlan& p) {
  int lv = p.level;
  auto v = [&](int x) { return x * lv / 64; };
  int snare = p.clap ? INSTR_CLAP : INSTR_SNARE;
  switch (p.drums) {
    case DR_HALF:
      s->note(row0 + 0, CH_KICK, 60, INSTR_KICK, v(56));
      s->note(row0 + 10, CH_KICK, 60, INSTR_KICK, v(44));
      s->note(row0 + 8, CH_SNARE, 60, snare, v(44));
      for (int r = 2; r < 16; r += 4) s->note(row0 + r, CH_HAT, 60, INSTR_HAT, v(22));
      break;
    case DR_FLOOR:
    case DR_DRIVE:
      for (int r = 0; r < 16; r += 4) s->note(row0 + r, CH_KICK, 60, INSTR_KICK, v(60));
      s->note(row0 + 4, CH_SNARE, 60, snare, v(46));
      s->note(row0 + 12, CH_SNARE, 60, snare, v(46));
      for (int r = 0; r < 16; r++) {
        bool off = r % 4 == 2;
        if (off)
          s->note(row0 + r, CH_HAT, 60, r == 14 ? INSTR_OPEN_HAT : INSTR_HAT, v(40));
        else if (p.drums == DR_DRIVE)
          s->note(row0 + r, CH_HAT, 60, INSTR_HAT, v(r % 2 ? 16 : 24));
      }
      break;
    case DR_BROKEN:
      for (int r : {0, 6, 10}) s->note(row0 + r, CH_KICK, 60, INSTR_KICK, v(r ? 50 : 60));
      s->note(row0 + 4, CH_SNARE, 60, snare, v(48));
      s->note(row0 + 12, CH_SNARE, 60, snare, v(48));
      s->note(row0 + 15, CH_SNARE, 60, INSTR_SNARE, v(16));
      for (int r = 0; r < 16; r++) s->note(row0 + r, CH_HAT, 60, r == 6 ? INSTR_OPEN_HAT : INSTR_HAT, v(r % 2 ? 16 : 30));
      break;
    case DR_HATS:
      for (int r = 0; r < 16; r++) s->note(row0 + r, CH_HAT, 60, INSTR_HAT, v(r % 4 == 2 ? 38 : (r % 2 ? 14 : 20)));
      break;
    default:
      break;
  }
  if (p.fill)
    for (int r = 12; r < 16; r++) s->note(row0 + r, CH_SNARE, 60, INSTR_SNARE, v(24 + (r - 12) * 8));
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
  for (int bar = 0; bar < bars; bar++) {
    BarPlan p = plan_bar(bar);
    int row0 = bar * TIMELINE_ROWS_PER_BAR;
    bool changes = p.chord != previous_chord || !previous_pad || previous_bass != p.bass;
    write_drums(&s, row0, p);
    write_bass(&s, row0, p, changes || bar % 2 == 0);
    if (p.bass == BS_NONE && previous_bass != BS_NONE) s.off(row0, CH_BASS);
    // Pads: a new chord retriggers the three voices; silence ends them.
    if (p.pad && (p.chord != previous_chord || !previous_pad))
      for (int k = 0; k < 3; k++) s.note(row0, CH_PAD0 + k, chords[p.chord].pad[k], INSTR_PAD, 24);
    if (!p.pad && previous_pad)
      for (int k = 0; k < 3; k++) s.off(row0, CH_PAD0 + k);
    const Chord& ch = chords[p.chord];
    int tones[6] = {ch.pad[0] + 12, ch.pad[1] + 12, ch.pad[2] + 12, ch.pad[0] + 24, ch.pad[2] + 12, ch.pad[1] + 12};
    switch (p.arp) {
      case AR_EIGHTS:
        for (int r = 0; r < 16; r += 2) s.note(row0 + r, CH_ARP, tones[(r / 2) % 6], INSTR_PLUCK, 26);
        break;
      case AR_SIXTEENTHS:
        for (int r = 0; r < 16; r++) s.note(row0 + r, CH_ARP, tones[r % 6], INSTR_PLUCK, r % 4 ? 20 : 28);
        break;
      case AR_ECHO:
        for (int r = 0; r < 16; r++) {
          s.note(row0 + r, CH_ARP, tones[(r * 5) % 6], INSTR_PLUCK, r % 4 ? 22 : 30);
          // the echo, three rows late and quieter, on the bell channel
          s.note(row0 + r + 3, CH_BELL, tones[(r * 5) % 6] + 12, INSTR_PLUCK, 10);
        }
        break;
      default:
        break;
    }
    if (p.bell) {
      s.note(row0, CH_BELL, ch.pad[2] + 12, INSTR_BELL, 30);
      s.note(row0 + 8, CH_BELL, (bar % 2 ? ch.pad[0] : ch.pad[1]) + 12, INSTR_BELL, 24);
    }
    if (p.lead == LD_A || p.lead == LD_B) {
      const auto& theme = p.lead == LD_A ? THEME_A : THEME_B;
      const auto& notes = theme[static_cast<size_t>(((p.lead_bar % static_cast<int>(theme.size())) + static_cast<int>(theme.size())) % static_cast<int>(theme.size()))];
      for (const Note& n : notes) {
        s.note(row0 + n.row, CH_LEAD, n.midi, INSTR_LEAD, 38);
        // A quiet echo a dotted eighth later on the sync channel, whose
        // note column is otherwise free (its effect column holds the codes).
        s.note(row0 + n.row + 3, MODULE_SYNC_CHANNEL, n.midi, INSTR_LEAD, 12);
        if (n.length <= 2) s.off(row0 + n.row + n.length + 3, MODULE_SYNC_CHANNEL);
        if (n.length >= 4) {  // a touch of vibrato on the long notes
          XmCell& c = s.at(row0 + n.row + 2, CH_LEAD);
          c.effect = 0x04;
          c.param = 0x23;
        }
        if (n.length <= 2) s.off(row0 + n.row + n.length, CH_LEAD);
      }
    } else if (bar > 0 && plan_bar(bar - 1).lead != LD_NONE) {
      s.off(row0, CH_LEAD);
      s.off(row0 + 3, MODULE_SYNC_CHANNEL);
    }
    if (p.crash) s.note(row0, CH_FX, 60, INSTR_CRASH, 36);
    if (p.riser) s.note(row0, CH_FX, 60, INSTR_RISER, 30);
    previous_chord = p.chord;
    previous_pad = p.pad;
    previous_bass = p.bass;
  }
  // The last notes ring out; everything is released two bars before the end.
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
