// Reads ".dbf" archives: a 16-byte trailer at the end points back to a
// directory of entries whose bytes may be LZO1X-compressed and/or scrambled.
// All numbers are big-endian. Only reading lives here; tools/ writes archives.
#pragma once
#include <cstdint>
#include <cstdio>

constexpr uint32_t ARCHIVE_FLAG_LZO = 1;        // stored bytes are LZO1X
constexpr uint32_t ARCHIVE_FLAG_SCRAMBLED = 2;  // stored bytes are scrambled
constexpr uint32_t ARCHIVE_FLAG_NO_DATA = 4;    // no stored bytes; reads as zeros
constexpr uint16_t ARCHIVE_VERSION = 272;       // 0x0110
constexpr char ARCHIVE_MAGIC[8] = {'U', 'L', 'V', 'D', 'B', 'F', 'S', 0};
constexpr int ARCHIVE_TRAILER_SIZE = 16;

// The fixed 256-byte sequence that scrambling combines with each byte
// (byte i with mask[i % 256]); shared by the reader and every writer.
extern const uint8_t scramble_mask[256];

struct Archive;

struct ArchiveEntry {
  ArchiveEntry* prev;
  ArchiveEntry* next;
  Archive* archive;
  uint32_t flags;
  uint32_t stored_length;
  uint32_t space;
  uint32_t size;
  uint32_t reserved;
  uint32_t offset;  // absolute file offset after archive_open
  char name[256];   // descrambled, zero-terminated
};

struct Archive {
  int32_t count;
  ArchiveEntry* first;
  char path[256];
  FILE* stream;
  int32_t directory_position;  // from the trailer, relative to the end
  int64_t data_start;          // absolute start of the data area
};

// Null if the file is missing, shorter than the trailer, not an archive, or
// its directory does not fit the file.
Archive* archive_open(const char* path);
// First entry whose name equals name ignoring case, or null.
ArchiveEntry* archive_find(Archive* archive, const char* name);
// False when the entry's stored bytes cannot yield its size: an LZO1X stream
// expands at most 255-fold, so a larger size is damage, refused before a
// block of that size is allocated.
bool archive_size_possible(const ArchiveEntry* entry);
// Reads the entry into destination (entry->size bytes, zero-filled); 1 only
// on complete success.
int archive_read(ArchiveEntry* entry, void* destination);
void archive_close(Archive* archive);
// Scrambles or unscrambles (the same operation) length bytes in place.
void unscramble(void* block, int32_t length);
