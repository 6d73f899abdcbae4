// How the content builder writes its tree: a file of the user's in the output
// folder is never touched, what an earlier run wrote and this one no longer
// makes is removed (and only that), a damaged record cannot reach outside the
// folder, a write that fails half-way leaves the files as they were, and a
// loose tree aimed at the output folder itself is refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"
#include "tools/mkdata/data_tree.h"
#include "tools/mkdata/mkdata.h"

namespace fs = std::filesystem;

namespace {

DataTree small_tree(bool with_old) {
  DataTree tree;
  tree_add_text(&tree, "velmora.xm", "module");
  tree_add_text(&tree, "data/top.txt", "a file directly in data/");
  tree_add_text(&tree, "data/mask/keylist.dat", "2\n");
  if (with_old) tree_add_text(&tree, "data/mask/old.dat", "only the first run makes this");
  return tree;
}

std::string text_of(const fs::path& path) {
  const std::vector<uint8_t> bytes = read_bytes(path.string());
  return std::string(bytes.begin(), bytes.end());
}

std::vector<std::string> manifest(const fs::path& dir) {
  std::ifstream in(dir / TREE_MANIFEST);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(MkdataOutput, ARunReplacesWhatTheLastOneWroteAndNothingElse) {
  ScratchDir dir;
  write_bytes("out/data/NOTES.txt", bytes_of("the user's own"));
  write_bytes("out/data/mask/mine.txt", bytes_of("also the user's"));
  std::string error;
  ASSERT_TRUE(tree_write_loose(small_tree(true), "out", &error)) << error;
  EXPECT_EQ(text_of("out/data/mask/old.dat"), "only the first run makes this");
  EXPECT_EQ(manifest("out"), (std::vector<std::string>{"data/mask/keylist.dat", "data/mask/old.dat", "data/top.txt",
                                                       "velmora.xm"}));

  // Packed now: the loose files of the first run go (they would stand beside
  // the archive), the user's stay, and so does the folder that holds one.
  ASSERT_TRUE(tree_write_packed(small_tree(false), "out", 2, &error)) << error;
  EXPECT_TRUE(fs::is_regular_file("out/data/mask.dbf"));
  EXPECT_FALSE(fs::exists("out/data/mask/keylist.dat"));
  EXPECT_FALSE(fs::exists("out/data/mask/old.dat"));
  EXPECT_EQ(text_of("out/data/NOTES.txt"), "the user's own");
  EXPECT_EQ(text_of("out/data/mask/mine.txt"), "also the user's");
  EXPECT_EQ(text_of("out/data/top.txt"), "a file directly in data/");
  EXPECT_EQ(manifest("out"), (std::vector<std::string>{"data/mask.dbf", "data/top.txt", "velmora.xm"}));

  // Loose and packed again without the user's file: the archive goes, then
  // the loose files, and with them the folder they emptied.
  fs::remove("out/data/mask/mine.txt");
  ASSERT_TRUE(tree_write_loose(small_tree(false), "out", &error)) << error;
  EXPECT_FALSE(fs::exists("out/data/mask.dbf"));
  ASSERT_TRUE(tree_write_packed(small_tree(false), "out", 2, &error)) << error;
  EXPECT_FALSE(fs::exists("out/data/mask"));
  EXPECT_EQ(text_of("out/data/NOTES.txt"), "the user's own");
}

TEST(MkdataOutput, ADamagedRecordCannotReachOutsideTheFolder) {
  ScratchDir dir;
  write_bytes("outside.txt", bytes_of("not the builder's"));
  write_bytes("out/data/x.txt", bytes_of("not the builder's either"));
  write_bytes(std::string("out/") + TREE_MANIFEST,
              bytes_of("../outside.txt\n" + (fs::current_path() / "outside.txt").string() +
                       "\ndata/../../outside.txt\n./data/x.txt\ndata//x.txt\ndata\n"));
  std::string error;
  ASSERT_TRUE(tree_write_loose(small_tree(false), "out", &error)) << error;
  EXPECT_EQ(text_of("outside.txt"), "not the builder's");
  EXPECT_EQ(text_of("out/data/x.txt"), "not the builder's either");
  EXPECT_TRUE(fs::is_directory("out/data"));
}

TEST(MkdataOutput, AWriteThatFailsHalfWayLeavesTheOldFiles) {
  ScratchDir dir;
  std::string error;
  ASSERT_TRUE(tree_write_loose(small_tree(true), "out", &error)) << error;
  DataTree big = small_tree(true);
  tree_add(&big, "data/mask/keylist.dat", std::vector<uint8_t>(4 << 20, '7'));
  {
    FileSizeLimit limit(1 << 20);
    EXPECT_FALSE(tree_write_loose(big, "out", &error));
  }
  EXPECT_NE(error.find("out/data/mask/keylist.dat"), std::string::npos) << error;
  EXPECT_EQ(text_of("out/data/mask/keylist.dat"), "2\n");
  EXPECT_EQ(text_of("out/data/mask/old.dat"), "only the first run makes this");
  for (const auto& entry : fs::recursive_directory_iterator("out"))
    EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
}

TEST(MkdataOutput, ALooseTreeInTheOutputFolderIsRefused) {
  ScratchDir dir;
  fs::create_directory("elsewhere");
  fs::create_directory_symlink("show", "link");
  for (const char* loose : {"show", "show/", "./show", "elsewhere/../show", "link"}) {
    SCOPED_TRACE(loose);
    MkdataOptions options;
    options.out_dir = "show";
    options.pack = true;
    options.loose_dir = loose;
    std::string error;
    EXPECT_FALSE(mkdata_run(options, &error));
    EXPECT_NE(error.find("is the output folder itself"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists("show"));
  }
}

}  // namespace
