// Path resolution through archives and loose files, whole-file loading and
// the memory-file readers.
#include "services/file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "services/alloc.h"
#include "services/archive.h"
#include "tests/services/dbf_layout.h"
#include "tests/support/scratch_dir.h"
#include "tools/writers/dbf_writer.h"

namespace {

// A MemFile over bytes held by the test (not from data_open).
struct TestFile {
  // Backing storage for file, whose data pointer refers into this vector. A copied TestFile would
  // still point at the original's bytes, and growing the vector could leave the pointer dangling.
  std::vector<uint8_t> bytes;
  MemFile file;
  explicit TestFile(std::vector<uint8_t> b) : bytes(std::move(b)) {
    // Takes the size from the member, because b has been moved from by now and no longer holds the
    // bytes.
    file = {static_cast<int32_t>(bytes.size()), 0, bytes.data()};
  }
};

// Values run 1, 2, 3 and wrap after 255, so index 255 holds 0 and index 256 holds 1. Neighbours
// differ, so a copy from the wrong offset shows.
std::vector<uint8_t> counting_bytes(size_t n) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i + 1);
  return bytes;
}

TEST(DataRead, CopiesWholeElementsOnly) {
  struct Case {
    const char* name;
    int32_t size, position, element_size, count;
    int32_t returned, position_after;
  };
  // The expected count is the smaller of the request and the whole elements left. With size 20 and
  // position 10, 10 bytes hold two 4-byte elements, so 2 is returned and the position moves by 8
  // to 18; the last 2 bytes stay unread. In the overflow row 0x10000 * 0x10000 is 2^32, which
  // wraps to 0 in 32 bits, and nothing may be copied.
  const std::vector<Case> cases = {
      {"3 of 4 bytes with 10 left", 20, 10, 4, 3, 2, 18},
      {"exactly what is left", 12, 0, 4, 3, 3, 12},
      {"fewer than one element left", 10, 7, 4, 1, 0, 7},
      {"at the end", 10, 10, 1, 5, 0, 10},
      {"beyond the end", 10, 15, 1, 5, 0, 15},
      {"element size 0", 10, 0, 0, 5, 0, 0},
      {"count 0", 10, 0, 1, 0, 0, 0},
      {"negative count", 10, 0, 1, -2, 0, 0},
      {"bytes of one", 10, 3, 1, 100, 7, 10},
      {"a count whose byte size overflows", 10, 0, 0x10000, 0x10000, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestFile t(counting_bytes(static_cast<size_t>(c.size)));
    t.file.position = c.position;
    std::vector<uint8_t> out(64, 0xEE);
    EXPECT_EQ(data_read(out.data(), c.element_size, c.count, &t.file), c.returned);
    EXPECT_EQ(t.file.position, c.position_after);
    const int32_t copied = c.position_after - c.position;
    for (int32_t i = 0; i < copied; ++i) EXPECT_EQ(out[i], t.bytes[c.position + i]);
    // The first byte after the copied ones must still hold the fill value 0xEE. With 3 elements
    // asked for and 2 delivered that is out[8]. counting_bytes first gives 0xEE at index 237, far
    // beyond these sizes, so real data cannot pass for the fill.
    EXPECT_EQ(out[copied], 0xEE);
  }
}

TEST(DataSeek, OriginsAndRefusedTargets) {
  struct Case {
    int32_t start, offset;
    int origin;
    int32_t position;
  };
  // The rows seek in 20 bytes from position 5. Origin 0 counts from the start, 1 from the current
  // position, 2 from the end: -4 from the end gives 16. A target past the end, such as 30 or 24,
  // is accepted. An unknown origin, a negative target (5 - 6 or 20 - 21) or a sum beyond the int32
  // range leaves the position at 5.
  for (const Case& c : {Case{5, 3, 0, 3}, Case{5, 3, 1, 8}, Case{5, -4, 2, 16}, Case{5, 30, 0, 30}, Case{5, 4, 2, 24},
                        Case{5, 7, 3, 5}, Case{5, 7, -1, 5}, Case{5, -6, 1, 5}, Case{5, -21, 2, 5},
                        Case{5, INT32_MAX, 1, 5}}) {
    SCOPED_TRACE(testing::Message() << c.start << " " << c.offset << " " << c.origin);
    TestFile t(counting_bytes(20));
    t.file.position = c.start;
    data_seek(&t.file, c.offset, c.origin);
    EXPECT_EQ(t.file.position, c.position);
  }
}

TEST(DataSeek, FromTheEndThenReadTheLastFourBytes) {
  TestFile t({9, 9, 9, 0xCA, 0xFE, 0xBA, 0xBE});
  data_seek(&t.file, -4, 2);
  EXPECT_EQ(data_read_u32_be(&t.file), 0xCAFEBABEu);
  EXPECT_EQ(t.file.position, 7);
}

TEST(ValueReaders, ByteOrdersAndWhatTheyReturnPastTheEnd) {
  float one_and_a_half = 1.5f;
  uint8_t f[4];
  memcpy(f, &one_and_a_half, 4);
  const std::vector<uint8_t> bytes = {0x01, 0x02, 0x03, 0x84, f[0], f[1], f[2], f[3]};
  struct Case {
    const char* name;
    int32_t position;
    uint64_t value;
    int32_t position_after;
    int which;  // 0 byte, 1 int32, 2 u16 be, 3 u32 be, 4 float bits
  };
  // A reader that lacks enough bytes returns 0 and does not move: from position 5 of 8 an int32
  // has only 3 bytes left, so the position stays 5 and no partial value comes out.
  const std::vector<Case> cases = {
      {"byte", 0, 0x01, 1, 0},
      {"int32 little-endian", 0, 0x84030201, 4, 1},
      {"u16 big-endian", 0, 0x0102, 2, 2},
      {"u32 big-endian", 0, 0x01020384, 4, 3},
      {"float little-endian", 4, 0x3FC00000, 8, 4},
      {"byte at the end", 8, 0, 8, 0},
      {"int32 with 3 left", 5, 0, 5, 1},
      {"u16 with 1 left", 7, 0, 7, 2},
      {"u32 with 2 left", 6, 0, 6, 3},
      {"float beyond the end", 12, 0, 12, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestFile t(bytes);
    t.file.position = c.position;
    uint64_t got = 0;
    switch (c.which) {
      case 0: got = data_read_byte(&t.file); break;
      // Going through uint32_t first stops sign extension; widened directly, the negative value
      // would become 0xFFFFFFFF84030201 instead of 0x84030201.
      case 1: got = static_cast<uint32_t>(data_read_int32(&t.file)); break;
      case 2: got = data_read_u16_be(&t.file); break;
      case 3: got = data_read_u32_be(&t.file); break;
      case 4: {
        const float v = data_read_float(&t.file);
        uint32_t bits;
        memcpy(&bits, &v, 4);
        got = bits;
        break;
      }
    }
    EXPECT_EQ(got, c.value);
    EXPECT_EQ(t.file.position, c.position_after);
  }
}

TEST(StreamReaders, BigEndianAndZeroAtTheEnd) {
  FILE* stream = tmpfile();
  ASSERT_NE(stream, nullptr);
  const uint8_t bytes[] = {0x7F, 0x12, 0x34, 0xDE, 0xAD, 0xBE, 0xEF, 0x55};
  fwrite(bytes, 1, sizeof bytes, stream);
  rewind(stream);
  EXPECT_EQ(stream_read_byte(stream), 0x7F);
  EXPECT_EQ(stream_read_u16_be(stream), 0x1234);
  EXPECT_EQ(stream_read_u32_be(stream), 0xDEADBEEFu);
  EXPECT_EQ(stream_read_u32_be(stream), 0u);  // one byte left
  EXPECT_EQ(stream_read_u16_be(stream), 0u);
  // The failed four-byte read above has used up the last byte, so this returns 0 and not 0x55. The
  // memory-file readers differ: they keep their position when too few bytes are left.
  EXPECT_EQ(stream_read_byte(stream), 0);
  fclose(stream);
}

TEST(DataOpen, OnlyModeRbInAnyCase) {
  ScratchDir dir;
  write_bytes("loose.bin", {1, 2, 3});
  struct Case {
    const char* mode;
    bool opens;
  };
  for (const Case& c : {Case{"rb", true}, Case{"RB", true}, Case{"rB", true}, Case{"r", false}, Case{"wb", false},
                        Case{"rb+", false}, Case{"", false}, Case{nullptr, false}}) {
    SCOPED_TRACE(c.mode ? c.mode : "(null)");
    MemFile* file = data_open("loose.bin", c.mode);
    EXPECT_EQ(file != nullptr, c.opens);
    if (file) {
      EXPECT_EQ(file->size, 3);
      EXPECT_EQ(file->position, 0);
      EXPECT_EQ(file->data[2], 3);
    }
    // Runs for the refused modes as well, so data_close is also handed null here.
    data_close(file);
  }
}

TEST(DataOpen, ZeroLengthFileAndThingsThatAreNotFiles) {
  ScratchDir dir;
  write_bytes("data/empty.bin", {});
  const int32_t blocks = mem_live_blocks();
  MemFile* file = data_open("data/empty.bin", "rb");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->size, 0);
  // An empty file still gets a non-null block, which keeps it distinct from a failed open or load.
  EXPECT_NE(file->data, nullptr);
  EXPECT_EQ(data_read_byte(file), 0);
  data_close(file);

  // Starts at -1 so that the 0 checked below must have been stored by read_whole_file.
  int32_t size = -1;
  void* bytes = read_whole_file("data/empty.bin", &size);
  EXPECT_NE(bytes, nullptr);
  EXPECT_EQ(size, 0);
  counted_free(bytes);

  EXPECT_EQ(data_open("data", "rb"), nullptr);  // a directory
  EXPECT_EQ(data_open("data/missing.bin", "rb"), nullptr);
  EXPECT_EQ(read_whole_file("data", nullptr), nullptr);
  EXPECT_EQ(read_whole_file("missing", nullptr), nullptr);
  EXPECT_EQ(load_whole("missing", nullptr), nullptr);
  EXPECT_EQ(mem_live_blocks(), blocks);
}

TEST(LoadWhole, HandsOverTheDataBlockOnly) {
  ScratchDir dir;
  write_bytes("data/x/file.bin", counting_bytes(1000));
  const int32_t blocks = mem_live_blocks();
  int32_t size = 0;
  auto* bytes = static_cast<uint8_t*>(load_whole("data/x/file.bin", &size));
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(size, 1000);
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + size), counting_bytes(1000));
  // The caller ends up with one block, the bytes themselves, and releases it with counted_free. A
  // MemFile left alive behind it would show here as a second block.
  EXPECT_EQ(mem_live_blocks(), blocks + 1);
  counted_free(bytes);
  bytes = static_cast<uint8_t*>(load_whole("data/x/file.bin", nullptr));  // the size is optional
  EXPECT_NE(bytes, nullptr);
  counted_free(bytes);
}

