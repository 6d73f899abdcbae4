// The XM writer and our XM reader: literal byte fixtures, round trips, the
// reader against libopenmpt's own view of the patterns, damaged modules.
#include <gtest/gtest.h>
#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>

#include "platform/xm_reader.h"
#include "tests/platform/music/music_fixtures.h"

namespace {

// Checks the XM writer and the XM reader against hand-made bytes, against each other and against
// libopenmpt as an independent judge. Modules are built as an XmModule, turned into bytes by
// xm_encode and read back through the read helper into an XmSyncTable, whose codes codes_at looks
// up by order and row. Damage tests take a good byte vector, overwrite or cut parts of it, and
// expect a refusal that names the cause. The assertion here keeps the two sync effect constants
// equal, without which writer and reader would disagree on which cells carry codes.
static_assert(XM_SYNC_EFFECT == XM_EFFECT_SYNC);

// Copies the codes of one row into a vector so that gtest can compare and print them. A row
// without codes has count 0 and gives an empty vector.
std::vector<uint8_t> codes_at(const XmSyncTable& t, int order, int row) {
  int n = 0;
  const uint8_t* c = xm_codes_at(t, order, row, &n);
  return std::vector<uint8_t>(c, c + n);
}

// size lets a test present just the first bytes of a vector, as if the file had been cut there;
// SIZE_MAX stands for the whole vector. The error text is copied out of a local buffer.
XmReadResult read(const std::vector<uint8_t>& bytes, XmSyncTable* t, std::string* error = nullptr,
                  size_t size = SIZE_MAX) {
  char text[160] = "";
  XmReadResult r = xm_read(bytes.data(), size == SIZE_MAX ? bytes.size() : size, t, text, sizeof text);
  if (error) *error = text;
  return r;
}

// Owns one libopenmpt module for the length of a scope. mod is null when libopenmpt refuses the
// bytes, so tests check it before use. Do not copy a Decoder: both copies would destroy the same
// module.
struct Decoder {
  openmpt_module* mod = nullptr;
  explicit Decoder(const std::vector<uint8_t>& bytes) {
    mod = openmpt_module_create_from_memory2(bytes.data(), bytes.size(), openmpt_log_func_silent,
                                             nullptr, openmpt_error_func_ignore, nullptr, nullptr,
                                             nullptr, nullptr);
  }
  ~Decoder() { openmpt_module_destroy(mod); }
};

// Overwrites two existing bytes, low byte first, and drops everything above 16 bits: 0x0103 is
// stored as 03 01. The vector must already reach at + 1.
void put_u16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
// Low half first, which makes the four bytes little-endian: 0xFFFFFFF0 is stored as F0 FF FF FF.
void put_u32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  put_u16(b, at, v & 0xFFFF);
  put_u16(b, at + 2, v >> 16);
}
// Appends a fixed-width field padded with zeros. The text must not be longer than width, since
// width - n is unsigned and would wrap to a huge count.
void put_text(std::vector<uint8_t>& b, const char* s, size_t width) {
  size_t n = std::strlen(s);
  b.insert(b.end(), s, s + n);
  b.insert(b.end(), width - n, 0);
}

