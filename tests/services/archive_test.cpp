// The archive reader against a hand-written archive, writer round trips,
// scrambling, and damaged archives and entries.
#include "services/archive.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "services/alloc.h"
#include "services/file.h"
#include "tests/services/dbf_layout.h"
#include "tests/support/scratch_dir.h"
#include "tools/writers/dbf_writer.h"

namespace {

// Four bytes of leading junk, then three entries with data and one without:
// "a.txt" stored, "B/c" scrambled, "lz" as a literal-only LZO1X stream and
// "none" with no data (and an offset no file could hold). Names are
// scrambled with the mask's first bytes 48 6f 9a 5e d0.
const std::vector<uint8_t> literal_archive = {
    'J', 'U', 'N', 'K',
    'h', 'e', 'l', 'l', 'o',
    'x' ^ 0x48, 'y' ^ 0x6f, 'z' ^ 0x9a,
    0x16, 'h', 'e', 'l', 'l', 'o', 0x11, 0x00, 0x00,
    5, 'a' ^ 0x48, '.' ^ 0x6f, 't' ^ 0x9a, 'x' ^ 0x5e, 't' ^ 0xd0,
    0, 0, 0, 0,  0, 0, 0, 5,  0, 0, 0, 5,  0, 0, 0, 5,  0x11, 0x22, 0x33, 0x44,  0, 0, 0, 0,
    3, 'B' ^ 0x48, '/' ^ 0x6f, 'c' ^ 0x9a,
    0, 0, 0, 2,  0, 0, 0, 3,  0, 0, 0, 3,  0, 0, 0, 3,  0, 0, 0, 0,  0, 0, 0, 5,
    2, 'l' ^ 0x48, 'z' ^ 0x6f,
    0, 0, 0, 1,  0, 0, 0, 9,  0, 0, 0, 9,  0, 0, 0, 5,  0, 0, 0, 0,  0, 0, 0, 8,
    4, 'n' ^ 0x48, 'o' ^ 0x6f, 'n' ^ 0x9a, 'e' ^ 0x5e,
    0, 0, 0, 4,  0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 3,  0, 0, 0, 0,  0xFF, 0xFF, 0xFF, 0xF0,
    0xFF, 0xFF, 0xFF, 0x7E,  0x00, 0x04,  0x01, 0x10,  'U', 'L', 'V', 'D', 'B', 'F', 'S', 0,
};

// Reads a whole entry and checks that the read succeeds. The buffer has one byte more than the
// entry so that an entry of size 0 still gets a valid pointer; the extra byte is removed before
// returning.
std::vector<uint8_t> read_entry(ArchiveEntry* entry) {
  std::vector<uint8_t> out(entry->size + 1);  // never a null destination
  EXPECT_EQ(archive_read(entry, out.data()), 1) << entry->name;
  out.pop_back();
  return out;
}

// Makes n bytes that depend just on the arguments, so the same call gives the same data again. The
// compressible form rises by 3 every 37 bytes, with noise of 0 to 3 on every fifth byte: byte 74
// is exactly 6, byte 75 is 6 plus noise. The other form is random and gives a compressor little to
// shorten.
std::vector<uint8_t> pattern(size_t n, bool compressible, uint32_t seed) {
  std::vector<uint8_t> bytes(n);
  std::mt19937 random(seed);
  for (size_t i = 0; i < n; ++i)
    bytes[i] = compressible ? static_cast<uint8_t>((i / 37) * 3 + (i % 5 == 0 ? random() % 4 : 0))
                            : static_cast<uint8_t>(random());
  return bytes;
}

// Keeps the live counters as they were when made; checked at the end.
struct LeakCheck {
  // Read at construction, so the guard has to be declared before the test opens an archive. Its
  // destructor runs when the test's scope ends, after the archive_close calls, and any block still
  // held shows up as a difference.
  int32_t blocks = mem_live_blocks(), bytes = mem_live_bytes();
  ~LeakCheck() {
    EXPECT_EQ(mem_live_blocks(), blocks);
    EXPECT_EQ(mem_live_bytes(), bytes);
  }
};

TEST(Archive, ReadsTheHandWrittenArchive) {
  ScratchDir dir;
  LeakCheck leaks;
  write_bytes("x.dbf", literal_archive);
  Archive* archive = archive_open("x.dbf");
  ASSERT_NE(archive, nullptr);
  EXPECT_EQ(archive->count, 4);
  // Counted back from the end of the file: a 16-byte trailer plus 114 bytes of directory. A record
  // is one length byte, the name and six 4-byte fields, so the four records take 30 + 28 + 27 + 29
  // bytes.
  EXPECT_EQ(archive->directory_position, -130);
  // The file has 151 bytes, so the directory begins at 151 - 130 = 21. The entries' spaces add up
  // to 5 + 3 + 9 = 17, which puts the start of the data at 4, just past the junk.
  EXPECT_EQ(archive->data_start, 4);
  EXPECT_STREQ(archive->path, "x.dbf");

  struct Expected {
    const char* name;
    uint32_t flags, stored, size, reserved, offset;
    std::string content;
  };
  const std::vector<Expected> expected = {
      {"a.txt", 0, 5, 5, 0x11223344, 4, "hello"},
      {"B/c", 2, 3, 3, 0, 9, "xyz"},
      {"lz", 1, 9, 5, 0, 12, "hello"},
      {"none", 4, 0, 3, 0, 0, std::string(3, '\0')},
  };
  ArchiveEntry* entry = archive->first;
  ArchiveEntry* previous = nullptr;
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.name);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->prev, previous);
    EXPECT_EQ(entry->archive, archive);
    EXPECT_STREQ(entry->name, e.name);
    EXPECT_EQ(entry->flags, e.flags);
    EXPECT_EQ(entry->stored_length, e.stored);
    EXPECT_EQ(entry->space, e.stored);
    EXPECT_EQ(entry->size, e.size);
    EXPECT_EQ(entry->reserved, e.reserved);
    // The entry without data has an offset in its record that points nowhere, so its value is not
    // compared. For the others the record's offset is relative to the data start: 5 in the record
    // of "B/c" becomes 9.
    if (!(e.flags & ARCHIVE_FLAG_NO_DATA)) {
      EXPECT_EQ(entry->offset, e.offset);
    }
    EXPECT_EQ(archive_find(archive, e.name), entry);
    const std::vector<uint8_t> content = read_entry(entry);
    EXPECT_EQ(std::string(content.begin(), content.end()), e.content);
    previous = entry;
    entry = entry->next;
  }
  EXPECT_EQ(entry, nullptr);
  // Lookup ignores case, needs the full name rather than a prefix, and accepts null as a name that
  // matches nothing.
  EXPECT_EQ(archive_find(archive, "b/C"), archive->first->next);
  EXPECT_EQ(archive_find(archive, "a.tx"), nullptr);
  EXPECT_EQ(archive_find(archive, nullptr), nullptr);
  archive_close(archive);
}

