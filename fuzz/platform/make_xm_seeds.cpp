// make_xm_seeds DIR: writes the XM reader's fuzz seeds into DIR: small
// modules with sync codes, empty and full cells, 8- and 16-bit samples,
// envelopes, empty instruments and patterns of 1 and 256 rows.
#include <cmath>
#include <cstdio>
#include <string>

#include "tools/writers/xm_writer.h"

namespace {

// Every pattern gets the same number of rows and default cells. Cells lie row by row, at row *
// channels + channel: with 4 channels, index 5 is row 1, channel 1.
XmModule base(int channels, int rows, std::vector<uint8_t> orders, int patterns) {
  XmModule m;
  m.name = "seed";
  m.channels = channels;
  m.orders = std::move(orders);
  for (int p = 0; p < patterns; p++) {
    XmPattern pat;
    pat.rows = rows;
    pat.cells.resize(size_t(rows) * size_t(channels));
    m.patterns.push_back(pat);
  }
  return m;
}

// Needs a length above 4 for a usable loop: 24 gives a loop of 20 from position 2, while a length
// below 4 would wrap to a huge unsigned value.
XmInstrument instrument(bool sixteen_bit, int length) {
  XmInstrument in;
  in.name = sixteen_bit ? "wide" : "narrow";
  in.volume_envelope.points = {{0, 64}, {8, 40}, {32, 0}};
  in.volume_envelope.on = true;
  in.volume_envelope.sustain_on = true;
  in.volume_envelope.sustain = 1;
  in.panning_envelope.points = {{0, 32}, {16, 48}};
  in.panning_envelope.on = true;
  in.panning_envelope.loop_on = true;
  in.panning_envelope.loop_end = 1;
  in.fadeout = 256;
  XmSample s;
  s.sixteen_bit = sixteen_bit;
  // Values are held as int16_t for the narrow sample too; the peak of 20000 stays within that
  // type.
  for (int i = 0; i < length; i++) s.data.push_back(int16_t(20000 * std::sin(i * 0.3)));
  s.loop_type = 2;
  s.loop_start = 2;
  s.loop_length = uint32_t(length - 4);
  in.samples.push_back(s);
  return in;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_xm_seeds DIR\n");
    return 2;
  }
  std::string dir = argv[1];

  XmModule codes = base(4, 8, {0, 1, 0}, 2);
  codes.patterns[0].cells[0] = {49, 0, 0, XM_EFFECT_SYNC, 0x01};
  codes.patterns[0].cells[3] = {0, 0, 0, XM_EFFECT_SYNC, 0x00};
  codes.patterns[1].cells[5] = {50, 1, 0x40, XM_EFFECT_SYNC, 0x31};  // a full cell
  // Row 1, channel 2: an effect other than the sync one, right after a sync cell.
  codes.patterns[1].cells[6] = {0, 0, 0, 0x0B, 0x00};
  XmModule no_instruments = base(2, 1, {0}, 1);
  no_instruments.patterns[0].cells[1] = {0, 0, 0, XM_EFFECT_SYNC, 0xC4};
  XmModule samples = base(2, 4, {0}, 1);
  samples.patterns[0].cells[0] = {49, 1, 0, 0, 0};
  samples.patterns[0].cells[2] = {61, 2, 0, XM_EFFECT_SYNC, 0x10};
  // The last instrument is left at its defaults, with no sample added, beside a wide and a narrow
  // one.
  samples.instruments = {instrument(true, 24), instrument(false, 16), XmInstrument{}};
  samples.instruments[0].note_sample[0] = 0;
  XmModule long_pattern = base(8, 256, {0, 0}, 1);
  // Visits 16 rows, 0 to 255, moving one channel right each time and wrapping after eight. Row 17
  // uses cell 17 * 8 + 1 = 137; row 255 uses cell 2047, the last of the 2048. The code equals the
  // row number, so it just fits a byte.
  for (int r = 0; r < 256; r += 17) long_pattern.patterns[0].cells[size_t(r * 8 + r % 8)] = {0, 0, 0, XM_EFFECT_SYNC, uint8_t(r)};

  struct Seed {
    const char* name;
    const XmModule* module;
  } seeds[] = {{"codes.xm", &codes}, {"no_instruments.xm", &no_instruments},
               {"samples.xm", &samples}, {"long_pattern.xm", &long_pattern}};
  for (const Seed& s : seeds) {
    if (!xm_write_file(*s.module, dir + "/" + s.name)) {
      std::fprintf(stderr, "make_xm_seeds: cannot write %s/%s\n", dir.c_str(), s.name);
      return 1;
    }
  }
  return 0;
}
