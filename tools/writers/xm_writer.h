// Writes FastTracker II ".xm" modules (version 0x0104): header, order list,
// packed patterns, instruments with envelopes and 8- or 16-bit delta-coded
// samples. Sync codes are effect W: effect type 0x20, parameter = code.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

constexpr uint8_t XM_EFFECT_SYNC = 0x20;  // 'W'
constexpr uint8_t XM_NOTE_OFF = 97;

struct XmCell {
  uint8_t note = 0;        // 0 none, 1..96 C-0.., 97 key off
  uint8_t instrument = 0;  // 0 none, 1..128
  uint8_t volume = 0;      // volume column byte, 0 none
  uint8_t effect = 0;      // effect type
  uint8_t param = 0;       // effect parameter
};

struct XmPattern {
  int rows = 64;
  std::vector<XmCell> cells;  // rows * channels, row-major
};

struct XmEnvelope {
  std::vector<std::pair<uint16_t, uint16_t>> points;  // (tick, value 0..64), at most 12
  uint8_t sustain = 0, loop_start = 0, loop_end = 0;
  bool on = false, sustain_on = false, loop_on = false;
};

struct XmSample {
  std::string name;
  std::vector<int16_t> data;  // written as 16-bit when sixteen_bit, else 8-bit (>> 8)
  bool sixteen_bit = true;
  uint32_t loop_start = 0, loop_length = 0;  // in samples
  uint8_t loop_type = 0;                     // 0 none, 1 forward, 2 ping-pong
  uint8_t volume = 64;
  int8_t finetune = 0;
  uint8_t panning = 128;
  int8_t relative_note = 0;
};

struct XmInstrument {
  std::string name;
  std::vector<XmSample> samples;  // 0 or more
  uint8_t note_sample[96] = {};   // sample number per note
  XmEnvelope volume_envelope, panning_envelope;
  uint16_t fadeout = 0;
};

struct XmModule {
  std::string name;
  std::string tracker = "velmora-mkdata";
  int channels = 8;               // even, 2..32
  uint16_t restart = 0;
  bool linear_frequencies = true;
  uint16_t tempo = 6;             // ticks per row
  uint16_t bpm = 125;
  std::vector<uint8_t> orders;
  std::vector<XmPattern> patterns;
  std::vector<XmInstrument> instruments;
};

std::vector<uint8_t> xm_encode(const XmModule& module);
bool xm_write_file(const XmModule& module, const std::string& path);