// A hand-written module: 2 channels, one 4-row pattern, no instruments.
// Row 0: W31 (compressed) | empty; row 1: W07 as a plain 5-byte cell | W08;
// row 2: empty | empty; row 3: arpeggio 05 | W00 with the parameter left out.
std::vector<uint8_t> literal_module() {
  std::vector<uint8_t> b;
  put_text(b, "Extended Module: ", 17);
  put_text(b, "fixture", 20);
  b.push_back(0x1A);
  put_text(b, "hand", 20);
  // These 22 bytes begin at offset 58. The header size counts from its own field at offset 60, so
  // 4 + 16 + 256 = 276 bytes lead to the first pattern at offset 336.
  const uint8_t fields[] = {
      0x04, 0x01,              // version 0x0104
      0x14, 0x01, 0x00, 0x00,  // header size 276
      0x01, 0x00,              // song length
      0x00, 0x00,              // restart
      0x02, 0x00,              // channels
      0x01, 0x00,              // patterns
      0x00, 0x00,              // instruments
      0x01, 0x00,              // linear frequencies
      0x06, 0x00,              // tempo
      0x7D, 0x00,              // BPM 125
  };
  b.insert(b.end(), std::begin(fields), std::end(fields));
  b.insert(b.end(), 256, 0);  // order table: pattern 0
  // A byte with bit 7 set starts a packed cell, and its low bits tell what follows: 0x08 an
  // effect, 0x10 a parameter. So 0x98 has both, 0x90 just a parameter, 0x88 just an effect and
  // 0x80 nothing. The rows take 4, 8, 2 and 4 bytes, 18 together.
  const uint8_t pattern[] = {
      0x09, 0x00, 0x00, 0x00,  // pattern header length
      0x00,                    // packing type
      0x04, 0x00,              // rows
      0x12, 0x00,              // packed size 18
      0x98, 0x20, 0x31,  0x80,
      0x00, 0x00, 0x00, 0x20, 0x07,  0x98, 0x20, 0x08,
      0x80,  0x80,
      0x90, 0x05,  0x88, 0x20,
  };
  b.insert(b.end(), std::begin(pattern), std::end(pattern));
  return b;
}

TEST(XmReader, ReadsTheLiteralModule) {
  std::vector<uint8_t> bytes = literal_module();
  XmSyncTable t;
  ASSERT_EQ(read(bytes, &t), XM_READ_OK);
  EXPECT_STREQ(t.name, "fixture");
  EXPECT_EQ(t.channels, 2);
  EXPECT_EQ(t.song_length, 1);
  EXPECT_EQ(t.tempo, 6);
  EXPECT_EQ(t.bpm, 125);
  EXPECT_EQ(xm_rows_at(t, 0), 4);
  EXPECT_EQ(codes_at(t, 0, 0), (std::vector<uint8_t>{0x31}));
  // One plain and one packed cell on the same row must both be decoded, in channel order.
  EXPECT_EQ(codes_at(t, 0, 1), (std::vector<uint8_t>{0x07, 0x08}));
  EXPECT_EQ(codes_at(t, 0, 2), (std::vector<uint8_t>{}));
  // Channel 0 has a parameter but no effect byte, so its 05 is an arpeggio and not a code. Channel
  // 1 has the effect without a parameter, which counts as code 0.
  EXPECT_EQ(codes_at(t, 0, 3), (std::vector<uint8_t>{0x00}));
  // Outside the song there is nothing, never an out-of-range read.
  EXPECT_EQ(codes_at(t, 0, 4), (std::vector<uint8_t>{}));
  EXPECT_EQ(codes_at(t, 1, 0), (std::vector<uint8_t>{}));
  EXPECT_EQ(codes_at(t, -1, 0), (std::vector<uint8_t>{}));
  EXPECT_EQ(xm_rows_at(t, 1), 0);

  // libopenmpt sees the same cells: W is its command 37.
  Decoder d(bytes);
  ASSERT_NE(d.mod, nullptr);
  EXPECT_EQ(openmpt_module_get_pattern_row_channel_command(d.mod, 0, 1, 0, OPENMPT_MODULE_COMMAND_EFFECT), 37);
  EXPECT_EQ(openmpt_module_get_pattern_row_channel_command(d.mod, 0, 1, 0, OPENMPT_MODULE_COMMAND_PARAMETER), 0x07);
  EXPECT_EQ(openmpt_module_get_pattern_row_channel_command(d.mod, 0, 3, 1, OPENMPT_MODULE_COMMAND_EFFECT), 37);
}

