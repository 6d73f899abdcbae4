// The file layer's readers driven by fuzzed operations over a fuzzed file,
// loose or as an archive entry (stored or compressed, scrambled or not): the
// first two bytes give the length of the operation list, the rest is the
// file. Seeks never leave the position negative, reads never copy past the
// end or return more than asked, and single-value readers past the end leave
// the position where it was.
#include <cstring>
#include <vector>

#include "fuzz/services/fuzz_scratch.h"
#include "services/archive.h"
#include "services/file.h"
#include "tools/writers/dbf_writer.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_enter_scratch_dir();
  return 0;
}

namespace {

int32_t take_int32(const uint8_t*& op, const uint8_t* end) {
  uint32_t v = 0;
  for (int i = 0; i < 4 && op < end; ++i) v = v << 8 | *op++;
  return static_cast<int32_t>(v);
}

void run_operations(MemFile* file, const uint8_t* op, const uint8_t* end) {
  std::vector<uint8_t> buffer(4096);
  while (op < end) {
    const uint8_t kind = *op++;
    const int32_t before = file->position;
    const bool inside = before >= 0 && before < file->size;
    switch (kind % 8) {
      case 0: {
        const int32_t offset = take_int32(op, end);
        data_seek(file, offset, kind / 8 % 4);
        if (file->position < 0) abort();
        break;
      }
      case 1: {
        const int32_t element = kind / 8 % 9;  // 0..8, 0 reads nothing
        const int32_t count = op < end ? *op++ : 0;
        const int32_t got = data_read(buffer.data(), element, count, file);
        if (got < 0 || got > count || (got > 0 && file->position > file->size) ||
            file->position != before + got * (got ? element : 0))
          abort();
        break;
      }
      case 2: data_read_byte(file); break;
      case 3: data_read_int32(file); break;
      case 4: data_read_float(file); break;
      case 5: data_read_u16_be(file); break;
      default: data_read_u32_be(file); break;
    }
    // A value that did not fit leaves the position alone.
    if (kind % 8 >= 2 && !inside && file->position != before) abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  size_t ops = static_cast<size_t>(data[0] << 8 | data[1]);
  if (ops > size - 2) ops = size - 2;
  const uint8_t* op = data + 2;
  const std::vector<uint8_t> bytes(data + 2 + ops, data + size);
  // The first operation byte's top bits choose where the file lives.
  const uint8_t where = ops ? op[0] >> 6 : 0;
  const char* path = "fz.bin";
  if (where == 0) {
    fuzz_write_file("fz.bin", bytes.data(), bytes.size());
  } else {
    const uint32_t flags = where == 1 ? 0 : where == 2 ? ARCHIVE_FLAG_LZO : ARCHIVE_FLAG_LZO | ARCHIVE_FLAG_SCRAMBLED;
    const std::vector<uint8_t> archive = dbf_encode({{"Dir\\fz.bin", bytes, flags}});
    fuzz_write_file("data.dbf", archive.data(), archive.size());
    path = "data/dir\\FZ.bin";
  }
  MemFile* file = data_open(path, "rb");
  if (!file || file->size != static_cast<int32_t>(bytes.size()) ||
      (file->size && memcmp(file->data, bytes.data(), bytes.size()) != 0))
    abort();
  run_operations(file, op, op + ops);
  data_close(file);
  fuzz_expect_no_leak();
  return 0;
}
