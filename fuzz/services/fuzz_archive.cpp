// Archives from arbitrary bytes: open, find and read every entry directly
// and through the file layer's path lookup.
#include <cstring>
#include <string>

#include "fuzz/services/fuzz_scratch.h"
#include "services/archive.h"
#include "services/file.h"
#include "services/alloc.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_enter_scratch_dir();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_write_file("fz.dbf", data, size);
  Archive* archive = archive_open("fz.dbf");
  if (!archive) {
    fuzz_expect_no_leak();
    return 0;
  }
  int count = 0;
  for (ArchiveEntry* entry = archive->first; entry; entry = entry->next, ++count) {
    if (strlen(entry->name) > 255) abort();
    ArchiveEntry* found = archive_find(archive, entry->name);
    if (!found || strcasecmp(found->name, entry->name) != 0) abort();
    void* block = counted_alloc(entry->size);
    if (block) {
      archive_read(entry, block);
      counted_free(block);
    }
    // The same entry through the file layer ("fz/<name>" finds fz.dbf).
    const std::string path = std::string("fz/") + entry->name;
    if (path.size() <= 255) data_close(data_open(path.c_str(), "rb"));
  }
  if (count != archive->count) abort();
  archive_close(archive);
  fuzz_expect_no_leak();
  return 0;
}
