// ".dbf" archive reader: trailer, directory, scrambling and LZO1X entries.
#include "services/archive.h"

#include <lzo/lzo1x.h>
#include <strings.h>

#include <cstring>

#include "services/alloc.h"
#include "services/file.h"

// Written out once from a small linear congruential generator; archives made
// with another sequence read as garbage, so it never changes.
const uint8_t scramble_mask[256] = {
    0x48, 0x6f, 0x9a, 0x5e, 0xd0, 0xf6, 0x4b, 0x6c, 0xc0, 0x18, 0xf6, 0x31, 0xa3, 0x98, 0x8b, 0x3a,
    0x1b, 0x85, 0xf7, 0x8b, 0x8b, 0x8c, 0xe3, 0x6e, 0xa2, 0x45, 0x15, 0xda, 0x3c, 0x49, 0x2a, 0xfb,
    0x4c, 0x45, 0x60, 0x98, 0xbf, 0x6b, 0x95, 0x63, 0x99, 0xe0, 0xc4, 0x73, 0xb0, 0x10, 0xa0, 0x69,
    0xbf, 0x0b, 0x12, 0x0c, 0xd1, 0x4c, 0xc0, 0x56, 0x20, 0x8f, 0xdf, 0x43, 0xf1, 0xa4, 0xf1, 0xd1,
    0x17, 0x4e, 0x38, 0x12, 0x17, 0xa6, 0x04, 0x3c, 0x14, 0x9d, 0x18, 0xfe, 0x0c, 0x82, 0xcd, 0xb1,
    0x03, 0xaf, 0xbe, 0x0e, 0x27, 0xc1, 0x15, 0x82, 0x0a, 0x08, 0xc7, 0x5a, 0x76, 0x01, 0x60, 0x4d,
    0x90, 0x0d, 0x1f, 0x28, 0x2a, 0xc7, 0x89, 0xa1, 0x9a, 0x95, 0xbd, 0x97, 0x5f, 0x60, 0x21, 0x37,
    0x75, 0x96, 0x35, 0xde, 0x2a, 0xd1, 0xab, 0xae, 0xb2, 0xdb, 0x11, 0x16, 0xfe, 0xd7, 0xa1, 0xe6,
    0x6c, 0xcf, 0x08, 0x97, 0x60, 0xf8, 0x49, 0xe4, 0xe7, 0x54, 0xf3, 0xe6, 0xe5, 0xa3, 0x5d, 0x43,
    0x78, 0xad, 0xa2, 0x2e, 0x89, 0x64, 0x82, 0x3c, 0xc1, 0x73, 0x78, 0x52, 0x4e, 0x1e, 0x8e, 0x38,
    0x3a, 0xa0, 0xd9, 0x85, 0x32, 0x60, 0x9c, 0xf7, 0x0d, 0xaa, 0x6d, 0x76, 0x6e, 0xc6, 0xf7, 0x42,
    0x40, 0xa5, 0x26, 0x13, 0x0a, 0x66, 0xcd, 0x32, 0x30, 0x82, 0x27, 0xcc, 0xc0, 0x54, 0xb8, 0x01,
    0x58, 0x53, 0x6e, 0x77, 0x2f, 0x30, 0x10, 0x72, 0x71, 0xa7, 0x52, 0xb9, 0x5c, 0xc9, 0x1a, 0xc5,
    0xda, 0xf0, 0xd6, 0x05, 0x84, 0xc9, 0xf3, 0x39, 0x4f, 0xfc, 0xc1, 0x25, 0x41, 0x7c, 0x62, 0x23,
    0xfc, 0x7e, 0x93, 0x59, 0xfb, 0x9a, 0x66, 0x92, 0xcd, 0xa5, 0x3e, 0x03, 0xa9, 0x2e, 0xa2, 0x81,
    0x21, 0xc9, 0xb9, 0xe3, 0xe6, 0x80, 0x8e, 0xa1, 0xc2, 0x1c, 0x5b, 0xe5, 0x54, 0x19, 0x85, 0xa7,
};

