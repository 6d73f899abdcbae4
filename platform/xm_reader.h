// Our own reader of FastTracker II modules (version 0x0104): the header, the
// order list and the packed patterns, with the instruments and samples checked
// for size and skipped. It gives the sync codes (effect W, type 0x20, parameter
// = code) of every pattern row. Called by the music backends when they load a
// module and by velmora-list-syncs. The input is untrusted: every length and
// index is checked, and a damaged module gives an error text, never a crash.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

constexpr uint8_t XM_SYNC_EFFECT = 0x20;
// No module of the show comes near this size; the module's readers refuse a
// larger file before reading it, so a padded or wrong file cannot take
// gigabytes.
constexpr long long XM_MAX_FILE_BYTES = 64ll << 20;

struct XmSyncTable {
  char name[21];       // module name, zero-terminated
  int channels;        // 1..32
  int song_length;     // order positions, 1..256
  int restart;
  int tempo, bpm;
  int patterns;        // stored patterns, 0..256
  int instruments;     // 0..128
  uint8_t orders[256];
  // Codes of every pattern row in channel order: pattern p, row r holds
  // codes[row_first[pattern_first[p] + r] .. row_first[pattern_first[p] + r + 1]).
  std::vector<int> pattern_rows;      // rows of each stored pattern
  std::vector<uint32_t> pattern_first;
  std::vector<uint32_t> row_first;
  std::vector<uint8_t> codes;
};

enum XmReadResult {
  XM_READ_OK,
  XM_READ_NOT_XM,       // no "Extended Module: " signature
  XM_READ_UNSUPPORTED,  // a module, but not of version 0x0104
  XM_READ_DAMAGED,      // a field or a length that does not fit the file
};

// Parses size bytes at data into table. On failure writes a short reason
// ("pattern 2 data ends inside row 5") into error (error_size bytes).
XmReadResult xm_read(const uint8_t* data, size_t size, XmSyncTable* table, char* error,
                     size_t error_size);

// Rows of the pattern at an order position; 0 outside the song or when the
// order names a pattern that is not stored.
int xm_rows_at(const XmSyncTable& table, int order);
// Sync codes on one row of an order position, in channel order; *count is set
// to their number (0 outside the song). The pointer stays valid with the table.
const uint8_t* xm_codes_at(const XmSyncTable& table, int order, int row, int* count);