struct ResolveCase {
  const char* name;
  std::vector<std::pair<std::string, std::vector<DbfEntrySource>>> archives;
  std::vector<std::string> loose;
  const char* path;
  int found;
  // Empty when the loose file is expected; entry then holds the whole path with forward slashes.
  // For an archive hit, entry is the rest of the path after the archive's directory part. Neither
  // is compared when found is 0.
  const char* archive_path;
  const char* entry;
};

TEST(ResolvePath, ShortestArchivePrefixFirstThenTheLooseFile) {
  const std::vector<DbfEntrySource> top = {{"endpart/bgpic.vio", bytes_of("top"), 0}};
  const std::vector<DbfEntrySource> top_without = {{"endpart/other.vio", bytes_of("other"), 0}};
  const std::vector<DbfEntrySource> deeper = {{"bgpic.vio", bytes_of("deeper"), ARCHIVE_FLAG_LZO}};
  const std::string loose = "data/endpart/bgpic.vio";
  // For data/endpart/bgpic.vio the order tried is data.dbf with entry endpart/bgpic.vio, then
  // data/endpart.dbf with entry bgpic.vio, then the loose file. An archive that is there but lacks
  // the entry does not end the search. A path without a separator has no directory part, so
  // bgpic.vio.dbf is not looked into.
  const std::vector<ResolveCase> cases = {
      {"archive beats loose", {{"data.dbf", top}}, {loose}, "data/endpart/bgpic.vio", 1, "data.dbf",
       "endpart/bgpic.vio"},
      {"shallower archive first", {{"data.dbf", top}, {"data/endpart.dbf", deeper}}, {}, "data/endpart/bgpic.vio",
       1, "data.dbf", "endpart/bgpic.vio"},
      {"deeper archive after one lacking the entry", {{"data.dbf", top_without}, {"data/endpart.dbf", deeper}},
       {loose}, "data/endpart/bgpic.vio", 1, "data/endpart.dbf", "bgpic.vio"},
      {"loose after archives lacking it", {{"data.dbf", top_without}}, {loose}, "data/endpart/bgpic.vio", 1, "",
       "data/endpart/bgpic.vio"},
      {"entry names ignore case", {{"data.dbf", top}}, {}, "data/EndPart/BGPIC.vio", 1, "data.dbf",
       "EndPart/BGPIC.vio"},
      {"backslashes find the loose file", {}, {loose}, "data\\endpart\\bgpic.vio", 1, "", "data/endpart/bgpic.vio"},
      {"backslashes find a deeper archive", {{"data/endpart.dbf", deeper}}, {}, "data\\endpart\\bgpic.vio", 1,
       "data/endpart.dbf", "bgpic.vio"},
      // The entry name is the rest of the path as written, so a backslash
      // stays in it and the top archive's "endpart/bgpic.vio" is not it.
      {"backslashes stay in the entry name", {{"data.dbf", top}}, {loose}, "data\\endpart\\bgpic.vio", 1, "",
       "data/endpart/bgpic.vio"},
      {"no separator: loose only", {{"bgpic.vio.dbf", top}}, {"bgpic.vio"}, "bgpic.vio", 1, "", "bgpic.vio"},
      {"nowhere", {{"data.dbf", top_without}}, {}, "data/endpart/bgpic.vio", 0, "", ""},
      {"a directory is not a file", {}, {loose}, "data/endpart", 0, "", ""},
  };
  for (const ResolveCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new directory for each case: a data.dbf left from an earlier row would win over the loose
    // file a later row expects.
    ScratchDir dir;
    for (const auto& [path, entries] : c.archives) write_bytes(path, dbf_encode(entries));
    for (const std::string& path : c.loose) write_bytes(path, bytes_of("loose"));
    // The junk shows that an empty archive_path was written by resolve_path and not merely left
    // alone.
    char archive_path[DATA_PATH_MAX] = "junk";
    char entry[DATA_PATH_MAX] = "junk";
    const int32_t blocks = mem_live_blocks();
    ASSERT_EQ(resolve_path(c.path, archive_path, entry), c.found);
    EXPECT_EQ(mem_live_blocks(), blocks);  // no archive stays open
    if (c.found) {
      EXPECT_STREQ(archive_path, c.archive_path);
      EXPECT_STREQ(entry, c.entry);
    }
  }
}