namespace {

constexpr int RECORD_FIXED_BYTES = 1 + 6 * 4;  // name length and six fields

struct ArchiveState {
  int lzo_ready;  // 0 not tried, 1 ready, -1 lzo_init failed
};
ArchiveState state = {0};

bool lzo_ready() {
  if (state.lzo_ready == 0) state.lzo_ready = lzo_init() == LZO_E_OK ? 1 : -1;
  return state.lzo_ready == 1;
}

uint32_t get_u32_be(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}

// Reads count bytes at an absolute offset; false on a seek error or a short read.
bool read_at(FILE* stream, int64_t offset, void* out, size_t count) {
  return fseeko(stream, offset, SEEK_SET) == 0 && fread(out, 1, count, stream) == count;
}

// Builds the entry list from the directory bytes. Every record must lie
// inside the directory and every entry's stored bytes in front of it; false
// otherwise.
bool read_directory(Archive* archive, const uint8_t* directory, int64_t length, int64_t directory_start) {
  int64_t at = 0;
  int64_t space_sum = 0;
  ArchiveEntry* last = nullptr;
  for (int32_t i = 0; i < archive->count; ++i) {
    if (length - at < RECORD_FIXED_BYTES) return false;
    const int name_length = directory[at];
    if (length - at < RECORD_FIXED_BYTES + name_length) return false;
    auto* entry = static_cast<ArchiveEntry*>(counted_alloc(sizeof(ArchiveEntry)));
    if (!entry) return false;
    entry->archive = archive;
    entry->prev = last;
    if (last) {
      last->next = entry;
    } else {
      archive->first = entry;
    }
    last = entry;

    memcpy(entry->name, directory + at + 1, name_length);
    unscramble(entry->name, name_length);
    entry->name[name_length] = 0;
    const uint8_t* fields = directory + at + 1 + name_length;
    entry->flags = get_u32_be(fields);
    entry->stored_length = get_u32_be(fields + 4);
    entry->space = get_u32_be(fields + 8);
    entry->size = get_u32_be(fields + 12);
    entry->reserved = get_u32_be(fields + 16);
    entry->offset = get_u32_be(fields + 20);
    space_sum += entry->space;
    at += RECORD_FIXED_BYTES + name_length;
  }

  // The data area ends where the directory begins; the entries' space says
  // how far back it starts, and that must still be inside the file.
  const int64_t data_start = directory_start - space_sum;
  if (data_start < 0) return false;
  archive->data_start = data_start;
  for (ArchiveEntry* entry = archive->first; entry; entry = entry->next) {
    const int64_t start = data_start + entry->offset;
    const bool has_data = !(entry->flags & ARCHIVE_FLAG_NO_DATA);
    // The 32-bit field cannot hold a start beyond 4 GiB; an entry without
    // data never uses its offset.
    if (has_data && (start + entry->stored_length > directory_start || start > UINT32_MAX)) return false;
    entry->offset = static_cast<uint32_t>(start);
  }
  return true;
}

}  // namespace

Archive* archive_open(const char* path) {
  if (!path || strlen(path) >= sizeof(Archive::path)) return nullptr;
  auto* archive = static_cast<Archive*>(counted_alloc(sizeof(Archive)));
  if (!archive) return nullptr;
  strcpy(archive->path, path);
  // Read-only: nothing here ever writes to an archive, so there is no reason
  // to ask for write access (and read-only copies open just the same).
  archive->stream = open_regular_file(path);
  if (!archive->stream) {
    archive_close(archive);
    return nullptr;
  }

  uint8_t trailer[ARCHIVE_TRAILER_SIZE];
  int64_t file_length = -1;
  if (fseeko(archive->stream, 0, SEEK_END) == 0) file_length = ftello(archive->stream);
  if (file_length < ARCHIVE_TRAILER_SIZE ||
      !read_at(archive->stream, file_length - ARCHIVE_TRAILER_SIZE, trailer, sizeof trailer) ||
      memcmp(trailer + 8, ARCHIVE_MAGIC, sizeof ARCHIVE_MAGIC) != 0 ||
      (trailer[6] << 8 | trailer[7]) != ARCHIVE_VERSION) {
    archive_close(archive);
    return nullptr;
  }
  archive->directory_position = static_cast<int32_t>(get_u32_be(trailer));
  archive->count = trailer[4] << 8 | trailer[5];

  // The directory lies between the data area and the trailer.
  const int64_t directory_start = file_length + archive->directory_position;
  const int64_t directory_length = -static_cast<int64_t>(archive->directory_position) - ARCHIVE_TRAILER_SIZE;
  bool ok = directory_length >= 0 && directory_start >= 0 &&
            directory_length >= static_cast<int64_t>(archive->count) * RECORD_FIXED_BYTES;
  uint8_t* directory = nullptr;
  if (ok) {
    directory = static_cast<uint8_t*>(counted_alloc(static_cast<size_t>(directory_length)));
    ok = directory && read_at(archive->stream, directory_start, directory, static_cast<size_t>(directory_length)) &&
         read_directory(archive, directory, directory_length, directory_start);
  }
  counted_free(directory);
  if (!ok) {
    archive_close(archive);
    return nullptr;
  }
  return archive;
}