TEST(Archive, NoDataEntryReadsZerosWithoutTouchingTheStream) {
  ScratchDir dir;
  write_bytes("x.dbf", literal_archive);
  Archive* archive = archive_open("x.dbf");
  ASSERT_NE(archive, nullptr);
  ArchiveEntry* none = archive_find(archive, "NONE");
  ASSERT_NE(none, nullptr);
  // Parks the stream at a position that reading would disturb; finding it still at 7 afterwards
  // shows that no seek or read took place.
  fseek(archive->stream, 7, SEEK_SET);
  std::vector<uint8_t> out(none->size, 0);
  EXPECT_EQ(archive_read(none, out.data()), 1);
  EXPECT_EQ(out, std::vector<uint8_t>(3, 0));
  EXPECT_EQ(ftell(archive->stream), 7);
  archive_close(archive);
}

TEST(Archive, WriterRoundTripsEveryKindOfEntry) {
  ScratchDir dir;
  LeakCheck leaks;
  const std::vector<uint32_t> flag_sets = {0, ARCHIVE_FLAG_LZO, ARCHIVE_FLAG_SCRAMBLED,
                                           ARCHIVE_FLAG_LZO | ARCHIVE_FLAG_SCRAMBLED, ARCHIVE_FLAG_NO_DATA,
                                           ARCHIVE_FLAG_NO_DATA | ARCHIVE_FLAG_LZO};
  // Six flag sets, six sizes and two kinds of data give 72 entries. The sizes 255, 256 and 300 lie
  // around the point where the mask repeats. Names encode the parameters, which keeps them unique
  // for archive_find, and each entry has its own seed, so mixed-up random contents would be
  // noticed.
  std::vector<DbfEntrySource> sources;
  uint32_t seed = 1;
  for (uint32_t flags : flag_sets)
    for (size_t size : {0u, 1u, 255u, 256u, 300u, 70000u})
      for (bool compressible : {true, false})
        sources.push_back({"dir/f" + std::to_string(flags) + "_" + std::to_string(size) + (compressible ? "c" : "r"),
                           pattern(size, compressible, seed++), flags});
  // The second pass puts 13 bytes in front of the data, which checks that offsets are taken from
  // the data start and not from the start of the file.
  for (const std::vector<uint8_t>& leading : {std::vector<uint8_t>{}, bytes_of("leading bytes")}) {
    write_bytes("all.dbf", dbf_encode(sources, leading));
    Archive* archive = archive_open("all.dbf");
    ASSERT_NE(archive, nullptr);
    EXPECT_EQ(archive->count, static_cast<int32_t>(sources.size()));
    EXPECT_EQ(archive->data_start, static_cast<int64_t>(leading.size()));
    for (const DbfEntrySource& source : sources) {
      SCOPED_TRACE(source.name);
      ArchiveEntry* entry = archive_find(archive, source.name.c_str());
      ASSERT_NE(entry, nullptr);
      EXPECT_EQ(entry->flags, source.flags);
      EXPECT_EQ(entry->size, source.data.size());
      EXPECT_EQ(entry->space, entry->stored_length);
      // Scrambling keeps the length, so these entries take exactly their size. Compressed ones may
      // be shorter or longer and are not checked here.
      if (source.flags == 0 || source.flags == ARCHIVE_FLAG_SCRAMBLED) {
        EXPECT_EQ(entry->stored_length, entry->size);
      }
      // The no-data flag wins over compression: such an entry stores nothing and reads as zeros,
      // whatever content the source had.
      const bool no_data = source.flags & ARCHIVE_FLAG_NO_DATA;
      if (no_data) {
        EXPECT_EQ(entry->stored_length, 0u);
      }
      EXPECT_EQ(read_entry(entry), no_data ? std::vector<uint8_t>(source.data.size(), 0) : source.data);
    }
    archive_close(archive);
  }
}