TEST(ResolvePath, DataOpenReadsTheCopyThatWasResolved) {
  ScratchDir dir;
  // Two copies of bgpic.vio exist under the same path with different content, so the loaded text
  // tells which one was read. solo.bin is not in the archive, so the search falls through to the
  // loose file.
  write_bytes("data.dbf", dbf_encode({{"endpart/bgpic.vio", bytes_of("from the archive"),
                                       ARCHIVE_FLAG_LZO | ARCHIVE_FLAG_SCRAMBLED}}));
  write_bytes("data/endpart/bgpic.vio", bytes_of("loose"));
  write_bytes("data/endpart/solo.bin", bytes_of("loose solo"));
  struct Case {
    const char* path;
    std::string content;
  };
  for (const Case& c : {Case{"data/endpart/bgpic.vio", "from the archive"}, Case{"data/endpart/solo.bin", "loose solo"},
                        Case{"data\\endpart\\solo.bin", "loose solo"}}) {
    SCOPED_TRACE(c.path);
    int32_t size = 0;
    auto* bytes = static_cast<char*>(load_whole(c.path, &size));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::string(bytes, static_cast<size_t>(size)), c.content);
    counted_free(bytes);
  }
}

TEST(ResolvePath, LongPathsAreRejectedWithoutOverrunningBuffers) {
  ScratchDir dir;
  // 255 characters is the longest path; its top directory has 252 so the
  // archive name would be 256 characters long and is not tried.
  const std::string top(252, 'd');
  const std::string longest = top + "/ab";
  ASSERT_EQ(longest.size(), 255u);
  write_bytes(longest, bytes_of("x"));
  char archive_path[DATA_PATH_MAX];
  char entry[DATA_PATH_MAX];
  EXPECT_EQ(resolve_path(longest.c_str(), archive_path, entry), 1);
  EXPECT_STREQ(entry, longest.c_str());
  MemFile* file = data_open(longest.c_str(), "rb");
  EXPECT_NE(file, nullptr);
  data_close(file);
  // One character more, 252 + 4 = 256, crosses the limit; both resolve_path and data_open refuse
  // it.
  const std::string too_long = top + "/abc";
  EXPECT_EQ(resolve_path(too_long.c_str(), archive_path, entry), 0);
  EXPECT_EQ(data_open(too_long.c_str(), "rb"), nullptr);
  EXPECT_EQ(resolve_path(std::string(5000, '/').c_str(), archive_path, entry), 0);
  EXPECT_EQ(resolve_path(nullptr, archive_path, entry), 0);
}

