// Data files read whole into memory, from an archive entry or a loose file.
#include "services/file.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "services/alloc.h"
#include "services/archive.h"
#include "services/printable.h"

namespace {

constexpr int PATH_CHARS = DATA_PATH_MAX - 1;

// Bytes left at the position, or 0 when the position lies outside the file.
int32_t bytes_left(const MemFile* file) {
  if (file->position < 0 || file->position >= file->size) return 0;
  return file->size - file->position;
}

// Copies n bytes at the position and advances, or returns false (position
// unchanged) when fewer are left.
bool take(MemFile* file, void* out, int32_t n) {
  if (bytes_left(file) < n) return false;
  memcpy(out, file->data + file->position, static_cast<size_t>(n));
  file->position += n;
  return true;
}

// True when the archive at archive_path holds an entry called name.
bool archive_has(const char* archive_path, const char* name) {
  Archive* archive = archive_open(archive_path);
  if (!archive) return false;
  const bool found = archive_find(archive, name) != nullptr;
  archive_close(archive);
  return found;
}

// Reads the entry name of the archive into a fresh counted block; path is
// the data path asked for, for the cause line.
uint8_t* read_entry(const char* path, const char* archive_path, const char* name, int32_t* size) {
  Archive* archive = archive_open(archive_path);
  if (!archive) return nullptr;
  uint8_t* data = nullptr;
  ArchiveEntry* entry = archive_find(archive, name);
  // A MemFile counts its bytes in 32 bits.
  if (entry && !archive_size_possible(entry)) entry = nullptr;
  if (entry && entry->size > INT32_MAX) data_report_no_memory(path, entry->size);
  if (entry && entry->size <= INT32_MAX) {
    data = static_cast<uint8_t*>(data_alloc(entry->size, path));
    if (data && !archive_read(entry, data)) {
      counted_free(data);
      data = nullptr;
    }
    if (data) *size = static_cast<int32_t>(entry->size);
  }
  archive_close(archive);
  return data;
}

}  // namespace

void data_report_no_memory(const char* path, int64_t bytes) {
  char shown[4 * DATA_PATH_MAX];
  printf("Out of memory: %s needs %lld bytes\n", printable(path, shown, sizeof shown), static_cast<long long>(bytes));
}

void* data_alloc(size_t size, const char* path) {
  void* block = counted_alloc(size);
  if (!block) data_report_no_memory(path, static_cast<int64_t>(size));
  return block;
}

FILE* open_regular_file(const char* path) {
  if (!path) return nullptr;
  // Opened without blocking and checked before anything is read: a FIFO or a
  // device in place of a data file would otherwise hold the open (or the
  // first read) for ever.
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return nullptr;
  struct stat info;
  const int flags = fcntl(fd, F_GETFL);
  FILE* stream = nullptr;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0)
    stream = fdopen(fd, "rb");
  if (!stream) close(fd);
  return stream;
}

int resolve_path(const char* path, char* archive_path, char* name) {
  if (!path || strlen(path) > PATH_CHARS) return 0;
  char prefix[DATA_PATH_MAX];
  char candidate[DATA_PATH_MAX + 4];
  int length = 0;
  for (const char* p = path; *p; ++p) {
    if (*p != '/' && *p != '\\') {
      prefix[length++] = *p;
      continue;
    }
    prefix[length] = 0;
    // An archive path that would not fit 255 characters cannot be one.
    if (length + 4 <= PATH_CHARS) {
      snprintf(candidate, sizeof candidate, "%s.dbf", prefix);
      if (archive_has(candidate, p + 1)) {
        strcpy(archive_path, candidate);
        strcpy(name, p + 1);
        return 1;
      }
    }
    prefix[length++] = '/';
  }
  prefix[length] = 0;
  FILE* stream = open_regular_file(prefix);
  if (!stream) return 0;
  fclose(stream);
  archive_path[0] = 0;
  strcpy(name, prefix);
  return 1;
}

