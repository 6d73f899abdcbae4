// FastTracker II module writer (version 0x0104, little-endian throughout).
#include "tools/writers/xm_writer.h"

#include <cstdio>

#include "tools/writers/atomic_file.h"

namespace {

// 4 bytes for the size itself, eight 16-bit fields and the 256-byte order table: 4 + 16 + 256 =
// 276.
constexpr int XM_HEADER_SIZE = 276;        // counted from the size field at offset 60
constexpr int XM_PATTERN_HEADER_SIZE = 9;
constexpr int XM_INSTRUMENT_HEADER_SIZE = 263;  // with samples: 243 bytes of fields + reserved
constexpr int XM_EMPTY_INSTRUMENT_HEADER_SIZE = 29;
// Three 32-bit values, six single bytes and a 22-byte name: 12 + 6 + 22 = 40.
constexpr int XM_SAMPLE_HEADER_SIZE = 40;

struct XmOut {
  std::vector<uint8_t> bytes;
  void u8(uint32_t v) { bytes.push_back(uint8_t(v)); }
  void u16(uint32_t v) { u8(v & 0xFF); u8(v >> 8); }
  void u32(uint32_t v) { u16(v & 0xFFFF); u16(v >> 16); }
  void zeros(size_t n) { bytes.insert(bytes.end(), n, 0); }
  // Fixed-width text field, cut to fit, padded with zeros.
  void text(const std::string& s, size_t width) {
    size_t n = s.size() < width ? s.size() : width;
    bytes.insert(bytes.end(), s.begin(), s.begin() + n);
    zeros(width - n);
  }
  // Fills in a field whose value is known only later; both bytes must already have been written as
  // a placeholder.
  void put_u16_at(size_t at, uint32_t v) {
    bytes[at] = uint8_t(v);
    bytes[at + 1] = uint8_t(v >> 8);
  }
};

// The only range check: the functions below narrow values to bytes and 16-bit fields without
// looking, so whatever they rely on has to be refused here.
bool module_valid(const XmModule& m) {
  if (m.channels < 2 || m.channels > 32 || (m.channels & 1)) return false;
  if (m.orders.empty() || m.orders.size() > 256) return false;
  if (m.patterns.empty() || m.patterns.size() > 256) return false;
  if (m.instruments.size() > 128) return false;
  if (m.restart >= m.orders.size()) return false;
  if (m.tempo < 1 || m.tempo > 31 || m.bpm < 32 || m.bpm > 255) return false;
  for (uint8_t o : m.orders)
    if (o >= m.patterns.size()) return false;
  for (const XmPattern& p : m.patterns) {
    if (p.rows < 1 || p.rows > 256) return false;
    // The file stores no cell count, so a reader derives it from rows and channels: 64 rows of 8
    // channels must be 512 cells.
    if (p.cells.size() != size_t(p.rows) * size_t(m.channels)) return false;
    for (const XmCell& c : p.cells)
      if (c.note > XM_NOTE_OFF || c.instrument > 128) return false;
  }
  for (const XmInstrument& in : m.instruments) {
    if (in.samples.size() > 16) return false;
    // The note table is checked only if there are samples; put_instrument does not write it
    // otherwise.
    for (uint8_t s : in.note_sample)
      if (!in.samples.empty() && s >= in.samples.size()) return false;
    for (const XmEnvelope* e : {&in.volume_envelope, &in.panning_envelope}) {
      if (e->points.size() > 12) return false;
      size_t n = e->points.size();
      // Checked even when the envelope or its loop is switched off, because the positions are
      // written regardless. An envelope without points has nothing to index and passes.
      if (n && (e->sustain >= n || e->loop_start >= n || e->loop_end >= n)) return false;
    }
    for (const XmSample& s : in.samples) {
      if (s.loop_type > 2) return false;
      // Added in 64 bits, as two large 32-bit values could wrap round and appear to lie inside the
      // sample.
      uint64_t end = uint64_t(s.loop_start) + s.loop_length;
      if (s.loop_type && (s.loop_length == 0 || end > s.data.size())) return false;
      // The file gives lengths in bytes, so a 16-bit sample may have half as many values:
      // 0x7FFFFFFF * 2 = 0xFFFFFFFE still fits.
      if (s.data.size() > (s.sixteen_bit ? 0x7FFFFFFFu : 0xFFFFFFFFu)) return false;
    }
  }
  return true;
}

// One cell: the compressed form (a flag byte, then only the fields present)
// unless every field is present, where the plain five bytes are shorter.
void put_cell(XmOut& out, const XmCell& c) {
  // The top bit tells a reader that this is a flag byte and not a note. An empty cell is just
  // 0x80; one with a note and an instrument is 0x83 and two more bytes.
  uint8_t flags = 0x80;
  if (c.note) flags |= 0x01;
  if (c.instrument) flags |= 0x02;
  if (c.volume) flags |= 0x04;
  if (c.effect) flags |= 0x08;
  if (c.param) flags |= 0x10;
  if (flags == 0x9F) {
    out.u8(c.note); out.u8(c.instrument); out.u8(c.volume); out.u8(c.effect); out.u8(c.param);
    return;
  }
  out.u8(flags);
  if (c.note) out.u8(c.note);
  if (c.instrument) out.u8(c.instrument);
  if (c.volume) out.u8(c.volume);
  if (c.effect) out.u8(c.effect);
  if (c.param) out.u8(c.param);
}

// The table always has room for 12 points, 48 bytes; the number in use is stored separately by
// put_instrument.
void put_envelope_points(XmOut& out, const XmEnvelope& e) {
  for (size_t i = 0; i < 12; i++) {
    if (i < e.points.size()) {
      out.u16(e.points[i].first);
      out.u16(e.points[i].second);
    } else {
      out.u32(0);
    }
  }
}

uint8_t envelope_type(const XmEnvelope& e) {
  return uint8_t((e.on ? 1 : 0) | (e.sustain_on ? 2 : 0) | (e.loop_on ? 4 : 0));
}

void put_instrument(XmOut& out, const XmInstrument& in) {
  bool has_samples = !in.samples.empty();
  out.u32(has_samples ? XM_INSTRUMENT_HEADER_SIZE : XM_EMPTY_INSTRUMENT_HEADER_SIZE);
  out.text(in.name, 22);
  out.u8(0);  // instrument type
  out.u16(uint32_t(in.samples.size()));
  // An instrument without samples ends here, after 4 + 22 + 1 + 2 = 29 bytes, the size announced
  // above.
  if (!has_samples) return;
  out.u32(XM_SAMPLE_HEADER_SIZE);
  for (uint8_t s : in.note_sample) out.u8(s);
  put_envelope_points(out, in.volume_envelope);
  put_envelope_points(out, in.panning_envelope);
  const XmEnvelope& v = in.volume_envelope;
  const XmEnvelope& p = in.panning_envelope;
  out.u8(uint32_t(v.points.size()));
  out.u8(uint32_t(p.points.size()));
  out.u8(v.sustain); out.u8(v.loop_start); out.u8(v.loop_end);
  out.u8(p.sustain); out.u8(p.loop_start); out.u8(p.loop_end);
  out.u8(envelope_type(v));
  out.u8(envelope_type(p));
  out.zeros(4);  // vibrato type, sweep, depth, rate
  out.u16(in.fadeout);
  // With the format's 96 note entries, 241 bytes have been written since the size field began, so
  // 22 zeros complete the announced 263.
  out.zeros(XM_INSTRUMENT_HEADER_SIZE - 241);  // reserved

  for (const XmSample& s : in.samples) {
    uint32_t width = s.sixteen_bit ? 2 : 1;
    out.u32(uint32_t(s.data.size()) * width);
    // Loop positions count values in memory but bytes in the file: a 16-bit loop starting at 1000
    // is stored as 2000. Without a loop both fields are 0, whatever the sample holds.
    out.u32(s.loop_type ? s.loop_start * width : 0);
    out.u32(s.loop_type ? s.loop_length * width : 0);
    out.u8(s.volume > 64 ? 64 : s.volume);
    out.u8(uint8_t(s.finetune));
    out.u8(uint32_t(s.loop_type) | (s.sixteen_bit ? 0x10 : 0));
    out.u8(s.panning);
    out.u8(uint8_t(s.relative_note));
    out.u8(0);  // reserved
    out.text(s.name, 22);
  }
  // Sample data follows all the headers, each stored as differences.
  for (const XmSample& s : in.samples) {
    // Starts again at 0 for each sample, as a decoder's running sum does.
    int16_t previous = 0;
    for (int16_t value : s.data) {
      if (s.sixteen_bit) {
        // The difference may exceed 16 bits and is meant to wrap: from -30000 to 30000 it is
        // 60000, stored as 0xEA60, and adding that modulo 65536 gives 30000 again.
        out.u16(uint16_t(value - previous));
        previous = value;
      } else {
        // An 8-bit sample keeps the high byte, 0x1234 becoming 0x12. Differences are taken between
        // the narrowed values, so the dropped bits do not add up to an error.
        int8_t narrow = int8_t(value >> 8);
        out.u8(uint8_t(narrow - previous));
        previous = narrow;
      }
    }
  }
}

}  // namespace

