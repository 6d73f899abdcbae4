// The module's instruments, synthesised: drums from noise and pitched sweeps,
// a filtered bass, two detuned pads (one for each side of the stereo field),
// a bright lead, a plucked arpeggio voice, bells, a shaker and a noise riser. All samples are 16-bit at 44.1 kHz, tuned through their
// relative note and finetune so that a note plays at its true pitch.
#pragma once
#include <vector>

#include "tools/writers/xm_writer.h"

enum SynthInstrument {
  INSTR_KICK = 1,
  INSTR_SNARE,
  INSTR_CLAP,
  INSTR_HAT,
  INSTR_OPEN_HAT,
  INSTR_CRASH,
  INSTR_BASS,
  INSTR_PAD,
  INSTR_LEAD,
  INSTR_PLUCK,
  INSTR_BELL,
  INSTR_RISER,
  INSTR_TOM,
  INSTR_PAD_WIDE,  // the pad's twin, detuned the other way, for the other side
  INSTR_SHAKER,
  INSTR_COUNT = INSTR_SHAKER
};

// Instruments 1..INSTR_COUNT in order (index = number - 1).
std::vector<XmInstrument> synth_instruments();
