// The picture loader: hand-written files, block order, writer round trips,
// refused headers, impossible sizes, allocation failure and short files.
#include "services/picture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/alloc.h"
#include "services/archive.h"
#include "tests/support/scratch_dir.h"
#include "tools/writers/dbf_writer.h"
#include "tools/writers/vio_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A header: magic, version, width, height, flags (all big-endian).
Bytes header(int32_t width, int32_t height, uint32_t flags, uint16_t version = 288) {
  // The default version 288 is 0x0120, stored as bytes 01 20. With the 4 magic bytes and three
  // 32-bit fields the header is 18 bytes long.
  Bytes b = {'V', 'I', 'O', 0, static_cast<uint8_t>(version >> 8), static_cast<uint8_t>(version)};
  // The casts keep a negative side's bit pattern, so -1 is written as FF FF FF FF.
  for (uint32_t v : {static_cast<uint32_t>(width), static_cast<uint32_t>(height), flags})
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<uint8_t>(v >> shift));
  return b;
}

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Records the live counts when declared and compares them when it goes out of scope, so the check
// also runs when a failed ASSERT leaves the test early. Blocks allocated before it do not matter;
// a picture loaded after it must be freed inside the scope. The checks are EXPECT because ASSERT
// cannot be used in a destructor.
struct LeakCheck {
  int32_t blocks = mem_live_blocks(), bytes = mem_live_bytes();
  ~LeakCheck() {
    EXPECT_EQ(mem_live_blocks(), blocks);
    EXPECT_EQ(mem_live_bytes(), bytes);
  }
};

TEST(Picture, LoadsTheHandWrittenFile) {
  ScratchDir dir;
  LeakCheck leaks;
  // Flags 0x14 are 0x10 for the words and 0x04 for the 32-bit pixels. After the 18-byte header
  // come 2 x 1 pixels of 4 bytes, then two 4-byte words.
  write_bytes("p.vio", {'V', 'I', 'O', 0, 0x01, 0x20, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 0x14,
                        1, 2, 3, 4, 5, 6, 7, 8,
                        0, 0, 1, 2, 0xA0, 0xB0, 0xC0, 0xD0});
  Picture* picture = picture_load("p.vio");
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->width, 2);
  EXPECT_EQ(picture->height, 1);
  EXPECT_EQ(picture->flags, 0x14u);
  ASSERT_NE(picture->rgba, nullptr);
  ASSERT_NE(picture->words, nullptr);
  EXPECT_EQ(picture->rgba[0], 0x04030201u);  // bytes r, g, b, a as stored
  EXPECT_EQ(picture->rgba[1], 0x08070605u);
  EXPECT_EQ(picture->words[0], 0x00000102u);  // big-endian, converted
  EXPECT_EQ(picture->words[1], 0xA0B0C0D0u);
  EXPECT_EQ(picture->palette, nullptr);
  EXPECT_EQ(picture->indices, nullptr);
  EXPECT_EQ(picture->pixels16, nullptr);
  EXPECT_EQ(picture->rgb, nullptr);
  picture_free(picture);
}

// 0x47 is 0x40 + 0x04 + 0x02 + 0x01, without the 0x10 of the words. For one pixel the blocks take
// 768 + 1 + 2 + 3 + 4 bytes in this order; each has different values, so a block read from the
// wrong place fails its check.
TEST(Picture, Flags0x47CarryPaletteThen16BitThen3ByteThen32Bit) {
  ScratchDir dir;
  LeakCheck leaks;
  // One pixel; each block filled with its own bytes, laid out by hand.
  write_bytes("p.vio", header(1, 1, 0x47) + Bytes(768, 0x11) + Bytes{0x22} + Bytes{0x34, 0x12} +
                           Bytes{0x44, 0x45, 0x46} + Bytes{0x51, 0x52, 0x53, 0x54});
  Picture* picture = picture_load("p.vio");
  ASSERT_NE(picture, nullptr);
  ASSERT_NE(picture->palette, nullptr);
  EXPECT_EQ(picture->palette[0], 0x11);
  EXPECT_EQ(picture->palette[767], 0x11);
  EXPECT_EQ(heap_size(picture->palette), 768u);
  EXPECT_EQ(picture->indices[0], 0x22);
  EXPECT_EQ(picture->pixels16[0], 0x1234);  // little-endian as stored
  EXPECT_EQ(Bytes(picture->rgb, picture->rgb + 3), (Bytes{0x44, 0x45, 0x46}));
  EXPECT_EQ(picture->rgba[0], 0x54535251u);
  EXPECT_EQ(picture->words, nullptr);
  picture_free(picture);
}

