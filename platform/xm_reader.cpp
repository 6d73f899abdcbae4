// FastTracker II module reader: sync codes per pattern row, sizes checked.
#include "platform/xm_reader.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Turns a module held in memory into a table of sync codes. xm_read wraps the bytes in an XmInput,
// read_module walks them once from front to back, and read_pattern_codes unpacks each pattern on
// the way. One offset moves forward through header, patterns and instruments, and a block is
// checked against the file size before the offset passes it. The codes land in one flat list with
// two index lists over it, which xm_rows_at and xm_codes_at use for lookups by order position.
constexpr char XM_SIGNATURE[] = "Extended Module: ";
constexpr size_t XM_SIGNATURE_SIZE = 17;
constexpr uint64_t XM_FIXED_HEADER = 60;   // signature, names, version
constexpr uint64_t XM_SONG_FIELDS = 20;    // size field to the order table
constexpr uint64_t XM_PATTERN_HEADER = 9;
constexpr uint64_t XM_INSTRUMENT_FIELDS = 29;  // size, name, type, sample count
constexpr uint64_t XM_SAMPLE_HEADER = 40;

struct XmInput {
  const uint8_t* data;
  uint64_t size;
  char* error;
  size_t error_size;

  // Little-endian and unchecked: the caller must have proved with fits, or with a size test, that
  // the bytes exist.
  uint32_t u16(uint64_t at) const { return data[at] | uint32_t(data[at + 1]) << 8; }
  uint32_t u32(uint64_t at) const { return u16(at) | u16(at + 2) << 16; }
  // Subtracts rather than adds, so a huge length cannot wrap around and appear to fit.
  bool fits(uint64_t at, uint64_t length) const { return at <= size && length <= size - at; }

  // The format attribute counts the hidden this as argument 1, hence 3 and 4. Returning the result
  // lets callers report and leave in one statement; a null or zero-sized error buffer just drops
  // the text.
  [[gnu::format(printf, 3, 4)]] XmReadResult fail(XmReadResult result, const char* format,
                                                  ...) const {
    if (error && error_size) {
      va_list args;
      va_start(args, format);
      std::vsnprintf(error, error_size, format, args);
      va_end(args);
    }
    return result;
  }
};

// Walks one pattern's packed cells, appending the W parameters of each row.
XmReadResult read_pattern_codes(const XmInput& in, uint64_t at, uint64_t packed, int pattern,
                                int rows, XmSyncTable* t) {
  uint64_t end = at + packed;
  for (int row = 0; row < rows; row++) {
    for (int channel = 0; channel < t->channels; channel++) {
      // An empty pattern stores no data at all.
      if (packed != 0) {
        if (at >= end)
          return in.fail(XM_READ_DAMAGED, "pattern %d data ends inside row %d", pattern, row);
        uint8_t flags = in.data[at];
        uint8_t field[5] = {};
        // With the top bit set, the byte is a mask of the fields that follow: 0x98 means only
        // effect and parameter are stored. Without it, the byte is itself the note, so the offset
        // stays put and the loop below reads it again as field 0.
        if (flags & 0x80) {
          at++;
        } else {
          flags = 0x1F;  // plain cell: all five bytes follow, the note first
        }
        for (int f = 0; f < 5; f++) {
          if (!(flags & (1 << f))) continue;
          if (at >= end)
            return in.fail(XM_READ_DAMAGED, "pattern %d data ends inside row %d", pattern, row);
          field[f] = in.data[at++];
        }
        // Fields left out of a packed cell stay 0, so the effect without a stored parameter gives
        // code 0.
        if (field[3] == XM_SYNC_EFFECT) t->codes.push_back(field[4]);
      }
    }
    // Each row appends its end, which is also the next row's start. A row without codes repeats
    // the previous value.
    t->row_first.push_back(uint32_t(t->codes.size()));
  }
  return XM_READ_OK;
}

