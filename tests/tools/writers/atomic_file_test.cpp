// Output through a temporary and a rename: a fresh file, a replaced one (its
// permissions kept), a write that fails half-way (a file-size limit, a full
// device of the test's own), a link, a directory. Whatever fails, the old
// target is as it was and no temporary is left beside it.
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"
#include "tools/writers/atomic_file.h"
#include "tools/writers/png_io.h"

namespace fs = std::filesystem;

namespace {

// Every name in the folder but the ones given.
std::vector<std::string> others(const fs::path& dir, const std::vector<std::string>& known) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (std::find(known.begin(), known.end(), name) == known.end()) names.push_back(name);
  }
  return names;
}

// A character device of the test's own: 1,7 is the kernel's "full" device
// (every write fails with ENOSPC), 1,3 its "null" device. False without the
// right to make one.
bool make_device(const char* path, unsigned minor) {
  return mknod(path, S_IFCHR | 0666, makedev(1, minor)) == 0;
}

const std::vector<uint8_t> OLD = bytes_of("the old contents\n");
const std::vector<uint8_t> BIG(3 << 20, 'x');

TEST(AtomicWrite, AFreshFileAndAReplacedOneWithItsPermissions) {
  ScratchDir dir;
  std::string error;
  ASSERT_TRUE(atomic_write("new.bin", BIG.data(), BIG.size(), &error)) << error;
  EXPECT_EQ(read_bytes("new.bin"), BIG);
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(fs::status("new.bin").permissions(), fs::perms(0666 & ~mask));

  write_bytes("old.bin", OLD);
  fs::permissions("old.bin", fs::perms(0640));
  ASSERT_TRUE(atomic_write("old.bin", BIG.data(), 10, &error)) << error;
  EXPECT_EQ(read_bytes("old.bin"), std::vector<uint8_t>(BIG.begin(), BIG.begin() + 10));
  EXPECT_EQ(fs::status("old.bin").permissions(), fs::perms(0640));
  EXPECT_TRUE(others(".", {"new.bin", "old.bin"}).empty());
}

TEST(AtomicWrite, FailuresLeaveTheOldTargetAndNoTemporary) {
  struct Case {
    const char* what;
    std::function<bool()> prepare;  // false: cannot be set up here (skip)
    std::function<bool(std::string*)> write;
    std::vector<std::string> present;  // what the folder holds afterwards
  };
  const std::vector<Case> cases = {
      {"a file-size limit half-way", [] { write_bytes("t.bin", OLD); return true; },
       [](std::string* e) {
         FileSizeLimit limit(1 << 20);
         return atomic_write("t.bin", BIG.data(), BIG.size(), e);
       },
       {"t.bin"}},
      {"a missing folder", [] { return true; },
       [](std::string* e) { return atomic_write("no/such/t.bin", OLD.data(), OLD.size(), e); }, {}},
      {"a directory as target", [] { fs::create_directory("t.bin"); return true; },
       [](std::string* e) { return atomic_write("t.bin", OLD.data(), OLD.size(), e); }, {"t.bin"}},
      {"a full device of the test's own", [] { return make_device("full", 7); },
       [](std::string* e) { return atomic_write("full", BIG.data(), BIG.size(), e); }, {"full"}},
      {"a PNG to a full device (libpng alone would remove it)", [] { return make_device("full", 7); },
       [](std::string*) {
         const std::vector<uint32_t> pixels(64 * 64, 0x00FF8040);
         return png_write_rgb("full", 64, 64, pixels.data());
       },
       {"full"}},
      {"a PNG half-way through a file-size limit", [] { write_bytes("t.png", OLD); return true; },
       [](std::string*) {
         std::vector<uint32_t> noise(512 * 512);
         uint32_t seed = 7;
         for (uint32_t& p : noise) p = seed = seed * 1664525 + 1013904223;
         FileSizeLimit limit(4096);
         return png_write_rgba("t.png", 512, 512, noise.data());
       },
       {"t.png"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    if (!c.prepare()) {
      ADD_FAILURE() << "cannot set up (no right to make device nodes?)";
      continue;
    }
    const bool was_device = fs::is_character_file("full");
    std::string error;
    EXPECT_FALSE(c.write(&error));
    EXPECT_EQ(others(".", c.present), std::vector<std::string>{}) << "a temporary was left";
    for (const std::string& name : c.present) EXPECT_TRUE(fs::exists(fs::symlink_status(name))) << name;
    if (fs::is_regular_file("t.bin")) {
      EXPECT_EQ(read_bytes("t.bin"), OLD);
    }
    if (fs::exists("t.png")) {
      EXPECT_EQ(read_bytes("t.png"), OLD);
    }
    if (was_device) {
      EXPECT_TRUE(fs::is_character_file("full")) << "the device node was replaced or removed";
    }
  }
}

TEST(AtomicWrite, ALinkKeepsPointingAtTheFileItNames) {
  ScratchDir dir;
  write_bytes("real.bin", OLD);
  fs::create_symlink("real.bin", "link.bin");
  std::string error;
  ASSERT_TRUE(atomic_write("link.bin", BIG.data(), 5, &error)) << error;
  EXPECT_TRUE(fs::is_symlink("link.bin"));
  EXPECT_EQ(read_bytes("real.bin"), std::vector<uint8_t>(5, 'x'));
  EXPECT_TRUE(others(".", {"real.bin", "link.bin"}).empty());
}

TEST(AtomicWrite, ADeviceIsWrittenInPlace) {
  ScratchDir dir;
  if (!make_device("null", 3)) GTEST_SKIP() << "no right to make device nodes";
  std::string error;
  EXPECT_TRUE(atomic_write("null", BIG.data(), BIG.size(), &error)) << error;
  EXPECT_TRUE(fs::is_character_file("null"));
  EXPECT_TRUE(others(".", {"null"}).empty());
}

}  // namespace