TEST(XmReader, AnEmptyPatternStoresNoData) {
  std::vector<uint8_t> bytes = literal_module();
  // Keeps the file up to the end of the 9-byte pattern header and drops all cell data.
  bytes.resize(336 + 9);
  put_u16(bytes, 336 + 7, 0);  // packed size 0: every row empty
  XmSyncTable t;
  ASSERT_EQ(read(bytes, &t), XM_READ_OK);
  // The header still promises four rows, and each must read as empty, not as missing data.
  for (int row = 0; row < 4; row++) EXPECT_TRUE(codes_at(t, 0, row).empty());
}

TEST(XmWriter, WritesTheHeaderAndCellsByteForByte) {
  XmModule m;
  m.name = "fixture";
  m.tracker = "hand";
  m.channels = 2;
  // Tempo and BPM are not set in this test, so the 6 and 125 expected below are the defaults of
  // XmModule.
  m.orders = {0};
  XmPattern p;
  p.rows = 2;
  p.cells.resize(4);
  // Note 49 is 0x31, below 0x80, which is how a reader tells a plain cell from a packed one.
  p.cells[0] = {49, 1, 0x40, 0x20, 0x31};  // every field: the plain five bytes
  // Index 3 is row 1, channel 1. Cells 1 and 2 stay empty and are written as one 0x80 each.
  p.cells[3] = {0, 0, 0, 0x20, 0};         // W00: only the effect byte
  m.patterns.push_back(p);
  std::vector<uint8_t> b = xm_encode(m);

  std::vector<uint8_t> expected;
  put_text(expected, "Extended Module: ", 17);
  put_text(expected, "fixture", 20);
  expected.push_back(0x1A);
  put_text(expected, "hand", 20);
  const uint8_t fields[] = {0x04, 0x01, 0x14, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02,
                            0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x06, 0x00, 0x7D, 0x00};
  expected.insert(expected.end(), std::begin(fields), std::end(fields));
  expected.insert(expected.end(), 256, 0);
  // Packed size 9 is 5 for the plain cell, 1 + 1 for the empty ones and 2 for 0x88 0x20.
  const uint8_t pattern[] = {0x09, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x09, 0x00,
                             0x31, 0x01, 0x40, 0x20, 0x31, 0x80, 0x80, 0x88, 0x20};
  expected.insert(expected.end(), std::begin(pattern), std::end(pattern));
  EXPECT_EQ(b, expected);
}

