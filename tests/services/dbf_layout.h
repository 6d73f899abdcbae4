// Test helper: finds the directory records of an encoded archive, so tests
// can damage chosen fields. Parses independently of the reader.
#pragma once
#include <cstdint>
#include <vector>

enum DbfField { DBF_FLAGS, DBF_STORED, DBF_SPACE, DBF_SIZE, DBF_RESERVED, DBF_OFFSET };

struct DbfRecord {
  size_t record;  // position of the name length byte
  size_t fields;  // position of the flags field
};

inline uint32_t get_be32(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint32_t>(b[at]) << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3];
}

inline void put_be32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// The records of a well-formed archive, in directory order.
inline std::vector<DbfRecord> dbf_records(const std::vector<uint8_t>& archive) {
  const size_t end = archive.size();
  const auto directory_position = static_cast<int32_t>(get_be32(archive, end - 16));
  const int count = archive[end - 12] << 8 | archive[end - 11];
  size_t at = end + directory_position;
  std::vector<DbfRecord> records;
  for (int i = 0; i < count; ++i) {
    records.push_back({at, at + 1 + archive[at]});
    at += 1 + archive[at] + 24;
  }
  return records;
}

inline size_t dbf_field(const std::vector<uint8_t>& archive, int entry, DbfField field) {
  return dbf_records(archive)[static_cast<size_t>(entry)].fields + 4 * static_cast<size_t>(field);
}

// Absolute position of an entry's stored bytes in an archive without
// leading bytes (the data area then starts at 0).
inline size_t dbf_stored_start(const std::vector<uint8_t>& archive, int entry) {
  return get_be32(archive, dbf_field(archive, entry, DBF_OFFSET));
}