TEST(DataOpen, AnEntryThatCannotBeReadFailsTheOpenAndKeepsNothing) {
  ScratchDir dir;
  // Both entries hold the same 500 bytes, so good.bin serves as the control: the archive's
  // directory stays intact and only the damaged stream of bad.bin fails.
  std::vector<uint8_t> archive = dbf_encode({{"good.bin", counting_bytes(500), ARCHIVE_FLAG_LZO},
                                             {"bad.bin", counting_bytes(500), ARCHIVE_FLAG_LZO}});
  // The second stream's end marker becomes a match reaching before the output.
  archive[dbf_stored_start(archive, 1) + get_be32(archive, dbf_field(archive, 1, DBF_STORED)) - 1] = 0x40;
  write_bytes("data.dbf", archive);
  const int32_t blocks = mem_live_blocks();
  const int32_t bytes = mem_live_bytes();
  MemFile* good = data_open("data/good.bin", "rb");
  ASSERT_NE(good, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(good->data, good->data + good->size), counting_bytes(500));
  data_close(good);
  EXPECT_EQ(data_open("data/bad.bin", "rb"), nullptr);
  heap_set_limit(400);  // the entry's block cannot be had
  EXPECT_EQ(data_open("data/good.bin", "rb"), nullptr);
  // The limit stays in force until it is set again, so it must be lifted before the test ends.
  // Only EXPECT checks stand between setting and lifting it, and those do not leave the test
  // early.
  heap_set_limit(SIZE_MAX);
  EXPECT_EQ(mem_live_blocks(), blocks);
  EXPECT_EQ(mem_live_bytes(), bytes);
}