ArchiveEntry* archive_find(Archive* archive, const char* name) {
  if (!archive || !name) return nullptr;
  for (ArchiveEntry* entry = archive->first; entry; entry = entry->next)
    if (strcasecmp(entry->name, name) == 0) return entry;
  return nullptr;
}

bool archive_size_possible(const ArchiveEntry* entry) {
  if (!entry) return false;
  if ((entry->flags & ARCHIVE_FLAG_NO_DATA) || !(entry->flags & ARCHIVE_FLAG_LZO)) return true;
  // Every decoder instruction yields fewer than 256 bytes per byte it reads.
  return entry->size <= 256 * static_cast<uint64_t>(entry->space) + 256;
}

int archive_read(ArchiveEntry* entry, void* destination) {
  if (!entry || !destination) return 0;
  if (entry->flags & ARCHIVE_FLAG_NO_DATA) return 1;
  if (!archive_size_possible(entry)) return 0;
  FILE* stream = entry->archive->stream;

  if (!(entry->flags & ARCHIVE_FLAG_LZO)) {
    // Stored bytes beyond the entry's size would run past the destination.
    if (entry->stored_length > entry->size ||
        !read_at(stream, entry->offset, destination, entry->stored_length))
      return 0;
    if (entry->flags & ARCHIVE_FLAG_SCRAMBLED) unscramble(destination, static_cast<int32_t>(entry->stored_length));
    return 1;
  }

  // The decompressor reads space bytes; the stored bytes must fit in them.
  if (entry->stored_length > entry->space || !lzo_ready()) return 0;
  auto* packed = static_cast<uint8_t*>(counted_alloc(entry->space));
  if (!packed) {
    char what[sizeof entry->archive->path + sizeof entry->name + 2];
    snprintf(what, sizeof what, "%s:%s", entry->archive->path, entry->name);
    data_report_no_memory(what, entry->space);
    return 0;
  }
  int ok = 0;
  if (read_at(stream, entry->offset, packed, entry->stored_length)) {
    if (entry->flags & ARCHIVE_FLAG_SCRAMBLED) unscramble(packed, static_cast<int32_t>(entry->stored_length));
    lzo_uint out_length = entry->size;
    const int result = lzo1x_decompress_safe(packed, entry->space, static_cast<uint8_t*>(destination),
                                             &out_length, nullptr);
    // Only a whole stream that fills the entry exactly counts.
    ok = result == LZO_E_OK && out_length == entry->size;
  }
  counted_free(packed);
  return ok;
}

void archive_close(Archive* archive) {
  if (!archive) return;
  if (archive->stream) fclose(archive->stream);
  for (ArchiveEntry* entry = archive->first; entry;) {
    ArchiveEntry* next = entry->next;
    counted_free(entry);
    entry = next;
  }
  counted_free(archive);
}

void unscramble(void* block, int32_t length) {
  auto* bytes = static_cast<uint8_t*>(block);
  // In whole rounds of the mask, which the compiler turns into wide XORs.
  int32_t i = 0;
  for (; length - i >= 256; i += 256)
    for (int j = 0; j < 256; ++j) bytes[i + j] ^= scramble_mask[j];
  for (int j = 0; i < length; ++i, ++j) bytes[i] ^= scramble_mask[j];
}