XmReadResult read_module(const XmInput& in, XmSyncTable* t) {
  const uint8_t* data = in.data;
  uint64_t size = in.size;
  if (!data || size < XM_SIGNATURE_SIZE || std::memcmp(data, XM_SIGNATURE, XM_SIGNATURE_SIZE))
    return in.fail(XM_READ_NOT_XM, "no \"Extended Module: \" signature");
  // These 80 bytes cover the fixed-offset fields read below, up to the word at 78.
  if (size < XM_FIXED_HEADER + XM_SONG_FIELDS)
    return in.fail(XM_READ_DAMAGED, "header ends after %llu bytes", (unsigned long long)size);
  uint32_t version = in.u16(58);
  if (version != 0x0104)
    return in.fail(XM_READ_UNSUPPORTED, "version 0x%04X (only 0x0104 is read)", version);
  // The header size counts from its own field at offset 60, so a size of 276 puts the first
  // pattern at 336.
  uint64_t header_size = in.u32(60);
  if (header_size < XM_SONG_FIELDS || !in.fits(XM_FIXED_HEADER, header_size))
    return in.fail(XM_READ_DAMAGED, "header size %llu does not fit the file",
                   (unsigned long long)header_size);

  std::memcpy(t->name, data + 17, 20);
  t->name[20] = 0;
  t->song_length = int(in.u16(64));
  t->restart = int(in.u16(66));
  t->channels = int(in.u16(68));
  t->patterns = int(in.u16(70));
  t->instruments = int(in.u16(72));
  t->tempo = int(in.u16(76));
  t->bpm = int(in.u16(78));
  if (t->song_length < 1 || t->song_length > 256)
    return in.fail(XM_READ_DAMAGED, "song length %d (1 to 256)", t->song_length);
  if (XM_SONG_FIELDS + uint64_t(t->song_length) > header_size)
    return in.fail(XM_READ_DAMAGED, "order list of %d runs past the header", t->song_length);
  if (t->channels < 1 || t->channels > 32)
    return in.fail(XM_READ_DAMAGED, "%d channels (1 to 32)", t->channels);
  if (t->patterns > 256) return in.fail(XM_READ_DAMAGED, "%d patterns (at most 256)", t->patterns);
  if (t->instruments > 128)
    return in.fail(XM_READ_DAMAGED, "%d instruments (at most 128)", t->instruments);
  std::memcpy(t->orders, data + 80, size_t(t->song_length));

  uint64_t at = XM_FIXED_HEADER + header_size;
  // The leading 0 is the start of the very first row; later entries come from read_pattern_codes.
  t->row_first.push_back(0);
  for (int p = 0; p < t->patterns; p++) {
    if (!in.fits(at, XM_PATTERN_HEADER))
      return in.fail(XM_READ_DAMAGED, "pattern %d header runs past the end of the file", p);
    uint64_t length = in.u32(at);
    int packing = in.data[at + 4];
    int rows = int(in.u16(at + 5));
    uint64_t packed = in.u16(at + 7);
    if (length < XM_PATTERN_HEADER || !in.fits(at, length))
      return in.fail(XM_READ_DAMAGED, "pattern %d header length %llu does not fit the file", p,
                     (unsigned long long)length);
    if (packing != 0) return in.fail(XM_READ_DAMAGED, "pattern %d packing type %d", p, packing);
    if (rows < 1 || rows > 256)
      return in.fail(XM_READ_DAMAGED, "pattern %d has %d rows (1 to 256)", p, rows);
    // Moves by the stored header length, not by 9, so longer headers are skipped correctly.
    at += length;
    if (!in.fits(at, packed))
      return in.fail(XM_READ_DAMAGED, "pattern %d data runs past the end of the file", p);
    // Index of this pattern's row 0 in row_first. If pattern 0 has 64 rows, row_first then holds
    // 65 entries and pattern 1 starts at index 64.
    t->pattern_first.push_back(uint32_t(t->row_first.size() - 1));
    t->pattern_rows.push_back(rows);
    XmReadResult r = read_pattern_codes(in, at, packed, p, rows, t);
    if (r != XM_READ_OK) return r;
    // The step uses the declared size, so bytes left over after the last cell do not shift the
    // next pattern.
    at += packed;
  }

  for (int i = 1; i <= t->instruments; i++) {
    if (!in.fits(at, XM_INSTRUMENT_FIELDS))
      return in.fail(XM_READ_DAMAGED, "instrument %d header runs past the end of the file", i);
    uint64_t length = in.u32(at);
    uint32_t samples = in.u16(at + 27);
    if (length < XM_INSTRUMENT_FIELDS || !in.fits(at, length))
      return in.fail(XM_READ_DAMAGED, "instrument %d header size %llu does not fit the file", i,
                     (unsigned long long)length);
    if (samples > 16)
      return in.fail(XM_READ_DAMAGED, "instrument %d has %u samples (at most 16)", i, samples);
    // Without samples there is no sample header size to read, and only the instrument header is
    // skipped.
    if (samples == 0) {
      at += length;
      continue;
    }
    if (length < XM_INSTRUMENT_FIELDS + 4)
      return in.fail(XM_READ_DAMAGED, "instrument %d header size %llu too small", i,
                     (unsigned long long)length);
    uint64_t sample_header = in.u32(at + 29);
    if (sample_header < XM_SAMPLE_HEADER)
      return in.fail(XM_READ_DAMAGED, "instrument %d sample header size %llu (at least 40)", i,
                     (unsigned long long)sample_header);
    at += length;
    // At most 16 headers of a 32-bit size each, so the 64-bit product cannot overflow.
    if (!in.fits(at, sample_header * samples))
      return in.fail(XM_READ_DAMAGED, "instrument %d sample headers run past the end of the file",
                     i);
    uint64_t data_size = 0;
    // All sample headers come first and their data after them, so the data sizes are summed before
    // the offset moves on.
    for (uint32_t s = 0; s < samples; s++) data_size += in.u32(at + s * sample_header);
    at += sample_header * samples;
    if (!in.fits(at, data_size))
      return in.fail(XM_READ_DAMAGED, "instrument %d sample data runs past the end of the file",
                     i);
    at += data_size;
  }
  // A closing entry, giving pattern_first one more element than there are patterns.
  t->pattern_first.push_back(uint32_t(t->row_first.size() - 1));
  return XM_READ_OK;
}

}  // namespace