TEST(Archive, EmptyArchiveOpensFindsNothingAndCloses) {
  ScratchDir dir;
  LeakCheck leaks;
  const std::vector<uint8_t> bytes = dbf_encode({});
  // An empty archive is just the trailer: directory position -16, entry count 0, version 0x0110
  // (272) and the eight magic bytes. The numbers are big-endian.
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xF0, 0, 0, 0x01, 0x10, 'U', 'L', 'V', 'D', 'B', 'F', 'S', 0}));
  write_bytes("empty.dbf", bytes);
  Archive* archive = archive_open("empty.dbf");
  ASSERT_NE(archive, nullptr);
  EXPECT_EQ(archive->count, 0);
  EXPECT_EQ(archive->first, nullptr);
  EXPECT_EQ(archive_find(archive, ""), nullptr);
  EXPECT_EQ(archive_find(archive, "x"), nullptr);
  archive_close(archive);
  archive_close(nullptr);
}

// Directory order decides between names that differ just in case. Asking for "DUP" therefore gives
// the first "dup", although an entry spelled exactly that way comes later.
TEST(Archive, TheEarlierOfTwoEqualNamesIsFound) {
  ScratchDir dir;
  write_bytes("dup.dbf", dbf_encode({{"other", bytes_of("0"), 0},
                                     {"dup", bytes_of("first"), ARCHIVE_FLAG_LZO},
                                     {"DUP", bytes_of("second"), 0},
                                     {"dup", bytes_of("third"), 0}}));
  Archive* archive = archive_open("dup.dbf");
  ASSERT_NE(archive, nullptr);
  for (const char* name : {"dup", "Dup", "DUP"}) {
    ArchiveEntry* entry = archive_find(archive, name);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry, archive->first->next);
    EXPECT_EQ(read_entry(entry), bytes_of("first"));
  }
  archive_close(archive);
}