// A file whose bytes cannot be had fails the open with a line that says so
// and names the file, whether it is loose or in an archive.
TEST(DataOpen, OutOfMemorySaysSoAndNamesTheFile) {
  ScratchDir dir;
  write_bytes("data/loose/big.bin", counting_bytes(5000));
  write_bytes("data/packed.dbf", dbf_encode({{"big.bin", counting_bytes(6000), ARCHIVE_FLAG_LZO}}));
  // 4096 is below both sizes, 5000 for the loose file and 6000 for the entry. The entry's message
  // gives its unpacked size, and the path appears as the caller wrote it, backslashes included.
  heap_set_limit(4096);
  for (const auto& [path, line] : {std::pair<const char*, const char*>{"data/loose/big.bin", "Out of memory: data/loose/big.bin needs 5000 bytes\n"},
                                   {"data\\packed\\big.bin", "Out of memory: data\\packed\\big.bin needs 6000 bytes\n"}}) {
    SCOPED_TRACE(path);
    testing::internal::CaptureStdout();
    EXPECT_EQ(data_open(path, "rb"), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), line);
  }
  heap_set_limit(SIZE_MAX);
  // Compared with 0 and not with a count taken at the start, so blocks left alive by earlier tests
  // in the same process would fail this too.
  EXPECT_EQ(mem_live_blocks(), 0);
}
}  // namespace