TEST(XmWriter, WritesInstrumentsAndDeltaCodedSamples) {
  XmModule m = module_with_codes(2, 1, 1, {0}, {}, false);
  XmInstrument in;
  in.name = "inst";
  in.fadeout = 0x1234;
  // Points are {tick, value} pairs.
  in.volume_envelope.points = {{0, 64}, {16, 0}};
  in.volume_envelope.on = true;
  in.volume_envelope.sustain_on = true;
  in.volume_envelope.sustain = 1;
  in.note_sample[10] = 1;
  XmSample wide;
  wide.data = {100, -100, 0x7FFF};
  wide.loop_type = 1;
  // Loop points are given in samples here but stored in bytes, so for 16-bit data start 1 becomes
  // 2 and length 2 becomes 4.
  wide.loop_start = 1;
  wide.loop_length = 2;
  XmSample narrow;
  narrow.sixteen_bit = false;
  // 8-bit samples are also held as 16-bit values, and the writer keeps the high byte.
  narrow.data = {0x1000, 0x0800, -0x0100};  // 8-bit values 0x10, 0x08, -1
  narrow.relative_note = -12;
  in.samples = {wide, narrow};
  m.instruments = {in, XmInstrument{}};
  std::vector<uint8_t> b = xm_encode(m);

  size_t i = 336 + 9 + 2;  // after the one-row pattern of two empty cells
  auto u16 = [&](size_t at) { return b[at] | b[at + 1] << 8; };
  auto u32 = [&](size_t at) { return uint32_t(u16(at) | u16(at + 2) << 16); };
  // One 263-byte instrument header, two 40-byte sample headers, 6 and 3 bytes of audio, then the
  // 29 bytes of the empty instrument.
  ASSERT_EQ(b.size(), i + 263 + 2 * 40 + 6 + 3 + 29);
  EXPECT_EQ(u32(i), 263u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[i + 4])), "inst");
  EXPECT_EQ(u16(i + 27), 2);     // samples
  EXPECT_EQ(u32(i + 29), 40u);   // sample header size
  EXPECT_EQ(b[i + 33 + 10], 1);  // note 10 plays sample 1
  // The volume points start at offset 129 and take 4 bytes each, so + 4 is the second one.
  EXPECT_EQ(u16(i + 129 + 4), 16);  // second volume point: tick 16, value 0
  EXPECT_EQ(b[i + 225], 2);      // volume points
  EXPECT_EQ(b[i + 227], 1);      // volume sustain point
  // Bit 0 switches the envelope on and bit 1 its sustain point: 1 + 2 = 3.
  EXPECT_EQ(b[i + 233], 3);      // volume envelope on + sustain
  EXPECT_EQ(u16(i + 239), 0x1234);
  size_t s = i + 263;
  EXPECT_EQ(u32(s), 6u);          // length in bytes
  EXPECT_EQ(u32(s + 4), 2u);      // loop start in bytes
  EXPECT_EQ(u32(s + 8), 4u);      // loop length in bytes
  // The low bits hold the loop type, 1 for forward, and 0x10 marks 16-bit data.
  EXPECT_EQ(b[s + 14], 0x11);     // forward loop, 16-bit
  EXPECT_EQ(u32(s + 40), 3u);
  EXPECT_EQ(b[s + 40 + 14], 0x00);
  EXPECT_EQ(int8_t(b[s + 40 + 16]), -12);
  // Both sample headers come before the audio of either sample, so the data starts 2 * 40 bytes
  // on.
  size_t d = s + 80;
  // Each sample is stored as its difference from the one before, starting from 0. For 100, -100,
  // 32767 the last step is 32867, which does not fit a signed 16-bit value and is kept modulo
  // 65536 as 0x8063. The 8-bit values 16, 8, -1 give 16, -8, -9.
  const uint8_t deltas[] = {0x64, 0x00, 0x38, 0xFF, 0x63, 0x80,  // 100, -200, 32867 (wrapped)
                            0x10, 0xF8, 0xF7};                   // 16, -8, -9
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + long(d), b.begin() + long(d) + 9),
            std::vector<uint8_t>(std::begin(deltas), std::end(deltas)));
  EXPECT_EQ(u32(d + 9), 29u);  // the empty instrument: its 29-byte header alone
  EXPECT_EQ(u16(d + 9 + 27), 0);

  XmSyncTable t;
  EXPECT_EQ(read(b, &t), XM_READ_OK);
  EXPECT_EQ(t.instruments, 2);
  // A second opinion: libopenmpt must find the same instruments and samples, the empty instrument
  // included.
  Decoder dec(b);
  ASSERT_NE(dec.mod, nullptr);
  EXPECT_EQ(openmpt_module_get_num_instruments(dec.mod), 2);
  EXPECT_EQ(openmpt_module_get_num_samples(dec.mod), 2);
}