TEST(Scrambling, MaskRepeatsEvery256BytesAndIsItsOwnInverse) {
  ScratchDir dir;
  const std::vector<uint8_t> zeros(300, 0);
  const std::vector<uint8_t> archive_bytes = dbf_encode({{"s", zeros, ARCHIVE_FLAG_SCRAMBLED}});
  // Stored zeros show the mask itself: byte 256 is combined like byte 0.
  EXPECT_EQ(archive_bytes[256], archive_bytes[0]);
  EXPECT_EQ(archive_bytes[0], 0x48);
  // 299 - 256 = 43, so the second round of the mask is in step with the first.
  EXPECT_EQ(archive_bytes[299], archive_bytes[43]);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(archive_bytes[i], scramble_mask[i]);
  write_bytes("s.dbf", archive_bytes);
  Archive* archive = archive_open("s.dbf");
  ASSERT_NE(archive, nullptr);
  EXPECT_EQ(read_entry(archive->first), zeros);
  archive_close(archive);

  // 600 bytes cover more than two rounds of the mask. Bytes at or beyond the given length must
  // stay as they were, which the lengths around 256 check at the wrap.
  const std::vector<uint8_t> original = pattern(600, false, 7);
  for (int32_t length : {0, 1, 255, 256, 257, 600}) {
    SCOPED_TRACE(length);
    std::vector<uint8_t> block = original;
    unscramble(block.data(), length);
    for (int32_t i = 0; i < 600; ++i)
      ASSERT_EQ(block[i], i < length ? original[i] ^ scramble_mask[i % 256] : original[i]) << i;
    const std::vector<uint8_t> once = block;
    unscramble(block.data(), length);
    unscramble(block.data(), length);
    EXPECT_EQ(block, once);  // twice more gives back the scrambled form
  }
}

// A valid two-entry archive that the damage cases start from.
std::vector<uint8_t> two_entries() {
  // The fixed seeds make each call return identical bytes, so a damage case starts from the same
  // archive and changes nothing but its own fields. The first entry compresses well; the second is
  // stored scrambled at its full 100 bytes.
  return dbf_encode({{"first", pattern(400, true, 3), ARCHIVE_FLAG_LZO},
                     {"second", pattern(100, false, 4), ARCHIVE_FLAG_SCRAMBLED}});
}

