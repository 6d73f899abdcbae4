// Small modules made in code for the music tests: a sine instrument, patterns
// with sync codes placed by (pattern, row, channel), and scratch files.
#pragma once
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/writers/xm_writer.h"

struct CodeAt {
  int pattern, row, channel;
  uint8_t code;
};

// One looped 16-bit sine sample (period 64) as instrument 1.
inline XmInstrument sine_instrument() {
  XmInstrument in;
  in.name = "sine";
  XmSample s;
  s.name = "sine";
  for (int i = 0; i < 64; i++)
    s.data.push_back(int16_t(std::lround(24000.0 * std::sin(i * 6.283185307179586 / 64))));
  s.loop_type = 1;
  s.loop_length = 64;
  in.samples.push_back(s);
  return in;
}

// patterns x rows empty patterns on `channels` channels, played in `orders`,
// with the given codes; a note on channel 0 of row 0 of pattern 0 when asked.
inline XmModule module_with_codes(int channels, int patterns, int rows,
                                  std::vector<uint8_t> orders, const std::vector<CodeAt>& codes,
                                  bool note = true) {
  XmModule m;
  m.name = "test";
  m.channels = channels;
  m.orders = std::move(orders);
  for (int p = 0; p < patterns; p++) {
    XmPattern pat;
    pat.rows = rows;
    pat.cells.resize(size_t(rows) * size_t(channels));
    m.patterns.push_back(pat);
  }
  for (const CodeAt& c : codes) {
    XmCell& cell = m.patterns[size_t(c.pattern)].cells[size_t(c.row * channels + c.channel)];
    cell.effect = XM_EFFECT_SYNC;
    cell.param = c.code;
  }
  if (note) {
    m.instruments.push_back(sine_instrument());
    m.patterns[0].cells[0].note = 49;
    m.patterns[0].cells[0].instrument = 1;
  }
  return m;
}

// Seconds per row at the module's tempo and BPM (a tick is 2.5 / BPM s).
inline double row_seconds(const XmModule& m) { return m.tempo * 2.5 / m.bpm; }

// A scratch directory removed with its files when the object goes.
struct ScratchDir {
  std::string path;
  std::vector<std::string> files;
  ScratchDir() {
    char name[] = "/tmp/velmora-music-XXXXXX";
    path = mkdtemp(name) ? name : "/tmp";
  }
  ~ScratchDir() {
    for (const std::string& f : files) std::remove(f.c_str());
    rmdir(path.c_str());
  }
  std::string file(const std::string& name) {
    files.push_back(path + "/" + name);
    return files.back();
  }
  std::string write(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::string f = file(name);
    std::ofstream(f, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                             std::streamsize(bytes.size()));
    return f;
  }
};

inline std::vector<uint8_t> read_bytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}
