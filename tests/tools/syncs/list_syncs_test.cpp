// velmora-list-syncs: one line per code with order, row and time; errors name
// the file and the cause, with exit code 1 for a bad file and 2 for bad use;
// --plot draws the timeline as a PNG.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "tests/platform/music/music_fixtures.h"

namespace {

struct ToolRun {
  int status;
  std::string out, err;
};

ToolRun list_syncs(ScratchDir& dir, const std::string& arguments) {
  std::string out = dir.file("out.txt"), err = dir.file("err.txt");
  std::string command = std::string(LIST_SYNCS) + " " + arguments + " >" + out + " 2>" + err;
  int status = std::system(command.c_str());
  std::vector<uint8_t> o = read_bytes(out), e = read_bytes(err);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, std::string(o.begin(), o.end()),
          std::string(e.begin(), e.end())};
}

TEST(ListSyncs, PrintsEveryCodeWithOrderRowAndTime) {
  ScratchDir dir;
  // 0.12 s rows; pattern 1 plays twice; 0x00 counts as a code.
  XmModule m = module_with_codes(4, 2, 16, {0, 1, 1},
                                 {{0, 0, 0, 0x00}, {1, 3, 2, 0x31}, {1, 3, 1, 0xC4}, {1, 15, 0, 0x07}});
  std::string path = dir.write("song.xm", xm_encode(m));
  ToolRun r = list_syncs(dir, path);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "order 0 row 0 time 0.000 code 0x00\n"
            "order 1 row 3 time 2.280 code 0xC4\n"
            "order 1 row 3 time 2.280 code 0x31\n"
            "order 1 row 15 time 3.720 code 0x07\n"
            "order 2 row 3 time 4.200 code 0xC4\n"
            "order 2 row 3 time 4.200 code 0x31\n"
            "order 2 row 15 time 5.640 code 0x07\n");
}

TEST(ListSyncs, ErrorsNameTheCause) {
  ScratchDir dir;
  std::vector<uint8_t> cut = xm_encode(module_with_codes(2, 1, 8, {0}, {}));
  cut.resize(cut.size() - 1);
  std::string text = dir.write("notes.txt", {'h', 'i', '\n'});
  std::string damaged = dir.write("cut.xm", cut);
  std::string missing = dir.path + "/none.xm";
  // A FIFO would block a plain open for ever; a module padded past 64 MB (a
  // sparse tail) would be read whole.
  std::string fifo = dir.path + "/fifo.xm";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  std::string padded = dir.write("padded.xm", xm_encode(module_with_codes(2, 1, 8, {0}, {})));
  std::filesystem::resize_file(padded, (64u << 20) + 1);
  struct Case {
    std::string arguments;
    int status;
    std::string err;
  } cases[] = {
      {"", 2, "usage: velmora-list-syncs [--plot FILE.png] FILE.xm\n"},
      {"a.xm b.xm", 2, "usage: velmora-list-syncs [--plot FILE.png] FILE.xm\n"},
      {"--plot out.png", 2, "usage: velmora-list-syncs [--plot FILE.png] FILE.xm\n"},
      {"--frames x.xm", 2, "usage: velmora-list-syncs [--plot FILE.png] FILE.xm\n"},
      {missing, 1, "velmora-list-syncs: cannot read " + missing + ": No such file or directory\n"},
      {dir.path, 1, "velmora-list-syncs: cannot read " + dir.path + ": it is a directory\n"},
      {fifo, 1, "velmora-list-syncs: cannot read " + fifo + ": it is not a regular file\n"},
      {padded, 1, "velmora-list-syncs: cannot read " + padded +
                      ": it is 67108865 bytes long, more than the 67108864 a module may have\n"},
      {text, 1, "velmora-list-syncs: " + text + " is not a module: no \"Extended Module: \" signature\n"},
      {damaged, 1, "velmora-list-syncs: " + damaged +
                       " is a damaged module: instrument 1 sample data runs past the end of the file\n"},
  };
  for (const Case& c : cases) {
    ToolRun r = list_syncs(dir, c.arguments);
    EXPECT_EQ(r.status, c.status) << c.arguments;
    EXPECT_EQ(r.err, c.err) << c.arguments;
    EXPECT_EQ(r.out, "") << c.arguments;
  }
}

// The picture is a PNG of the plot's size, and the listing is printed as
// without --plot; a picture that cannot be written fails the run after the
// listing.
TEST(ListSyncs, PlotDrawsTheTimelineAsAPicture) {
  ScratchDir dir;
  XmModule m = module_with_codes(4, 2, 16, {0, 1}, {{0, 0, 0, 0x00}, {0, 2, 3, 0x01}, {1, 0, 3, 0x10}, {1, 2, 3, 0x11}});
  std::string path = dir.write("song.xm", xm_encode(m));
  std::string png = dir.path + "/timeline.png";
  ToolRun plain = list_syncs(dir, path);
  ToolRun r = list_syncs(dir, "--plot " + png + " " + path);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, plain.out);
  std::vector<uint8_t> bytes = read_bytes(png);
  ASSERT_GT(bytes.size(), 24u);
  const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  EXPECT_TRUE(std::equal(signature, signature + 8, bytes.begin()));
  auto be32 = [&](size_t at) { return uint32_t(bytes[at]) << 24 | bytes[at + 1] << 16 | bytes[at + 2] << 8 | bytes[at + 3]; };
  EXPECT_EQ(be32(16), 2600u);  // width and height of the IHDR chunk
  EXPECT_EQ(be32(20), 800u);

  ToolRun unwritable = list_syncs(dir, "--plot " + dir.path + "/no/such/dir/t.png " + path);
  EXPECT_EQ(unwritable.status, 1);
  EXPECT_EQ(unwritable.out, plain.out);
  EXPECT_NE(unwritable.err.find("the timeline could not be drawn to"), std::string::npos) << unwritable.err;
}

}  // namespace