TEST(Archive, DamagedArchivesDoNotOpen) {
  using Bytes = std::vector<uint8_t>;
  struct Case {
    const char* name;
    std::function<void(Bytes&)> damage;
  };
  // From the front the trailer holds 4 bytes of directory position, 2 of entry count, 2 of version
  // and 8 of magic. The cases reach these fields at 16, 12, 10 and 8 bytes before the end.
  const size_t trailer = 16;
  const std::vector<Case> cases = {
      {"magic letters without the zero byte", [](Bytes& b) { b.back() = 'X'; }},
      {"another magic letter", [](Bytes& b) { b[b.size() - 8] = 'u'; }},
      {"version 273", [](Bytes& b) { b[b.size() - 9] = 0x11; }},
      {"version in the other byte order", [](Bytes& b) { b[b.size() - 10] = 0x10; b[b.size() - 9] = 0x01; }},
      {"15 bytes", [](Bytes& b) { b.erase(b.begin(), b.end() - 15); }},
      {"nothing at all", [](Bytes& b) { b.clear(); }},
      {"trailer cut off", [&](Bytes& b) { b.resize(b.size() - trailer); }},
      {"directory position positive", [](Bytes& b) { put_be32(b, b.size() - 16, 16); }},
      {"directory position inside the trailer", [](Bytes& b) { put_be32(b, b.size() - 16, static_cast<uint32_t>(-15)); }},
      {"directory before the file",
       [](Bytes& b) { put_be32(b, b.size() - 16, static_cast<uint32_t>(-static_cast<int32_t>(b.size()) - 1)); }},
      {"directory position most negative", [](Bytes& b) { put_be32(b, b.size() - 16, 0x80000000u); }},
      {"one entry more than the directory holds", [](Bytes& b) { b[b.size() - 11] = 3; }},
      {"entry count 65535", [](Bytes& b) { b[b.size() - 12] = 0xFF; b[b.size() - 11] = 0xFF; }},
      {"name length running past the directory", [](Bytes& b) { b[dbf_records(b)[1].record] = 255; }},
      {"stored bytes beyond the data area",
       [](Bytes& b) { put_be32(b, dbf_field(b, 0, DBF_OFFSET), get_be32(b, dbf_field(b, 0, DBF_OFFSET)) + 200); }},
      {"offset near 4 GiB", [](Bytes& b) { put_be32(b, dbf_field(b, 1, DBF_OFFSET), 0xFFFFFFF0u); }},
      {"stored length near 4 GiB", [](Bytes& b) { put_be32(b, dbf_field(b, 1, DBF_STORED), 0xFFFFFFF0u); }},
      {"space larger than the file", [](Bytes& b) { put_be32(b, dbf_field(b, 0, DBF_SPACE), 0x7FFFFFFFu); }},
      {"space sum one more than the data area",
       [](Bytes& b) { put_be32(b, dbf_field(b, 1, DBF_SPACE), get_be32(b, dbf_field(b, 1, DBF_SPACE)) + 1); }},
  };
  ScratchDir dir;
  LeakCheck leaks;
  {
    // The undamaged archive must open first; otherwise the cases below could pass for a reason
    // unrelated to their damage.
    Bytes intact = two_entries();
    write_bytes("intact.dbf", intact);
    Archive* archive = archive_open("intact.dbf");
    ASSERT_NE(archive, nullptr);
    archive_close(archive);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bytes = two_entries();
    c.damage(bytes);
    write_bytes("damaged.dbf", bytes);
    Archive* archive = archive_open("damaged.dbf");
    EXPECT_EQ(archive, nullptr);
    // Does nothing for the expected null, but releases the archive if one opens after all, so that
    // a failed case does not also trip the leak check.
    archive_close(archive);
  }
  std::filesystem::create_directory("folder.dbf");
  EXPECT_EQ(archive_open("folder.dbf"), nullptr);
  EXPECT_EQ(archive_open("missing.dbf"), nullptr);
  EXPECT_EQ(archive_open(std::string(300, 'a').c_str()), nullptr);
  EXPECT_EQ(archive_open(nullptr), nullptr);
}