TEST(XmWriter, RefusesModulesItCannotWrite) {
  struct Case {
    const char* what;
    std::function<void(XmModule&)> spoil;
  } cases[] = {
      {"odd channels", [](XmModule& m) { m.channels = 3; }},
      {"34 channels", [](XmModule& m) { m.channels = 34; }},
      {"no orders", [](XmModule& m) { m.orders.clear(); }},
      {"order past the patterns", [](XmModule& m) { m.orders.push_back(2); }},
      {"cells do not fill the rows", [](XmModule& m) { m.patterns[0].cells.pop_back(); }},
      {"257 rows", [](XmModule& m) { m.patterns[0].rows = 257; }},
      {"note 98", [](XmModule& m) { m.patterns[0].cells[1].note = 98; }},
      {"13 envelope points",
       [](XmModule& m) { m.instruments[0].volume_envelope.points.resize(13); }},
      {"map to a missing sample", [](XmModule& m) { m.instruments[0].note_sample[5] = 1; }},
      {"loop past the sample", [](XmModule& m) { m.instruments[0].samples[0].loop_length = 65; }},
      {"restart past the song", [](XmModule& m) { m.restart = 2; }},
      {"BPM 20", [](XmModule& m) { m.bpm = 20; }},
  };
  for (const Case& c : cases) {
    XmModule m = module_with_codes(4, 2, 8, {0, 1}, {});
    // The unspoiled module must encode, or else the refusal below would not show that the spoiled
    // field caused it.
    ASSERT_FALSE(xm_encode(m).empty());
    c.spoil(m);
    // xm_encode reports a refusal by returning no bytes at all.
    EXPECT_TRUE(xm_encode(m).empty()) << c.what;
    EXPECT_FALSE(xm_write_file(m, "/nonexistent-dir/never.xm")) << c.what;
  }
}

TEST(XmRoundTrip, CodesComeBackPerOrderAndRowInChannelOrder) {
  // Pattern 1 plays twice; pattern 2 is stored but never played.
  XmModule m = module_with_codes(8, 3, 32, {1, 0, 1},
                                 {{0, 0, 7, 0x01}, {0, 0, 2, 0x00}, {0, 31, 0, 0xFF},
                                  {1, 5, 3, 0x31}, {1, 6, 3, 0x32}, {1, 6, 4, 0x33},
                                  {2, 0, 0, 0x99}});
  // Row 5, channel 3 of eight. With note, instrument, volume, effect and parameter all set, its
  // code 0x31 has to come through the plain form too.
  m.patterns[1].cells[5 * 8 + 3].volume = 0x40;  // a full cell is written plain
  m.patterns[1].cells[5 * 8 + 3].note = 50;
  m.patterns[1].cells[5 * 8 + 3].instrument = 1;
  XmSyncTable t;
  ASSERT_EQ(read(xm_encode(m), &t), XM_READ_OK);
  EXPECT_EQ(t.song_length, 3);
  EXPECT_EQ(t.patterns, 3);
  struct Row {
    int order, row;
    std::vector<uint8_t> codes;
  } rows[] = {
      {0, 5, {0x31}}, {0, 6, {0x32, 0x33}}, {1, 0, {0x00, 0x01}}, {1, 31, {0xFF}},
      {2, 5, {0x31}}, {2, 6, {0x32, 0x33}}, {0, 0, {}},           {1, 1, {}},
  };
  for (const Row& r : rows) EXPECT_EQ(codes_at(t, r.order, r.row), r.codes) << r.order << "/" << r.row;
  int total = 0;
  for (int o = 0; o < t.song_length; o++)
    for (int r = 0; r < xm_rows_at(t, o); r++) total += int(codes_at(t, o, r).size());
  // Pattern 1 has three codes and plays twice, pattern 0 has three and plays once: 6 + 3 = 9. The
  // 0x99 in pattern 2 is not in any order and must not be counted.
  EXPECT_EQ(total, 9);
}

