// The generated show with one file made bad, as a careless user or a hostile
// file would: a FIFO where a file or an archive should be, counts and sizes
// far beyond what the file holds, key lists past a track's limit, a padded
// module. Each run goes through the capture tool in a child whose address
// space and CPU seconds are limited (and which the harness kills if it hangs)
// and must end with the expected exit code and messages, or play.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "services/archive.h"
#include "tests/demo/child_process.h"
#include "tests/demo/show_fixtures.h"
#include "tests/services/dbf_layout.h"
#include "tools/writers/dbf_writer.h"

namespace fs = std::filesystem;

namespace {

#ifndef VELMORA_LOOSE_SHOW_DIR
#define VELMORA_LOOSE_SHOW_DIR ""
#endif
const std::string LOOSE_SHOW = VELMORA_LOOSE_SHOW_DIR;

using Bytes = std::vector<uint8_t>;

// A copy of a generated show whose files are hard links to the originals;
// every change replaces a file (never writes into one).
struct ShowCopy {
  fs::path root;
  explicit ShowCopy(const std::string& from) {
    char name[] = "/tmp/velmora-bad-XXXXXX";
    root = mkdtemp(name) ? name : "";
    fs::copy(from, root, fs::copy_options::recursive | fs::copy_options::create_hard_links);
  }
  ~ShowCopy() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  fs::path take(const std::string& rel) const {
    fs::remove(root / rel);
    fs::create_directories((root / rel).parent_path());
    return root / rel;
  }
  void put(const std::string& rel, const Bytes& bytes) const {
    std::ofstream(take(rel), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  void put_text(const std::string& rel, const std::string& text) const { put(rel, Bytes(text.begin(), text.end())); }
  void fifo(const std::string& rel) const { ASSERT_EQ(mkfifo(take(rel).c_str(), 0644), 0); }
  std::string text(const std::string& rel) const {
    std::ifstream in(root / rel, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
};

// A ".vio" header and nothing else: the picture claims width x height pixels
// of the blocks in flags (literal bytes, so no writer can pad it).
Bytes picture_header(uint32_t width, uint32_t height, uint32_t flags, size_t tail = 0) {
  Bytes b = {'V', 'I', 'O', 0, 0x01, 0x20};
  for (uint32_t v : {width, height, flags})
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<uint8_t>(v >> shift));
  b.resize(b.size() + tail);
  return b;
}

// The worm's key list with n keys of nine tracks (27 numbers a key).
std::string key_list(int n) {
  std::string text = std::to_string(n) + "\n";
  for (int i = 0; i < n; ++i) {
    for (int k = 0; k < 27; ++k) text += std::to_string((i * 7 + k) % 19 - 9) + ".5 ";
    text += "\n";
  }
  return text;
}

// n keys (6 channels, no shape) inserted into the first anim block of a scene
// text, after the line that holds `after`; times start at first and step by step.
std::string with_keys(std::string scene, const char* after, int n, double first, double step) {
  std::string keys;
  for (int i = 0; i < n; ++i) keys += "key " + std::to_string(first + i * step) + " 0 0 0 0 0 0 0 0 0\n";
  const size_t line = scene.find('\n', scene.find(after));
  return scene.insert(line + 1, keys);
}

// The worm's archive with its real horizon picture, and its key list stored
// with the flags given and a directory that says it unpacks to size bytes.
Bytes mask_archive_claiming(uint32_t flags, uint32_t size) {
  std::ifstream in(LOOSE_SHOW + "/data/mask/bghora.vio", std::ios::binary);
  const Bytes horizon((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Bytes archive = dbf_encode({{"bghora.vio", horizon, ARCHIVE_FLAG_LZO}, {"keylist.dat", Bytes(64, '7'), flags}});
  put_be32(archive, dbf_field(archive, 1, DBF_SIZE), size);
  return archive;
}

struct BadFile {
  const char* what;
  bool packed;  // the packed tree, else the loose one
  std::function<void(const ShowCopy&)> spoil;
  int status;
  std::vector<std::string> lines;  // each must appear in the transcript
};

const std::string WORM_FAILED = "\n[ERROR] Spline worm by Tamsk!, Failed during startup!\n";
const std::string CORRUPT = "Corrupt datafile or file missing in archive!\n";
const std::string PLAYED = "Velmora by Ulvan, released at Saltmarsh Party 1999.\n";

const std::vector<BadFile>& bad_files() {
  static const std::vector<BadFile> cases = {
      {"a FIFO in place of the module", false, [](const ShowCopy& s) { s.fifo("velmora.xm"); }, 1,
       {"MIDAS error: cannot read module velmora.xm: it is not a regular file\n"}},
      {"a FIFO in place of a loose data file", false, [](const ShowCopy& s) { s.fifo("data/mask/keylist.dat"); }, 1,
       {"Unable to load: keylist.dat\n", WORM_FAILED, CORRUPT}},
      {"a FIFO where every load probes for an archive", false, [](const ShowCopy& s) { s.fifo("data.dbf"); }, 0,
       {PLAYED}},
      {"a FIFO in place of a part's archive", true, [](const ShowCopy& s) { s.fifo("data/mask.dbf"); }, 1,
       {"Unable to load background!!\n", WORM_FAILED, CORRUPT}},
      {"a 118-byte picture of 44721 x 44721 pixels", false,
       [](const ShowCopy& s) { s.put("data/mask/bghora.vio", picture_header(44721, 44721, 0x01, 100)); }, 1,
       {"data/mask/bghora.vio: 44721 x 44721 pixels, larger than 16384 a side\n", "Unable to load background!!\n",
        WORM_FAILED}},
      {"a 22-byte picture whose blocks need 2.9 GB", false,
       [](const ShowCopy& s) { s.put("data/mask/bghora.vio", picture_header(16384, 16384, 0x16, 4)); }, 1,
       {"Out of memory: data/mask/bghora.vio needs 2952790016 bytes\n", "Unable to load background!!\n",
        WORM_FAILED}},
      {"a compressed archive entry claiming 100 MB from a few bytes", true,
       [](const ShowCopy& s) { s.put("data/mask.dbf", mask_archive_claiming(ARCHIVE_FLAG_LZO, 100u << 20)); }, 1,
       {"Unable to load: keylist.dat\n", WORM_FAILED}},
      {"an archive entry without data claiming 2 GB", true,
       [](const ShowCopy& s) { s.put("data/mask.dbf", mask_archive_claiming(ARCHIVE_FLAG_NO_DATA, 0x7FFFFFF0u)); }, 1,
       // Zeros without a number in them; under the address-space limit the
       // block is refused and a cause line comes first.
       {"Unable to load: keylist.dat\n", WORM_FAILED}},
      {"a key list of 30,000 keys", false, [](const ShowCopy& s) { s.put_text("data/mask/keylist.dat", key_list(30000)); },
       1,
       {"data/mask/keylist.dat: 30000 keys a track, more than the 4096 a track may hold\n",
        "Unable to load: keylist.dat\n", WORM_FAILED}},
      {"a key list of 4096 keys, the most a track holds", false,
       [](const ShowCopy& s) { s.put_text("data/mask/keylist.dat", key_list(4096)); }, 0, {PLAYED}},
      {"a key list claiming more keys than it holds", false,
       [](const ShowCopy& s) { s.put_text("data/mask/keylist.dat", "2000000000\n1 2 3\n"); }, 1,
       {"data/mask/keylist.dat: 2000000000 keys a track, more than the 4096 a track may hold\n"}},
      {"a key list whose numbers run out", false,
       [](const ShowCopy& s) { s.put_text("data/mask/keylist.dat", "4000\n1 2 3\n"); }, 255,
       {"Parse error: Unexpected end of file.\n"}},
      {"a scene with 30,000 keys in one track", false,
       [](const ShowCopy& s) {
         s.put_text("data/intro/lady/test2.v3d", with_keys(s.text("data/intro/lady/test2.v3d"), "keynum", 30000, 1, 1));
       },
       1, {"[!] - [V3D] [PARSE] Too many keys in one track (at most 4096).\n"}},
      {"a scene track of 4095 keys in the slowest order", false,
       [](const ShowCopy& s) {
         // The largest time first: every later key walks past all before it.
         std::string scene = with_keys(s.text("data/intro/lady/test2.v3d"), "keynum", 4093, 1, 1);
         s.put_text("data/intro/lady/test2.v3d", with_keys(scene, "keynum", 1, 1e6, 0));
       },
       0, {PLAYED}},
      {"a scene of 50,000 objects, each the child of the one before", false,
       [](const ShowCopy& s) {
         std::string scene = s.text("data/intro/lady/test2.v3d");
         std::string objects;
         for (int k = 0; k < 50000; ++k) objects += "object{type null parent " + std::to_string(k) + "}\n";
         s.put_text("data/intro/lady/test2.v3d", scene.insert(scene.find("object {"), objects));
       },
       0, {PLAYED}},
      {"a raytracer scene with 30,000 keys in one track", false,
       [](const ShowCopy& s) {
         s.put_text("data/rrm_vox/my_scene.rrm", with_keys(s.text("data/rrm_vox/my_scene.rrm"), "infoch", 30000, 1000, 1));
       },
       1, {"[Error]: [RRM] [PARSE] Too many keys in one track (at most 4096).\n"}},
      {"a module padded to 65 MB", false,
       [](const ShowCopy& s) {
         const fs::path module = s.root / "velmora.xm";
         const Bytes bytes = [&] {
           std::ifstream in(module, std::ios::binary);
           return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
         }();
         s.put("velmora.xm", bytes);
         fs::resize_file(module, 65u << 20);  // a sparse tail of zeros
       },
       1, {"MIDAS error: cannot read module velmora.xm: it is 68157440 bytes long, more than the 67108864 a module may have\n"}},
  };
  return cases;
}

class BadFiles : public testing::TestWithParam<size_t> {};

TEST_P(BadFiles, EndWithTheirErrorOrPlayWithinTheLimits) {
  const BadFile& c = bad_files()[GetParam()];
  const std::string& from = c.packed ? GENERATED_SHOW : LOOSE_SHOW;
  if (from.empty() || !fs::is_directory(from)) GTEST_SKIP() << "no generated show in this build";
  SCOPED_TRACE(c.what);
  ShowCopy show(from);
  c.spoil(show);
  ChildLimits limits;
  limits.cpu_seconds = 30;  // the same runs take well under a second
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // The show plays in some 60 MB of address space; what a bad file asks for
  // beyond 512 MB must fail as an allocation, not be had. (The sanitizers
  // reserve terabytes of address space, so there the CPU limit alone holds.)
  limits.address_space_bytes = rlim_t{512} << 20;
#endif
  const ChildResult r = run_child({CAPTURE_PATH, "--until", "2", show.root.string()}, "", {}, 60, limits);
  ASSERT_FALSE(r.timed_out) << "the run hung";
  EXPECT_EQ(r.status, c.status) << r.out << r.err;
  const std::string transcript = r.out + r.err;
  for (const std::string& line : c.lines)
    EXPECT_NE(transcript.find(line), std::string::npos) << line << "\nin:\n" << transcript;
}

INSTANTIATE_TEST_SUITE_P(Table, BadFiles, testing::Range<size_t>(0, bad_files().size()));

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// A 22-byte picture of 16384 x 16384 pixels is within the picture limits; its
// gigabyte of zeros does not fit a 512 MB address space, and the load fails
// with a cause line naming the file before the part's own message.
TEST(BadFilesLimited, AFailedAllocationSaysSoAndNamesTheFile) {
  if (LOOSE_SHOW.empty() || !fs::is_directory(LOOSE_SHOW)) GTEST_SKIP() << "no generated show in this build";
  ShowCopy show(LOOSE_SHOW);
  show.put("data/mask/bghora.vio", picture_header(16384, 16384, 0x04, 4));
  ChildLimits limits;
  limits.cpu_seconds = 30;
  limits.address_space_bytes = rlim_t{512} << 20;
  const ChildResult r = run_child({CAPTURE_PATH, "--until", "2", show.root.string()}, "", {}, 60, limits);
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Out of memory: data/mask/bghora.vio needs 1073741824 bytes\nUnable to load background!!\n"),
            std::string::npos)
      << r.out;
}
#endif

}  // namespace