TEST(Picture, WriterRoundTripsEveryBlockSet) {
  ScratchDir dir;
  LeakCheck leaks;
  VioImage image;
  image.width = 3;
  image.height = 2;
  for (int i = 0; i < 768; ++i) image.palette.push_back(static_cast<uint8_t>(i * 7));
  for (int i = 0; i < 6; ++i) {
    image.indices.push_back(static_cast<uint8_t>(200 + i));
    image.pixels16.push_back(static_cast<uint16_t>(0xF800 + i));
    for (int k = 0; k < 3; ++k) image.rgb.push_back(static_cast<uint8_t>(i * 3 + k));
    image.rgba.push_back(0x80000000u + static_cast<uint32_t>(i * 0x010203));
    image.words.push_back(0xDEAD0000u + static_cast<uint32_t>(i));
  }
  // The single bits come first, then 0x57 sets all five together and 0x00 none. 0x20, 0x84 and
  // 0xFFFFFFFF contain bits that stand for no block; the flags must come back unchanged, yet only
  // the five known bits may produce blocks.
  for (uint32_t flags : {0x04u, 0x01u, 0x02u, 0x10u, 0x40u, 0x57u, 0x00u, 0x20u, 0x84u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << flags);
    image.flags = flags;
    ASSERT_TRUE(vio_write_file(image, "p.vio"));
    Picture* picture = picture_load("p.vio");
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->flags, flags);
    // Generic, as the blocks have different element types. A block must be there exactly when its
    // bit is set. The ASSERT leaves only this lambda, so the loop still goes on to picture_free.
    auto check = [&](uint32_t bit, const auto* block, const auto& expected) {
      ASSERT_EQ(block != nullptr, (flags & bit) != 0);
      if (block) {
        EXPECT_EQ(std::vector(block, block + expected.size()), expected);
      }
    };
    check(PICTURE_PALETTE, picture->palette, image.palette);
    check(PICTURE_PALETTE, picture->indices, image.indices);
    check(PICTURE_PIXELS16, picture->pixels16, image.pixels16);
    check(PICTURE_RGB, picture->rgb, image.rgb);
    check(PICTURE_RGBA, picture->rgba, image.rgba);
    check(PICTURE_WORDS, picture->words, image.words);
    picture_free(picture);
  }
}

TEST(Picture, WrongMagicOrVersionIsRefused) {
  ScratchDir dir;
  LeakCheck leaks;
  struct Case {
    const char* name;
    Bytes bytes;
  };
  // 289 is one above the accepted 288, and 0x2001 is 0x0120 with its bytes swapped. Those two rows
  // are complete one-pixel files, so the version alone can be the reason for the refusal. The
  // later rows change the fourth magic byte or the letter case, or end before the version.
  const std::vector<Case> cases = {
      {"version 289", header(1, 1, 4, 289) + Bytes(4, 1)},
      {"version byte-swapped", header(1, 1, 4, 0x2001) + Bytes(4, 1)},
      {"VIO and a non-zero byte", Bytes{'V', 'I', 'O', 'X', 0x01, 0x20, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 4, 1, 2, 3, 4}},
      {"VIO and 1", Bytes{'V', 'I', 'O', 1, 0x01, 0x20}},
      {"lower case magic", Bytes{'v', 'i', 'o', 0, 0x01, 0x20}},
      {"three bytes", Bytes{'V', 'I', 'O'}},
      {"magic without a version", Bytes{'V', 'I', 'O', 0}},
      {"nothing", Bytes{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_bytes("p.vio", c.bytes);
    EXPECT_EQ(picture_load("p.vio"), nullptr);
  }
  EXPECT_EQ(picture_load("missing.vio"), nullptr);
}

TEST(Picture, WidthZeroLoadsWithEmptyBlocks) {
  ScratchDir dir;
  LeakCheck leaks;
  // 0 x 7 is 0 pixels, but the palette does not depend on the size and still takes 768 bytes.
  write_bytes("p.vio", header(0, 7, 0x57) + Bytes(768, 3));
  Picture* picture = picture_load("p.vio");
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->width, 0);
  EXPECT_EQ(picture->height, 7);
  for (const void* block : {(const void*)picture->indices, (const void*)picture->pixels16, (const void*)picture->rgb,
                            (const void*)picture->rgba, (const void*)picture->words}) {
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(heap_size(block), 0u);
  }
  EXPECT_EQ(picture->palette[767], 3);
  picture_free(picture);
}

TEST(Picture, SizesThatCannotBeHeldFailAndKeepNothing) {
  ScratchDir dir;
  LeakCheck leaks;
  struct Case {
    const char* name;
    int32_t width, height;
    uint32_t flags;
  };
  // The products are chosen around 32-bit limits: -4 x -4 is +16, 65536 x 65536 is 2^32 and wraps
  // to 0, and 30000 x 30000 is 900,000,000, which fits an int32 while 3 or 4 times it, 2.7 or 3.6
  // billion, does not. The rows without blocks show that a negative side is refused even when no
  // memory is wanted.
  const std::vector<Case> cases = {
      {"negative width", -1, 5, PICTURE_RGBA},
      {"negative height", 5, -2, PICTURE_RGBA},
      {"negative without blocks", -3, 3, 0},
      {"both negative", -4, -4, PICTURE_RGBA},  // a positive product must not pass
      {"width x height overflows", 65536, 65536, PICTURE_RGBA},
      {"most negative width", INT32_MIN, 1, 0},
      {"4n overflows", 30000, 30000, PICTURE_RGBA},
      {"3n overflows", 30000, 30000, PICTURE_RGB},
      {"4n overflows for words", 30000, 30000, PICTURE_WORDS},
      {"palette fits, 32-bit block does not", 30000, 30000, PICTURE_PALETTE | PICTURE_RGBA},
  };
  // Blocks that would fit 32 bits must still not be taken for real here.
  heap_set_limit(size_t{1} << 24);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_bytes("p.vio", header(c.width, c.height, c.flags) + Bytes(64, 0x77));
    EXPECT_EQ(picture_load("p.vio"), nullptr);
  }
  heap_set_limit(SIZE_MAX);
}