TEST(XmRoundTrip, LibopenmptLoadsWhatWeWrite) {
  XmModule m = module_with_codes(6, 2, 48, {0, 1, 1, 0}, {{0, 3, 1, 0x42}});
  // At tempo 5 and 140 BPM a row lasts 5 * 2.5 / 140 = 0.0893 s, so the 4 * 48 = 192 rows take
  // about 17.14 s. Values other than 6 and 125 show that the fields are really written.
  m.tempo = 5;
  m.bpm = 140;
  std::vector<uint8_t> bytes = xm_encode(m);
  Decoder d(bytes);
  ASSERT_NE(d.mod, nullptr);
  EXPECT_EQ(openmpt_module_get_num_channels(d.mod), 6);
  EXPECT_EQ(openmpt_module_get_num_orders(d.mod), 4);
  EXPECT_EQ(openmpt_module_get_num_patterns(d.mod), 2);
  // libopenmpt rounds a tick to whole samples at its internal rate.
  EXPECT_NEAR(openmpt_module_get_duration_seconds(d.mod), 4 * 48 * row_seconds(m), 0.01);

  // A note sounds; the same module without it is silent.
  auto peak = [](const std::vector<uint8_t>& b) {
    Decoder dec(b);
    int16_t buffer[2 * 512];
    int best = 0;
    for (int i = 0; i < 40; i++) {
      size_t n = openmpt_module_read_interleaved_stereo(dec.mod, 44100, 512, buffer);
      // n counts frames and the buffer holds two samples for each. Widening to int first keeps the
      // absolute value of -32768 correct.
      for (size_t k = 0; k < 2 * n; k++) best = std::max(best, std::abs(int(buffer[k])));
    }
    return best;
  };
  EXPECT_GT(peak(bytes), 1000);
  XmModule quiet = module_with_codes(6, 2, 48, {0, 1}, {}, false);
  EXPECT_EQ(peak(xm_encode(quiet)), 0);
}

TEST(XmReader, AgreesWithLibopenmptOnEveryCell) {
  // A fixed seed, so a failure comes back with the same cells on the next run.
  std::mt19937 random(7);
  // The orders are 0 to 3 in sequence, so an order number and a pattern number mean the same thing
  // in the comparison below.
  XmModule m = module_with_codes(8, 4, 64, {0, 1, 2, 3}, {});
  // Both ends of the allowed range, 1 and 256, are among the row counts.
  const int row_counts[] = {1, 64, 256, 17};
  // 0x20 is listed twice so that about a third of the filled cells carry a code.
  const uint8_t effects[] = {0x00, 0x01, 0x04, 0x0A, 0x20, 0x20};
  for (int p = 0; p < 4; p++) {
    XmPattern& pat = m.patterns[size_t(p)];
    pat.rows = row_counts[p];
    pat.cells.assign(size_t(pat.rows) * 8, XmCell{});
    for (XmCell& c : pat.cells) {
      // Leaves about two cells in three empty, which mixes packed, plain and empty cells on a row.
      if (random() % 3) continue;
      c.note = uint8_t(random() % 97);
      c.instrument = c.note ? 1 : 0;
      // Either no volume or a value from 0x10 to 0x50, the XM range for setting volumes 0 to 64.
      c.volume = uint8_t(random() % 2 ? 0x10 + random() % 0x41 : 0);
      c.effect = effects[random() % 6];
      c.param = uint8_t(random() % 256);
      // Effect 0 with parameter 0 is how XM writes no effect at all, so the parameter is raised to
      // 1 to make it a real arpeggio.
      if (c.effect == 0x00 && c.param == 0) c.param = 1;
    }
  }
  std::vector<uint8_t> bytes = xm_encode(m);
  XmSyncTable t;
  ASSERT_EQ(read(bytes, &t), XM_READ_OK);
  Decoder d(bytes);
  ASSERT_NE(d.mod, nullptr);
  int seen = 0;
  for (int p = 0; p < 4; p++) {
    ASSERT_EQ(openmpt_module_get_pattern_num_rows(d.mod, p), row_counts[p]);
    for (int r = 0; r < row_counts[p]; r++) {
      // Collected channel by channel, which gives the order the reader has to produce.
      std::vector<uint8_t> theirs;
      for (int ch = 0; ch < 8; ch++)
        if (openmpt_module_get_pattern_row_channel_command(d.mod, p, r, ch, OPENMPT_MODULE_COMMAND_EFFECT) == 37)
          theirs.push_back(openmpt_module_get_pattern_row_channel_command(d.mod, p, r, ch, OPENMPT_MODULE_COMMAND_PARAMETER));
      EXPECT_EQ(codes_at(t, p, r), theirs) << "pattern " << p << " row " << r;
      seen += int(theirs.size());
    }
  }
  // Guards against a comparison of empty lists: some 300 codes are to be expected from 2704 cells.
  EXPECT_GT(seen, 50);
}