std::vector<uint8_t> xm_encode(const XmModule& m) {
  // An empty vector stands for a refused module; xm_write_file depends on this to leave the target
  // untouched.
  if (!module_valid(m)) return {};
  XmOut out;
  out.text("Extended Module: ", 17);
  out.text(m.name, 20);
  out.u8(0x1A);
  out.text(m.tracker, 20);
  out.u16(0x0104);
  out.u32(XM_HEADER_SIZE);
  out.u16(uint32_t(m.orders.size()));
  out.u16(m.restart);
  out.u16(uint32_t(m.channels));
  out.u16(uint32_t(m.patterns.size()));
  out.u16(uint32_t(m.instruments.size()));
  out.u16(m.linear_frequencies ? 1 : 0);
  out.u16(m.tempo);
  out.u16(m.bpm);
  // The table has a fixed length; unused places are 0, and the order count written earlier tells
  // where the song ends.
  for (size_t i = 0; i < 256; i++) out.u8(i < m.orders.size() ? m.orders[i] : 0);

  for (const XmPattern& p : m.patterns) {
    out.u32(XM_PATTERN_HEADER_SIZE);
    out.u8(0);  // packing type
    out.u16(uint32_t(p.rows));
    size_t size_at = out.bytes.size();
    // Placeholder for the packed size, which is known only once the cells are written. The 2
    // subtracted below is this field itself: 64 rows of 4 empty channels give 256.
    out.u16(0);
    for (const XmCell& c : p.cells) put_cell(out, c);
    // At most 256 rows x 32 channels x 5 bytes: always fits the 16-bit field.
    out.put_u16_at(size_at, uint32_t(out.bytes.size() - size_at - 2));
  }
  for (const XmInstrument& in : m.instruments) put_instrument(out, in);
  return out.bytes;
}

bool xm_write_file(const XmModule& module, const std::string& path) {
  std::vector<uint8_t> bytes = xm_encode(module);
  if (bytes.empty()) return false;
  return atomic_write(path, bytes.data(), bytes.size(), nullptr);
}