TEST(Picture, ABlockThatCannotBeAllocatedFailsTheLoadAndReleasesTheOthers) {
  ScratchDir dir;
  LeakCheck leaks;
  // 100 x 100 pixels need 10000 index bytes and 40000 bytes of 32-bit pixels. The file is
  // complete, so when the second load succeeds without the limit, the limit is what made the first
  // one fail.
  write_bytes("p.vio", header(100, 100, PICTURE_PALETTE | PICTURE_RGBA) + Bytes(768 + 10000 + 40000, 9));
  heap_set_limit(20000);  // palette and indices fit, the 32-bit block does not
  EXPECT_EQ(picture_load("p.vio"), nullptr);
  heap_set_limit(SIZE_MAX);
  Picture* picture = picture_load("p.vio");
  ASSERT_NE(picture, nullptr);
  picture_free(picture);
}

TEST(Picture, AShortFileLeavesZeros) {
  ScratchDir dir;
  LeakCheck leaks;
  struct Case {
    const char* name;
    Bytes bytes;
    std::vector<uint32_t> rgba, words;  // expected; empty when the block is absent
  };
  // Only whole values count. Of 6 bytes the first four form one value, and the two left over give
  // 0 instead of a partly filled value. In the third row the 32-bit block takes 8 of the 9 bytes,
  // and the single one left gives no word.
  const std::vector<Case> cases = {
      {"32-bit block with 6 of 16 bytes", header(2, 2, PICTURE_RGBA) + Bytes{1, 2, 3, 4, 5, 6},
       {0x04030201, 0, 0, 0}, {}},
      {"words with 6 of 16 bytes", header(2, 2, PICTURE_WORDS) + Bytes{1, 2, 3, 4, 5, 6}, {}, {0x01020304, 0, 0, 0}},
      {"words after a cut 32-bit block", header(2, 1, PICTURE_RGBA | PICTURE_WORDS) + Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9},
       {0x04030201, 0x08070605}, {0, 0}},
      {"nothing after the header", header(2, 1, 0x57), {0, 0}, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_bytes("p.vio", c.bytes);
    Picture* picture = picture_load("p.vio");
    ASSERT_NE(picture, nullptr);
    if (!c.rgba.empty()) {
      EXPECT_EQ(std::vector(picture->rgba, picture->rgba + c.rgba.size()), c.rgba);
    }
    if (!c.words.empty()) {
      EXPECT_EQ(std::vector(picture->words, picture->words + c.words.size()), c.words);
    }
    picture_free(picture);
  }
}

TEST(Picture, FreeReleasesEveryBlockIncludingWords) {
  ScratchDir dir;
  VioImage image;
  image.width = 16;
  image.height = 16;
  image.flags = PICTURE_WORDS;
  ASSERT_TRUE(vio_write_file(image, "w.vio"));
  image.flags = 0x57;
  ASSERT_TRUE(vio_write_file(image, "all.vio"));
  // Declared after the files are written, so the two loads and the null free are what it measures.
  LeakCheck leaks;
  for (const char* path : {"w.vio", "all.vio"}) {
    Picture* picture = picture_load(path);
    ASSERT_NE(picture, nullptr);
    picture_free(picture);
  }
  picture_free(nullptr);
}

