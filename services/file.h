// Reads the show's data files whole into memory. A path is looked up first in
// archives named after its directory levels (shortest prefix first), then as
// a loose file; the typed readers serve the binary formats.
#pragma once
#include <cstdint>
#include <cstdio>

constexpr int DATA_PATH_MAX = 256;  // buffers hold 255 characters and a 0

struct MemFile {
  int32_t size;
  int32_t position;  // may lie beyond size after a seek
  uint8_t* data;     // counted block owned by the MemFile
};

// Only mode "rb" (any case) is supported; null on failure.
MemFile* data_open(const char* path, const char* mode);
void data_close(MemFile* file);
// origin 0: set, 1: from position, 2: from size; other origins do nothing,
// and so does a seek to before the start (or past INT32_MAX), as with stdio.
void data_seek(MemFile* file, int32_t offset, int origin);
// Copies whole elements only; returns the number copied.
int32_t data_read(void* destination, int32_t element_size, int32_t count, MemFile* file);
// Single-value readers; past the end they return 0 and leave the position.
uint8_t data_read_byte(MemFile* file);
int32_t data_read_int32(MemFile* file);  // little-endian
float data_read_float(MemFile* file);    // little-endian IEEE single
uint16_t data_read_u16_be(MemFile* file);
uint32_t data_read_u32_be(MemFile* file);

// The file's bytes as a counted block owned by the caller, or null; the size
// goes through size_out when it is not null.
void* load_whole(const char* path, int32_t* size_out);
// A loose file's bytes (no archive lookup), or null.
void* read_whole_file(const char* path, int32_t* size_out);

// 1 and the location (archive path, empty for a loose file, and entry name;
// DATA_PATH_MAX bytes each) if the file exists in an archive or loose, else 0.
// Paths longer than 255 characters are rejected.
int resolve_path(const char* path, char* archive_path, char* name);

// A zero-filled counted block of size bytes for reading the file path; when
// it cannot be had, prints the cause line "Out of memory: PATH needs N
// bytes" (before the loader's own messages) and returns null.
void* data_alloc(size_t size, const char* path);
void data_report_no_memory(const char* path, int64_t bytes);

// A stream opened for reading when path names a regular file, else null. The
// file is checked before any blocking open or read, so a FIFO, a device or a
// directory in its place fails at once. Used by the archive reader and the
// tools too.
FILE* open_regular_file(const char* path);

// Readers on an open stdio stream, for the archive code. At the end of the
// stream they return 0.
uint8_t stream_read_byte(FILE* stream);
uint16_t stream_read_u16_be(FILE* stream);
uint32_t stream_read_u32_be(FILE* stream);