// The table is emptied before parsing because read_module only appends to its lists. The table
// pointer must not be null; null data is reported as not being a module.
XmReadResult xm_read(const uint8_t* data, size_t size, XmSyncTable* table, char* error,
                     size_t error_size) {
  XmInput in{data, size, error, error_size};
  *table = XmSyncTable{};
  XmReadResult result = read_module(in, table);
  if (result != XM_READ_OK) *table = XmSyncTable{};  // never leave half a table
  return result;
}

int xm_rows_at(const XmSyncTable& t, int order) {
  if (order < 0 || order >= t.song_length) return 0;
  int pattern = t.orders[order];
  // Orders are stored unchecked at load, so a pattern number beyond the stored ones is caught
  // here.
  if (pattern >= int(t.pattern_rows.size())) return 0;
  return t.pattern_rows[size_t(pattern)];
}

const uint8_t* xm_codes_at(const XmSyncTable& t, int order, int row, int* count) {
  *count = 0;
  // A bad order position has 0 rows, so this one test also guards the orders and pattern_first
  // lookups below.
  if (row < 0 || row >= xm_rows_at(t, order)) return nullptr;
  size_t index = size_t(t.pattern_first[t.orders[order]]) + size_t(row);
  uint32_t first = t.row_first[index];
  *count = int(t.row_first[index + 1] - first);
  // A valid row without codes returns with a count of 0, and the pointer must then not be read.
  return t.codes.data() + first;
}