TEST(Picture, LoadsFromACompressedArchiveEntry) {
  ScratchDir dir;
  LeakCheck leaks;
  VioImage image;
  image.width = 64;
  image.height = 32;
  image.flags = PICTURE_RGBA;
  for (int i = 0; i < 64 * 32; ++i) image.rgba.push_back(static_cast<uint32_t>(i * 0x00010101));
  // The entry pics/p.vio in data.dbf answers for data/pics/p.vio. No loose file of that name is
  // written, so the pixels must have passed through unscrambling and decompression.
  write_bytes("data.dbf",
              dbf_encode({{"pics/p.vio", vio_encode(image), ARCHIVE_FLAG_LZO | ARCHIVE_FLAG_SCRAMBLED}}));
  Picture* picture = picture_load("data/pics/p.vio");
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(std::vector(picture->rgba, picture->rgba + 64 * 32), image.rgba);
  picture_free(picture);
}

// Sides above the limit and blocks the counted allocator could never hold
// together are refused before anything is allocated (a few header bytes must
// not cost gigabytes), with a line that names the file; so is a block that
// cannot be had. The heap limit here makes any attempt at a big block fail
// with a different line.
TEST(Picture, OverLargePicturesAreRefusedFirstAndSaySo) {
  ScratchDir dir;
  LeakCheck leaks;
  struct Case {
    const char* name;
    int32_t width, height;
    uint32_t flags;
    const char* output;  // null: it loads
  };
  // 16384 x 16384 is 268,435,456 pixels. RGB, RGBA and words take 3 + 4 + 4 bytes for each, so 11
  // x 268,435,456 = 2,952,790,016; RGBA alone takes 1,073,741,824. The side limit is inclusive:
  // 16384 passes, and 16385 is refused even with no blocks wanted. 16384 x 1 needs just 65,536
  // bytes.
  const std::vector<Case> cases = {
      {"a side of 16385", 16385, 1, PICTURE_RGBA, "p.vio: 16385 x 1 pixels, larger than 16384 a side\n"},
      {"a height of 16385", 1, 16385, 0, "p.vio: 1 x 16385 pixels, larger than 16384 a side\n"},
      {"44721 x 44721 with a palette", 44721, 44721, PICTURE_PALETTE,
       "p.vio: 44721 x 44721 pixels, larger than 16384 a side\n"},
      {"blocks of 2.9 GB together", 16384, 16384, PICTURE_RGB | PICTURE_RGBA | PICTURE_WORDS,
       "Out of memory: p.vio needs 2952790016 bytes\n"},
      {"a block the heap cannot give", 16384, 16384, PICTURE_RGBA, "Out of memory: p.vio needs 1073741824 bytes\n"},
      {"16384 a side without blocks", 16384, 16384, 0, nullptr},
      {"16384 x 1", 16384, 1, PICTURE_RGBA, nullptr},
  };
  heap_set_limit(size_t{1} << 24);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only 4 pixel bytes follow the header, so 16384 x 1 loads as a short file.
    write_bytes("p.vio", header(c.width, c.height, c.flags) + Bytes(4, 0x77));
    testing::internal::CaptureStdout();
    Picture* picture = picture_load("p.vio");
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(picture != nullptr, c.output == nullptr);
    EXPECT_EQ(output, c.output ? c.output : "");
    picture_free(picture);
  }
  heap_set_limit(SIZE_MAX);
}

// A short file's word block is turned round only where the file held words;
// the rest stays zero (and untouched).
TEST(Picture, ShortWordBlocksAreTurnedRoundOnlyWhereRead) {
  ScratchDir dir;
  LeakCheck leaks;
  // The 6 bytes hold one whole word and half of a second. A1 B2 C3 D4 becomes 0xA1B2C3D4, and the
  // lone 01 02 must not appear in words[1].
  write_bytes("p.vio", header(16384, 16384, PICTURE_WORDS) + Bytes{0xA1, 0xB2, 0xC3, 0xD4, 1, 2});
  // No heap limit is set here, so this load takes a real block of 16384 x 16384 x 4 bytes, 1 GiB,
  // and needs a machine that can provide it.
  Picture* picture = picture_load("p.vio");
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->words[0], 0xA1B2C3D4u);
  EXPECT_EQ(picture->words[1], 0u);
  EXPECT_EQ(picture->words[size_t{16384} * 16384 - 1], 0u);
  picture_free(picture);
}
}  // namespace
