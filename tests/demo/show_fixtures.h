// Small shows made in code for the whole-program tests: a module whose rows
// carry chosen sync codes (with one looped tone so there is music to hear),
// a scratch directory holding it as "velmora.xm", and the expected console
// texts of start-up and shutdown.
#pragma once
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/writers/xm_writer.h"

struct RowCodes {
  int row;
  std::vector<uint8_t> codes;  // one per channel, in channel order
};

// One pattern of `rows` rows on four channels, looping, with the codes given
// and a tone on channel 0 at row 0.
inline XmModule show_module(const std::vector<RowCodes>& rows_with_codes, int rows = 32) {
  XmModule m;
  m.name = "mini show";
  m.channels = 4;
  m.orders = {0};
  XmPattern pattern;
  pattern.rows = rows;
  pattern.cells.resize(size_t(rows) * 4);
  for (const RowCodes& r : rows_with_codes)
    for (size_t c = 0; c < r.codes.size() && c < 4; c++) {
      XmCell& cell = pattern.cells[size_t(r.row) * 4 + c];
      cell.effect = XM_EFFECT_SYNC;
      cell.param = r.codes[c];
    }
  XmInstrument tone;
  tone.name = "tone";
  XmSample s;
  s.name = "tone";
  for (int i = 0; i < 64; i++) s.data.push_back(int16_t(std::lround(12000.0 * std::sin(i * 6.283185307179586 / 64))));
  s.loop_type = 1;
  s.loop_length = 64;
  tone.samples.push_back(s);
  m.instruments.push_back(tone);
  pattern.cells[0].note = 49;
  pattern.cells[0].instrument = 1;
  m.patterns.push_back(pattern);
  return m;
}

// The show of most tests: intro started and made current, a cue, then the end
// part started and made current.
inline XmModule standard_show() {
  return show_module({{0, {0x00}}, {1, {0x01}}, {3, {0x03}}, {5, {0xC0}}, {6, {0xC1}}});
}

// The show the content builder made in this build tree (its data is what the
// real parts load), or empty.
#ifdef VELMORA_SHOW_DIR
inline const std::string GENERATED_SHOW = VELMORA_SHOW_DIR;
#else
inline const std::string GENERATED_SHOW;
#endif

// A scratch show directory: the module given as velmora.xm and a data
// folder, empty or (for runs of the real parts) the generated tree's own.
struct ShowDir {
  std::string path;
  explicit ShowDir(const XmModule* module = nullptr, const std::string& data_from = "") {
    char name[] = "/tmp/velmora-show-XXXXXX";
    path = mkdtemp(name) ? name : "/tmp";
    std::error_code error;
    if (!data_from.empty() && std::filesystem::is_directory(data_from + "/data"))
      std::filesystem::create_directory_symlink(std::filesystem::canonical(data_from + "/data"), path + "/data", error);
    else
      std::filesystem::create_directory(path + "/data");
    if (module) xm_write_file(*module, path + "/velmora.xm");
  }
  ~ShowDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::string file(const std::string& name) const { return path + "/" + name; }
};

inline std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

inline const char* const BANNER =
    "Velmora by Ulvan, Win32 Version.\n"
    "First released at Saltmarsh Party 1999, re-released at Harbour Lights 2000.\n"
    "Dont take it to serious, we did because we dont have dos-demo capable machines\n";

inline const char* const USAGE =
    "usage: velmoqra -<option>\n\n"
    "Options:\n"
    "  -gdi      : Run on windows GDI (should work on all machines)\n"
    "  -dx7      : Use DirectX 7 as output\n"
    "  -info     : small info screen.\n"
    "  -help     : this screen.\n";

inline const char* const INFORMATION =
    " <-> Velmora Win32 by Ulvan <->\n\n"
    "[*] Graphics by Dravet\n"
    "[*] Music by Quelorin\n"
    "[*] Coding by Tamsk & Falvern\n"
    "- We are using midas! \n\n"
    "velmora -help  (command line options)\n\n"
    "------------------------------------------------------\n"
    "-dx7 is default, use -gdi only if not working since its darn slow\n\n"
    "Dont take it to serious, we did because we dont have dos-demo-capable machines\n"
    "\n";

// Start-up from "demo_init" to the dots, in a directory.
inline std::string start_up_text(const std::string& dir) {
  return "demo_init\nInitializing MIDAS\nLoading module\nworkdir: " + dir + "\nloading data\n[LOADING] .............";
}

inline const char* const RUNNING_TEXT = "\nChecking timers!\nTimers ok\nRunning demo\n";