// Here the damage leaves the directory consistent enough for archive_open to succeed, and the
// fault has to be caught by archive_read. It must return 0 without writing past the entry's size.
TEST(Archive, DamagedEntriesFailToReadAndStayInTheirBlock) {
  using Bytes = std::vector<uint8_t>;
  auto stored_of = [](const Bytes& b, int e) { return get_be32(b, dbf_field(b, e, DBF_STORED)); };
  struct Case {
    const char* name;
    int entry;
    std::function<void(Bytes&)> damage;
  };
  const std::vector<Case> cases = {
      {"stored entry longer than its size", 1,
       [](Bytes& b) { put_be32(b, dbf_field(b, 1, DBF_SIZE), 99); }},
      {"compressed entry stored beyond its space", 0,
       [&](Bytes& b) { put_be32(b, dbf_field(b, 0, DBF_STORED), stored_of(b, 0) + 1); }},
      {"end marker turned into a far match", 0,
       [&](Bytes& b) { b[dbf_stored_start(b, 0) + stored_of(b, 0) - 1] = 0x40; }},
      {"output larger than the size", 0,
       [](Bytes& b) { put_be32(b, dbf_field(b, 0, DBF_SIZE), 399); }},
      {"output smaller than the size", 0,
       [](Bytes& b) { put_be32(b, dbf_field(b, 0, DBF_SIZE), 401); }},
      {"a byte after the end marker", 0,
       [&](Bytes& b) {
         // The first entry takes one byte of the second's data area.
         put_be32(b, dbf_field(b, 0, DBF_STORED), stored_of(b, 0) + 1);
         // stored_of reads the bytes again, so it already returns the raised length and the space
         // follows it. Taking one byte from the second entry keeps the sum of spaces unchanged,
         // without which the archive would not open.
         put_be32(b, dbf_field(b, 0, DBF_SPACE), stored_of(b, 0));
         put_be32(b, dbf_field(b, 1, DBF_SPACE), get_be32(b, dbf_field(b, 1, DBF_SPACE)) - 1);
       }},
      {"stream cut short", 0,
       [&](Bytes& b) {
         // Shortening the stored length by 3 cuts off the end of the stream. The space shrinks
         // with it and the second entry gains 3, again so that the sum still matches the data
         // area.
         put_be32(b, dbf_field(b, 0, DBF_STORED), stored_of(b, 0) - 3);
         put_be32(b, dbf_field(b, 0, DBF_SPACE), stored_of(b, 0));
         put_be32(b, dbf_field(b, 1, DBF_SPACE), get_be32(b, dbf_field(b, 1, DBF_SPACE)) + 3);
       }},
  };
  ScratchDir dir;
  LeakCheck leaks;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bytes = two_entries();
    c.damage(bytes);
    write_bytes("damaged.dbf", bytes);
    Archive* archive = archive_open("damaged.dbf");
    ASSERT_NE(archive, nullptr);
    ArchiveEntry* entry = c.entry == 0 ? archive->first : archive->first->next;
    std::vector<uint8_t> out(entry->size + 64, 0);
    // Marks 64 bytes behind the entry's block. In the case with size 399 the stream really yields
    // 400 bytes, so a decoder that ignored the limit would overwrite the first mark.
    memset(out.data() + entry->size, 0xEE, 64);
    EXPECT_EQ(archive_read(entry, out.data()), 0);
    for (size_t i = entry->size; i < out.size(); ++i) ASSERT_EQ(out[i], 0xEE) << i;
    archive_close(archive);
  }
}

// An LZO1X stream yields fewer than 256 bytes per byte it reads: an entry
// that claims more is damage, refused before a block of its size is taken.
TEST(Archive, ACompressedEntryClaimingMoreThanItsStreamCanYieldIsRefused) {
  ScratchDir dir;
  LeakCheck leaks;
  std::vector<uint8_t> bytes = dbf_encode({{"z.bin", std::vector<uint8_t>(1 << 16, 0), ARCHIVE_FLAG_LZO}});
  const uint32_t space = get_be32(bytes, dbf_field(bytes, 0, DBF_SPACE));
  struct Case {
    uint32_t size;
    bool possible;
  };
  // The first size is the largest one accepted and the second is one byte beyond it. With a space
  // of 300, for example, 77056 is possible and 77057 is not. The last is the largest value the
  // 32-bit field can hold.
  for (const Case& c : {Case{256 * space + 256, true}, Case{256 * space + 257, false}, Case{0xFFFFFFFFu, false}}) {
    SCOPED_TRACE(c.size);
    put_be32(bytes, dbf_field(bytes, 0, DBF_SIZE), c.size);
    // The name matters: load_whole below finds "data/z.bin" as the entry z.bin inside data.dbf.
    write_bytes("data.dbf", bytes);
    Archive* archive = archive_open("data.dbf");
    // Opening does not judge the claimed size; that is left to archive_size_possible and to the
    // code that loads the entry.
    ASSERT_NE(archive, nullptr);
    EXPECT_EQ(archive_size_possible(archive->first), c.possible);
    archive_close(archive);
    // Through the file layer a block of the claimed size is asked for only
    // when the stream could yield it: the heap limit (below both sizes) makes
    // the asking print its out-of-memory line.
    heap_set_limit(size_t{1} << 16);
    testing::internal::CaptureStdout();
    // The result is null in either case, so the captured output is what tells a refused size from
    // a failed allocation.
    EXPECT_EQ(load_whole("data/z.bin", nullptr), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              c.possible ? "Out of memory: data/z.bin needs " + std::to_string(c.size) + " bytes\n" : "");
    heap_set_limit(SIZE_MAX);
  }
}
}  // namespace