void* read_whole_file(const char* path, int32_t* size_out) {
  if (!path) return nullptr;
  FILE* stream = open_regular_file(path);
  if (!stream) return nullptr;
  void* data = nullptr;
  const long start = ftell(stream);
  if (start >= 0 && fseek(stream, 0, SEEK_END) == 0) {
    const long length = ftell(stream);
    if (length - start > INT32_MAX) data_report_no_memory(path, length - start);
    if (length >= start && length - start <= INT32_MAX && fseek(stream, start, SEEK_SET) == 0) {
      const size_t n = static_cast<size_t>(length - start);
      data = data_alloc(n, path);
      if (data && fread(data, 1, n, stream) != n) {
        counted_free(data);
        data = nullptr;
      }
      if (data && size_out) *size_out = static_cast<int32_t>(n);
    }
  }
  fclose(stream);
  return data;
}

MemFile* data_open(const char* path, const char* mode) {
  if (!mode || strcasecmp(mode, "rb") != 0) return nullptr;
  char archive_path[DATA_PATH_MAX];
  char name[DATA_PATH_MAX];
  if (!resolve_path(path, archive_path, name)) return nullptr;
  auto* file = static_cast<MemFile*>(data_alloc(sizeof(MemFile), path));
  if (!file) return nullptr;
  int32_t size = 0;
  file->data = static_cast<uint8_t*>(archive_path[0] ? read_entry(path, archive_path, name, &size)
                                                     : read_whole_file(name, &size));
  if (!file->data) {
    counted_free(file);
    return nullptr;
  }
  file->size = size;
  file->position = 0;
  return file;
}

void data_close(MemFile* file) {
  if (!file) return;
  counted_free(file->data);
  counted_free(file);
}

void data_seek(MemFile* file, int32_t offset, int origin) {
  int64_t base;
  switch (origin) {
    case 0: base = 0; break;
    case 1: base = file->position; break;
    case 2: base = file->size; break;
    default: return;
  }
  // As with a stdio stream, a seek before the start (or beyond what the
  // position can hold) is refused and changes nothing.
  const int64_t target = base + offset;
  if (target < 0 || target > INT32_MAX) return;
  file->position = static_cast<int32_t>(target);
}

int32_t data_read(void* destination, int32_t element_size, int32_t count, MemFile* file) {
  if (element_size <= 0 || count <= 0) return 0;
  const int32_t left = bytes_left(file);
  if (left == 0) return 0;
  if (static_cast<int64_t>(element_size) * count > left) count = left / element_size;
  const int32_t bytes = element_size * count;
  memcpy(destination, file->data + file->position, static_cast<size_t>(bytes));
  file->position += bytes;
  return count;
}

uint8_t data_read_byte(MemFile* file) {
  uint8_t b = 0;
  take(file, &b, 1);
  return b;
}

int32_t data_read_int32(MemFile* file) {
  uint8_t b[4];
  if (!take(file, b, 4)) return 0;
  return static_cast<int32_t>(b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24);
}

float data_read_float(MemFile* file) {
  const int32_t bits = data_read_int32(file);
  float value;
  memcpy(&value, &bits, sizeof value);
  return value;
}

uint16_t data_read_u16_be(MemFile* file) {
  uint8_t b[2];
  if (!take(file, b, 2)) return 0;
  return static_cast<uint16_t>(b[0] << 8 | b[1]);
}

uint32_t data_read_u32_be(MemFile* file) {
  uint8_t b[4];
  if (!take(file, b, 4)) return 0;
  return static_cast<uint32_t>(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3];
}

void* load_whole(const char* path, int32_t* size_out) {
  MemFile* file = data_open(path, "rb");
  if (!file) return nullptr;
  void* data = file->data;
  if (size_out) *size_out = file->size;
  counted_free(file);
  return data;
}

uint8_t stream_read_byte(FILE* stream) {
  const int c = fgetc(stream);
  return c == EOF ? 0 : static_cast<uint8_t>(c);
}

uint16_t stream_read_u16_be(FILE* stream) {
  uint8_t b[2];
  if (fread(b, 1, 2, stream) != 2) return 0;
  return static_cast<uint16_t>(b[0] << 8 | b[1]);
}

uint32_t stream_read_u32_be(FILE* stream) {
  uint8_t b[4];
  if (fread(b, 1, 4, stream) != 4) return 0;
  return static_cast<uint32_t>(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3];
}
