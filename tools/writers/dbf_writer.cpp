// ".dbf" writer: data area, scrambled directory and trailer.
#include "tools/writers/dbf_writer.h"

#include <lzo/lzo1x.h>

#include <cstdio>
#include <stdexcept>

#include "services/archive.h"
#include "tools/writers/atomic_file.h"

namespace {

// Only the low 16 bits are kept, so a caller must have checked the range first; dbf_encode does so
// by refusing more than 65535 entries.
void put_u16_be(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

void put_u32_be(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// The mask index starts at 0 for each buffer, so a name or an entry's data can be unscrambled
// alone, without knowing what precedes it. XOR is its own inverse: a second pass restores the
// bytes.
void scramble(std::vector<uint8_t>& bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] ^= scramble_mask[i % 256];
}

std::vector<uint8_t> lzo_compress(const std::vector<uint8_t>& data) {
  // A static local, so the library is initialised once, on the first call; a failure is remembered
  // and makes later calls throw as well.
  static const bool ready = lzo_init() == LZO_E_OK;
  if (!ready) throw std::runtime_error("lzo_init failed");
  const size_t n = data.size();
  // Incompressible input grows, and LZO does not check for room, so this is its worst case: 1600
  // bytes get 1600 + 100 + 67 = 1767.
  std::vector<uint8_t> out(n + n / 16 + 64 + 3);
  std::vector<uint8_t> work(LZO1X_999_MEM_COMPRESS);
  lzo_uint out_length = out.size();
  if (lzo1x_999_compress(data.data(), n, out.data(), &out_length, work.data()) != LZO_E_OK)
    throw std::runtime_error("lzo1x_999_compress failed");
  out.resize(out_length);
  return out;
}

}  // namespace

std::vector<uint8_t> dbf_encode(const std::vector<DbfEntrySource>& entries, const std::vector<uint8_t>& leading) {
  if (entries.size() > UINT16_MAX) throw std::length_error("dbf: more than 65535 entries");
  std::vector<uint8_t> out = leading;
  std::vector<uint8_t> directory;
  uint32_t data_offset = 0;  // from the start of the data area
  for (const DbfEntrySource& entry : entries) {
    if (entry.name.size() > 255) throw std::length_error("dbf: entry name longer than 255 characters: " + entry.name);
    if (entry.data.size() > UINT32_MAX) throw std::length_error("dbf: entry larger than 4 GiB: " + entry.name);
    std::vector<uint8_t> stored;
    if (!(entry.flags & ARCHIVE_FLAG_NO_DATA)) {
      // Compression comes before the mask, so a reader has to unscramble first and decompress
      // second.
      stored = entry.flags & ARCHIVE_FLAG_LZO ? lzo_compress(entry.data) : entry.data;
      if (entry.flags & ARCHIVE_FLAG_SCRAMBLED) scramble(stored);
    }
    std::vector<uint8_t> name(entry.name.begin(), entry.name.end());
    scramble(name);
    directory.push_back(static_cast<uint8_t>(name.size()));
    directory.insert(directory.end(), name.begin(), name.end());
    // Six 32-bit fields follow the length byte and the name, so an entry called "a.txt" takes 1 +
    // 5 + 24 = 30 directory bytes.
    put_u32_be(directory, entry.flags);
    put_u32_be(directory, static_cast<uint32_t>(stored.size()));  // stored length
    put_u32_be(directory, static_cast<uint32_t>(stored.size()));  // space
    // The unpacked size is recorded even for an entry without data, whose two stored lengths are
    // 0.
    put_u32_be(directory, static_cast<uint32_t>(entry.data.size()));
    put_u32_be(directory, 0);  // reserved
    // Leading bytes do not count: entries stored in 10 and 5 bytes get offsets 0 and 10, whatever
    // precedes the data area.
    put_u32_be(directory, data_offset);
    out.insert(out.end(), stored.begin(), stored.end());
    data_offset += static_cast<uint32_t>(stored.size());
  }
  out.insert(out.end(), directory.begin(), directory.end());
  // Negative, as it counts back from the end of the file to the directory: a 30-byte directory
  // gives -(30 + ARCHIVE_TRAILER_SIZE), in two's complement.
  put_u32_be(out, static_cast<uint32_t>(-static_cast<int64_t>(directory.size() + ARCHIVE_TRAILER_SIZE)));
  put_u16_be(out, static_cast<uint32_t>(entries.size()));
  put_u16_be(out, ARCHIVE_VERSION);
  out.insert(out.end(), ARCHIVE_MAGIC, ARCHIVE_MAGIC + sizeof ARCHIVE_MAGIC);
  return out;
}

bool dbf_write_file(const std::vector<DbfEntrySource>& entries, const std::string& path) {
  std::vector<uint8_t> bytes;
  try {
    bytes = dbf_encode(entries);
  } catch (const std::exception&) {
    // Encoding runs before the file is touched, so an entry that is refused leaves an existing
    // archive as it was.
    return false;
  }
  return atomic_write(path, bytes.data(), bytes.size(), nullptr);
}