// A module with every section: two patterns, an instrument with an 8-bit and
// a 16-bit sample, and an empty instrument last but one.
std::vector<uint8_t> full_module() {
  // This call brings instrument 1, the sine; the empty instrument becomes number 2 and the one
  // with two samples number 3.
  XmModule m = module_with_codes(4, 2, 16, {0, 1}, {{1, 2, 3, 0x21}});
  XmInstrument extra = sine_instrument();
  extra.samples.push_back(extra.samples[0]);
  // Clearing the flag is enough, as the audio stays in 16-bit form until it is written.
  extra.samples[1].sixteen_bit = false;
  m.instruments.push_back(XmInstrument{});
  m.instruments.push_back(extra);
  return xm_encode(m);
}

TEST(XmReader, EveryTruncationIsRefused) {
  std::vector<uint8_t> bytes = full_module();
  XmSyncTable t;
  // Fills the table first, so the check for an empty table in the loop shows that a refused read
  // clears old contents.
  ASSERT_EQ(read(bytes, &t), XM_READ_OK);
  for (size_t n = 0; n < bytes.size(); n++) {
    XmReadResult r = read(bytes, &t, nullptr, n);
    // Up to 16 bytes the 17-byte signature is incomplete and the file is not XM at all. From 17
    // bytes on it is recognised, and any missing byte makes it damaged, even the last one of the
    // audio.
    EXPECT_EQ(r, n < 17 ? XM_READ_NOT_XM : XM_READ_DAMAGED) << n;
    EXPECT_EQ(t.song_length, 0) << "a refused module leaves an empty table";
  }
}

TEST(XmReader, DamagedFieldsNameTheCause) {
  // The header size field at offset 60 plus the 276 bytes it counts.
  const size_t pattern0 = 336;
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> spoil;
    XmReadResult result;
    const char* error;
  } cases[] = {
      {"signature", [](auto& b) { b[9] = 'm'; }, XM_READ_NOT_XM, "no \"Extended Module: \" signature"},
      {"version", [](auto& b) { put_u16(b, 58, 0x0103); }, XM_READ_UNSUPPORTED, "version 0x0103"},
      {"header size", [](auto& b) { put_u32(b, 60, 0xFFFFFFF0); }, XM_READ_DAMAGED, "header size 4294967280"},
      {"song length 0", [](auto& b) { put_u16(b, 64, 0); }, XM_READ_DAMAGED, "song length 0"},
      {"song length 257", [](auto& b) { put_u16(b, 64, 257); }, XM_READ_DAMAGED, "song length 257"},
      {"orders past header", [](auto& b) { put_u32(b, 60, 21); }, XM_READ_DAMAGED, "order list of 2"},
      {"no channels", [](auto& b) { put_u16(b, 68, 0); }, XM_READ_DAMAGED, "0 channels"},
      {"33 channels", [](auto& b) { put_u16(b, 68, 33); }, XM_READ_DAMAGED, "33 channels"},
      {"257 patterns", [](auto& b) { put_u16(b, 70, 257); }, XM_READ_DAMAGED, "257 patterns"},
      {"129 instruments", [](auto& b) { put_u16(b, 72, 129); }, XM_READ_DAMAGED, "129 instruments"},
      {"pattern header length", [&](auto& b) { put_u32(b, pattern0, 8); }, XM_READ_DAMAGED, "pattern 0 header length 8"},
      {"packing", [&](auto& b) { b[pattern0 + 4] = 1; }, XM_READ_DAMAGED, "pattern 0 packing type 1"},
      {"no rows", [&](auto& b) { put_u16(b, pattern0 + 5, 0); }, XM_READ_DAMAGED, "pattern 0 has 0 rows"},
      {"257 rows", [&](auto& b) { put_u16(b, pattern0 + 5, 257); }, XM_READ_DAMAGED, "pattern 0 has 257 rows"},
      {"more rows than data", [&](auto& b) { put_u16(b, pattern0 + 5, 200); }, XM_READ_DAMAGED, "pattern 0 data ends inside row"},
      {"packed size", [&](auto& b) { put_u16(b, pattern0 + 7, 0xFFFF); }, XM_READ_DAMAGED, "pattern 0 data runs past"},
      {"more patterns", [](auto& b) { put_u16(b, 70, 200); }, XM_READ_DAMAGED, "pattern 2 "},
      {"more instruments", [](auto& b) { put_u16(b, 72, 100); }, XM_READ_DAMAGED, "instrument 4 header runs past"},
  };
  std::vector<uint8_t> good = full_module();
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = good;
    c.spoil(bytes);
    XmSyncTable t;
    std::string error;
    EXPECT_EQ(read(bytes, &t, &error), c.result) << c.what;
    // Looks for a part of the message, so the wording around the named cause stays free.
    EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
  }
}

