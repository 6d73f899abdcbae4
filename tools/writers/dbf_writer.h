// Writes ".dbf" archives: entries stored plainly, scrambled, LZO1X-compressed
// (liblzo2's best compressor) or both, or without data; directory and trailer
// as the archive reader expects them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct DbfEntrySource {
  std::string name;           // relative path inside the archive, '/' separators
  std::vector<uint8_t> data;  // the file's bytes (its unpacked size)
  uint32_t flags = 0;         // ARCHIVE_FLAG_* of services/archive.h
};

// The archive's bytes; leading bytes, if any, go before the data area.
std::vector<uint8_t> dbf_encode(const std::vector<DbfEntrySource>& entries,
                                const std::vector<uint8_t>& leading = {});
bool dbf_write_file(const std::vector<DbfEntrySource>& entries, const std::string& path);
