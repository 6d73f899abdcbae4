// Shared by the file fuzzers: a private working directory. The heap is not
// limited here: the readers' own bounds must keep every input's cost in
// check, and libFuzzer's -malloc_limit_mb and -rss_limit_mb report one that
// does not.
#pragma once
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "services/alloc.h"

inline void fuzz_enter_scratch_dir() {
  static char pattern[] = "/tmp/velmora-fuzz-XXXXXX";
  if (!mkdtemp(pattern) || chdir(pattern) != 0) abort();
  atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(pattern, ignored);
  });
}

inline void fuzz_write_file(const char* path, const uint8_t* data, size_t size) {
  FILE* out = fopen(path, "wb");
  if (!out || fwrite(data, 1, size, out) != size || fclose(out) != 0) abort();
}

// Every counted block an input took must be back when it is done.
inline void fuzz_expect_no_leak() {
  if (mem_live_blocks() != 0 || mem_live_bytes() != 0) {
    fprintf(stderr, "counted blocks left: %d (%d bytes)\n", mem_live_blocks(), mem_live_bytes());
    abort();
  }
}
