// velmora-list-syncs FILE.xm: prints every sync code (effect W) of a module in
// playing-table order, one line each: "order 3 row 16 time 41.280 code 0x31".
// The time is libopenmpt's for that position, in seconds from the start.
// Exit codes: 0 listed, 1 the file cannot be read or is not a module we read,
// 2 bad arguments.
#include <libopenmpt/libopenmpt.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/xm_reader.h"

int main(int argc, char** argv) {
  if (argc != 2 || argv[1][0] == 0) {
    std::fprintf(stderr, "usage: velmora-list-syncs FILE.xm\n");
    return 2;
  }
  const char* path = argv[1];
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    std::fprintf(stderr, "velmora-list-syncs: cannot read %s: it is a directory\n", path);
    return 1;
  }
  // Opened without blocking and checked first: a FIFO would block for ever.
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  struct stat info;
  FILE* file = nullptr;
  if (fd >= 0 && fstat(fd, &info) == 0 && (!S_ISREG(info.st_mode) || info.st_size > XM_MAX_FILE_BYTES)) {
    close(fd);
    if (!S_ISREG(info.st_mode))
      std::fprintf(stderr, "velmora-list-syncs: cannot read %s: it is not a regular file\n", path);
    else
      std::fprintf(stderr, "velmora-list-syncs: cannot read %s: it is %lld bytes long, more than the %lld a module may have\n",
                   path, (long long)info.st_size, XM_MAX_FILE_BYTES);
    return 1;
  }
  if (fd >= 0 && fcntl(fd, F_SETFL, O_RDONLY) == 0) file = fdopen(fd, "rb");
  if (!file) {
    std::fprintf(stderr, "velmora-list-syncs: cannot read %s: %s\n", path, std::strerror(errno));
    if (fd >= 0) close(fd);
    return 1;
  }
  std::vector<uint8_t> bytes;
  uint8_t block[65536];
  size_t n;
  while ((n = std::fread(block, 1, sizeof block, file)) > 0) bytes.insert(bytes.end(), block, block + n);
  bool read_failed = std::ferror(file);
  std::fclose(file);
  if (read_failed) {
    std::fprintf(stderr, "velmora-list-syncs: cannot read %s: read error\n", path);
    return 1;
  }

  XmSyncTable table;
  char why[160];
  switch (xm_read(bytes.data(), bytes.size(), &table, why, sizeof why)) {
    case XM_READ_OK:
      break;
    case XM_READ_NOT_XM:
      std::fprintf(stderr, "velmora-list-syncs: %s is not a module: %s\n", path, why);
      return 1;
    case XM_READ_UNSUPPORTED:
      std::fprintf(stderr, "velmora-list-syncs: %s is not a module we read: %s\n", path, why);
      return 1;
    case XM_READ_DAMAGED:
      std::fprintf(stderr, "velmora-list-syncs: %s is a damaged module: %s\n", path, why);
      return 1;
  }

  openmpt_module* decoder = openmpt_module_create_from_memory2(
      bytes.data(), bytes.size(), openmpt_log_func_silent, nullptr, openmpt_error_func_store,
      nullptr, nullptr, nullptr, nullptr);
  if (!decoder) {
    std::fprintf(stderr, "velmora-list-syncs: %s: the decoder refused the module\n", path);
    return 1;
  }
  for (int order = 0; order < table.song_length; order++) {
    for (int row = 0; row < xm_rows_at(table, order); row++) {
      int count = 0;
      const uint8_t* codes = xm_codes_at(table, order, row, &count);
      if (count == 0) continue;
      double seconds = openmpt_module_set_position_order_row(decoder, order, row);
      for (int i = 0; i < count; i++)
        std::printf("order %d row %d time %.3f code 0x%02X\n", order, row, seconds, codes[i]);
    }
  }
  openmpt_module_destroy(decoder);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