TEST(XmReader, DamagedInstrumentsNameTheCause) {
  std::vector<uint8_t> good = full_module();
  XmSyncTable t;
  ASSERT_EQ(read(good, &t), XM_READ_OK);
  // Walk to the instruments: after the two 16-row patterns.
  size_t at = 336;
  // A pattern takes its 9-byte header plus the packed size, which is stored in bytes 7 and 8 of
  // that header.
  for (int p = 0; p < 2; p++) at += 9 + (good[at + 7] | good[at + 8] << 8);
  size_t first = at;  // instrument 1: the sine, one sample
  // The one sample header of instrument 1 directly follows its 263-byte header, and the sample
  // length is its first field.
  size_t first_samples = first + 263;
  struct Case {
    const char* what;
    size_t offset;
    uint32_t value;
    int width;
    const char* error;
  } cases[] = {
      {"header size", first, 20, 4, "instrument 1 header size 20"},
      {"header size too big", first, 0x7FFFFFFF, 4, "instrument 1 header size 2147483647"},
      {"17 samples", first + 27, 17, 2, "instrument 1 has 17 samples"},
      {"sample header size", first + 29, 39, 4, "instrument 1 sample header size 39"},
      {"sample length", first_samples, 0xFFFFFFFF, 4, "instrument 1 sample data runs past"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = good;
    // The width must match the field: writing four bytes to the two-byte sample count would spoil
    // its neighbour as well.
    if (c.width == 2) put_u16(bytes, c.offset, c.value);
    else put_u32(bytes, c.offset, c.value);
    std::string error;
    EXPECT_EQ(read(bytes, &t, &error), XM_READ_DAMAGED) << c.what;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
  }
}

TEST(XmReader, SurvivesRandomDamage) {
  std::vector<uint8_t> good = full_module();
  std::mt19937 random(11);
  for (int i = 0; i < 3000; i++) {
    std::vector<uint8_t> bytes = good;
    // The bound is drawn anew before each turn, so between one and four bytes are hit. The first
    // 400 bytes hold the header, the order table from offset 80 and, from 336, the start of the
    // pattern data.
    for (int k = 0; k < 1 + int(random() % 4); k++) bytes[random() % 400] = uint8_t(random());
    XmSyncTable t;
    XmReadResult r = read(bytes, &t);
    // A refusal is a fine result here. What the test asks is that reading ends without a crash,
    // whatever the bytes say.
    if (r != XM_READ_OK) continue;
    // Whatever was accepted must be consistent to walk.
    for (int o = 0; o < t.song_length; o++)
      for (int row = 0; row < xm_rows_at(t, o); row++) codes_at(t, o, row);
  }
}

}  // namespace
