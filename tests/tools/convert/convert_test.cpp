// velmora-pack and velmora-vio as a user runs them: round trips of a real
// directory and a real PNG, their exit codes, and inputs left untouched.
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "services/alloc.h"
#include "services/archive.h"
#include "services/file.h"
#include "services/picture.h"
#include "tests/support/scratch_dir.h"
#include "tools/writers/dbf_writer.h"
#include "tools/writers/png_io.h"
#include "tools/writers/vio_writer.h"

namespace {

// What a finished tool left behind: its exit code, or -1 when the shell itself did not exit
// normally, and the full text of both output streams.
struct ToolRun {
  int status;
  std::string out, err;
};

// Runs a program with arguments (quoted for the shell), collecting output;
// limit, when given, is a shell command run first (a ulimit).
ToolRun run(const char* program, const std::vector<std::string>& args, const std::string& limit = "") {
  // With a limit this gives ulimit -f 256; 'tool' 'list' 'data.dbf' and then the redirections. The
  // limit binds that shell and its tool, so the test process can still write large fixtures.
  // Single quotes pass blanks, newlines and escape bytes through unchanged, but an argument must
  // not contain a single quote itself.
  std::string command = (limit.empty() ? "" : limit + "; ") + "'" + program + "'";
  for (const std::string& a : args) command += " '" + a + "'";
  command += " >run.out 2>run.err";
  // run.out and run.err land in the working directory and are overwritten by the next run, so a
  // test needs its ScratchDir before the first call, and the captured text is copied into the
  // result straight away.
  const int raw = std::system(command.c_str());
  ToolRun r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, {}, {}};
  const auto out = read_bytes("run.out"), err = read_bytes("run.err");
  r.out.assign(out.begin(), out.end());
  r.err.assign(err.begin(), err.end());
  return r;
}

// The arguments start with the tool's own command word, as in pack({"list", "data.dbf"}); an empty
// list runs the tool with no arguments at all.
ToolRun pack(const std::vector<std::string>& args, const std::string& limit = "") {
  return run(VELMORA_PACK, args, limit);
}
ToolRun vio(const std::vector<std::string>& args, const std::string& limit = "") { return run(VELMORA_VIO, args, limit); }

// A file-size limit of 256 KiB for the tool (ulimit counts 512- or 1024-byte
// blocks, depending on the shell: 256 of them is at most 256 KiB).
const std::string SIZE_LIMIT = "ulimit -f 256";

// Names in the folder that look like a writer's temporary.
std::vector<std::string> temporaries(const std::string& dir) {
  // Searches subfolders too and matches .tmp- anywhere in the file name, so a temporary is found
  // whatever stands before or after that mark.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
    if (entry.path().filename().string().find(".tmp-") != std::string::npos) names.push_back(entry.path().string());
  return names;
}

// Repeatable test data: the same n and seed give the same bytes, so tree can be compared with what
// comes back from an archive.
std::vector<uint8_t> sample_bytes(size_t n, uint32_t seed) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1664525 + 1013904223;
    // Every third byte is the generator's top byte, the others hold i / 50, which gives slow runs
    // mixed with noise. Bytes 1 and 2 are 0 and byte 50 is 1; the cast wraps i / 50 back to 0 at i
    // = 12800, which the 70000-byte sample passes.
    bytes[i] = static_cast<uint8_t>(i % 3 == 0 ? seed >> 24 : i / 50);
  }
  return bytes;
}

// A small data tree: nested directories, an empty file, a binary file.
const std::vector<std::pair<std::string, std::vector<uint8_t>>> tree = {
    {"endpart/bgpic.vio", sample_bytes(5000, 1)},
    {"endpart/scr_text.vio", sample_bytes(77, 2)},
    {"fzoom/images/palette.vio", sample_bytes(70000, 3)},
    {"empty.bin", {}},
    {"top.txt", bytes_of("top level\n")},
};

void make_tree(const std::string& root) {
  for (const auto& [name, bytes] : tree) write_bytes(root + "/" + name, bytes);
}

// Packs the same tree once per choice of options, then reads it back in two ways: through the
// tool's extract command and through load_whole, the loader the show uses.
TEST(Pack, RoundTripsADirectoryWithEveryFlagChoice) {
  struct Case {
    std::vector<std::string> options;
    const char* listed;
  };
  // No option means compressed and scrambled, so the first and last case expect the same word in
  // the listing.
  for (const Case& c : {Case{{}, "lzo+scrambled"}, Case{{"--store"}, "stored"}, Case{{"--lzo"}, "lzo"},
                        Case{{"--scramble"}, "scrambled"}, Case{{"--lzo", "--scramble"}, "lzo+scrambled"}}) {
    SCOPED_TRACE(c.listed);
    // A fresh directory for each case, so that no archive or extracted file of an earlier case can
    // stand in for one this case failed to write.
    ScratchDir dir;
    make_tree("data");
    std::vector<std::string> args = {"pack"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back("data");
    ToolRun packed = pack(args);
    ASSERT_EQ(packed.status, 0) << packed.err;
    EXPECT_NE(packed.out.find("data.dbf: 5 entries"), std::string::npos) << packed.out;

    ToolRun listed = pack({"list", "data.dbf"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    for (const auto& [name, bytes] : tree) {
      // The blank before and the newline after pin the whole name at the end of its line; a bare
      // search for top.txt would also accept a longer path ending in it.
      EXPECT_NE(listed.out.find(" " + name + "\n"), std::string::npos) << name;
      // Extracted bytes and the show's own path lookup both give the file.
      ToolRun extracted = pack({"extract", "data.dbf", name, "out.bin"});
      // out.bin is reused, so from the second entry on this also extracts over an existing file.
      ASSERT_EQ(extracted.status, 0) << extracted.err;
      EXPECT_EQ(read_bytes("out.bin"), bytes);
    }
    EXPECT_NE(listed.out.find(c.listed), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("5 entries"), std::string::npos);

    // load_whole could otherwise read the loose files and pass without touching data.dbf. With the
    // folder renamed, data/top.txt can come from the archive alone.
    std::filesystem::rename("data", "loose");  // only the archive is left
    for (const auto& [name, bytes] : tree) {
      int32_t size = -1;
      auto* data = static_cast<uint8_t*>(load_whole(("data/" + name).c_str(), &size));
      // This holds for empty.bin as well: an entry of no bytes must still give a block, since null
      // means the load failed.
      ASSERT_NE(data, nullptr) << name;
      EXPECT_EQ(std::vector<uint8_t>(data, data + size), bytes);
      // The block belongs to the caller and comes from the counted heap, so it goes back through
      // counted_free.
      counted_free(data);
    }
  }
}

TEST(Pack, ADeeperLevelAndAChosenOutput) {
  ScratchDir dir;
  make_tree("data");
  // Without -o the archive is placed beside the folder and named after it. The trailing slash must
  // not change that: data/endpart/ gives data/endpart.dbf.
  ASSERT_EQ(pack({"pack", "--store", "data/endpart/"}).status, 0);
  ASSERT_EQ(pack({"pack", "-o", "elsewhere.dbf", "data/fzoom"}).status, 0);
  Archive* archive = archive_open("data/endpart.dbf");
  ASSERT_NE(archive, nullptr);
  // Entry names are relative to the packed folder: endpart/bgpic.vio in the tree is bgpic.vio
  // here, and the fzoom archive below holds images/palette.vio.
  EXPECT_EQ(archive->count, 2);
  EXPECT_NE(archive_find(archive, "bgpic.vio"), nullptr);
  archive_close(archive);
  archive = archive_open("elsewhere.dbf");
  ASSERT_NE(archive, nullptr);
  EXPECT_NE(archive_find(archive, "images/palette.vio"), nullptr);
  archive_close(archive);
}

// Special files are reported and skipped without failing the run: the exit code stays 0 and the
// five regular files are still packed.
TEST(Pack, LeavesOutWhatIsNotARegularFileAndSaysSo) {
  ScratchDir dir;
  make_tree("data");
  // Opening a pipe for reading blocks until a writer appears, so a packer that opened it before
  // checking its type would hang this test.
  ASSERT_EQ(mkfifo("data/endpart/pipe", 0600), 0);
  // The link's target does not exist, so a check that follows links finds nothing there, and one
  // that does not follow them finds a link.
  std::filesystem::create_symlink("missing", "data/dangling");
  ToolRun packed = pack({"pack", "data"});
  ASSERT_EQ(packed.status, 0) << packed.err;
  EXPECT_NE(packed.out.find("data.dbf: 5 entries"), std::string::npos) << packed.out;
  EXPECT_NE(packed.err.find("velmora-pack: data/endpart/pipe: not a regular file, left out\n"), std::string::npos)
      << packed.err;
  EXPECT_NE(packed.err.find("velmora-pack: data/dangling: not a regular file, left out\n"), std::string::npos)
      << packed.err;
}

// Exit code 2 is for a command line that cannot be carried out as given, 1 for files that are
// missing, unreadable or of the wrong kind. The cases share one directory, so damage done by any
// of them is still there for the checks at the end.
TEST(Pack, BadArgumentsExitWith2AndBadFilesWith1) {
  ScratchDir dir;
  make_tree("data");
  write_bytes("not_an_archive.dbf", bytes_of("just text, no trailer"));
  ASSERT_EQ(pack({"pack", "data"}).status, 0);
  // Kept for the comparison after the loop, because one case names data.dbf as the output of its
  // own extraction.
  const std::vector<uint8_t> archive = read_bytes("data.dbf");
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  const std::vector<Case> cases = {
      {{}, 2},
      {{"unpack", "data"}, 2},
      {{"pack"}, 2},
      {{"pack", "--fast", "data"}, 2},
      {{"pack", "--store", "--lzo", "data"}, 2},
      {{"pack", "data", "more"}, 2},
      {{"pack", "-o", "data/inside.dbf", "data"}, 2},  // would pack itself
      {{"pack", "-o", "data/top.txt", "data"}, 2},     // would overwrite an input
      {{"list"}, 2},
      {{"extract", "data.dbf", "top.txt"}, 2},
      {{"extract", "data.dbf", "top.txt", "data.dbf"}, 2},  // would overwrite the archive
      {{"pack", "missing"}, 1},
      {{"pack", "data/top.txt"}, 1},
      {{"list", "missing.dbf"}, 1},
      {{"list", "not_an_archive.dbf"}, 1},
      {{"extract", "data.dbf", "no/such/entry", "x.bin"}, 1},
      {{"extract", "not_an_archive.dbf", "top.txt", "x.bin"}, 1},
      {{"extract", "data.dbf", "top.txt", "no/such/dir/x.bin"}, 1},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    ToolRun r = pack(c.args);
    EXPECT_EQ(r.status, c.status);
    // A failure has to explain itself on standard error, whichever exit code it gives.
    EXPECT_FALSE(r.err.empty());
  }
  // The refused commands must have stopped before opening their output: the archive and top.txt
  // hold their old bytes and inside.dbf was not made.
  EXPECT_EQ(read_bytes("data.dbf"), archive);
  EXPECT_EQ(read_bytes("data/top.txt"), bytes_of("top level\n"));
  EXPECT_FALSE(std::filesystem::exists("data/inside.dbf"));
}

// A picture with an alpha ramp, a gradient and some noise: many colours.
std::vector<uint32_t> sample_picture(int width, int height, int colours) {
  // Red is the low byte and alpha the high one. With colours set to 0, red and green are ramps,
  // blue is noise and alpha is x + y; at 40 x 24 alpha reaches 39 + 23 = 62, so no pixel is opaque
  // and a lost alpha shows up.
  std::vector<uint32_t> pixels;
  uint32_t seed = 99;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      seed = seed * 1664525 + 1013904223;
      if (colours) {
        // The mask picks one of colours values, which needs a power of two, and c * 16 stays
        // inside the red byte up to 16 colours. With c = 3 the pixel is red 48, green 231, blue 3:
        // 0xFF03E730.
        const uint32_t c = seed >> 24 & static_cast<uint32_t>(colours - 1);
        pixels.push_back(c * 16 | (255 - c * 8) << 8 | c << 16 | 0xFF000000u);
      } else {
        pixels.push_back(static_cast<uint32_t>(x * 4) | static_cast<uint32_t>(y * 3) << 8 | (seed >> 24) << 16 |
                         static_cast<uint32_t>((x + y) & 255) << 24);
      }
    }
  return pixels;
}

// Checks each block twice: the show's loader must find the block the option asked for, and
// decoding to PNG must bring the colours back.
TEST(Vio, RoundTripsARealPngThroughEveryBlock) {
  ScratchDir dir;
  const int width = 40, height = 24;
  // rich has varied alpha and many colours; few has at most 16 opaque colours, so that it fits a
  // palette.
  const std::vector<uint32_t> rich = sample_picture(width, height, 0);
  const std::vector<uint32_t> few = sample_picture(width, height, 16);
  ASSERT_TRUE(png_write_rgba("rich.png", width, height, rich.data()));
  ASSERT_TRUE(png_write_rgba("few.png", width, height, few.data()));

  // 32-bit block: exact, alpha included.
  ASSERT_EQ(vio({"encode", "rich.png", "rich.vio"}).status, 0);
  Picture* picture = picture_load("rich.vio");
  ASSERT_NE(picture, nullptr);
  // Equality, not a bit test: encoding without a block option must write this block and no other.
  EXPECT_EQ(picture->flags, PICTURE_RGBA);
  EXPECT_EQ(std::vector<uint32_t>(picture->rgba, picture->rgba + width * height), rich);
  picture_free(picture);
  ASSERT_EQ(vio({"decode", "rich.vio", "back.png"}).status, 0);
  int w = 0, h = 0;
  std::vector<uint32_t> back;
  std::string error;
  ASSERT_TRUE(png_read_rgba("back.png", &w, &h, &back, &error)) << error;
  EXPECT_EQ(w, width);
  EXPECT_EQ(h, height);
  EXPECT_EQ(back, rich);

  // Palette, 3-byte and word blocks: exact colours, alpha dropped on the way back.
  struct Case {
    const char* option;
    uint32_t flag;
    const char* png;
    const std::vector<uint32_t>* pixels;
  };
  // The palette case takes few.png because a palette has room for 256 colours; the other two carry
  // colours directly and can take rich.png.
  for (const Case& c : {Case{"--palette", PICTURE_PALETTE, "few.png", &few}, Case{"--rgb", PICTURE_RGB, "rich.png", &rich},
                        Case{"--words", PICTURE_WORDS, "rich.png", &rich}}) {
    SCOPED_TRACE(c.option);
    ASSERT_EQ(vio({"encode", c.option, c.png, "p.vio"}).status, 0);
    picture = picture_load("p.vio");
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->flags, c.flag);
    picture_free(picture);
    ASSERT_EQ(vio({"decode", "p.vio", "p.png"}).status, 0);
    ASSERT_TRUE(png_read_rgba("p.png", &w, &h, &back, &error)) << error;
    // These blocks hold no alpha, so the decoded pixels are expected opaque. For few this changes
    // nothing, as its alpha is already 255.
    std::vector<uint32_t> opaque = *c.pixels;
    for (uint32_t& p : opaque) p |= 0xFF000000u;
    EXPECT_EQ(back, opaque);
  }

  // 16-bit block: 5-6-5 bits survive.
  ASSERT_EQ(vio({"encode", "--pixels16", "--rgba", "rich.png", "p.vio"}).status, 0);
  picture = picture_load("p.vio");
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->flags, PICTURE_PIXELS16 | PICTURE_RGBA);
  for (int i = 0; i < width * height; ++i) {
    const uint32_t p = rich[static_cast<size_t>(i)];
    // The low bits are cut off, not rounded. Red 156, green 69 and blue 200 give 0x9800, 0x0220
    // and 0x19, together 0x9A39.
    ASSERT_EQ(picture->pixels16[i], ((p & 0xF8) << 8) | ((p >> 8 & 0xFC) << 3) | (p >> 19 & 0x1F)) << i;
  }
  picture_free(picture);
}

// The same split of exit codes as for the packer: 2 for the command line, 1 for the files.
TEST(Vio, BadArgumentsExitWith2AndBadFilesWith1) {
  ScratchDir dir;
  const std::vector<uint32_t> rich = sample_picture(20, 20, 0);
  ASSERT_TRUE(png_write_rgba("rich.png", 20, 20, rich.data()));
  write_bytes("text.png", bytes_of("not a png"));
  write_bytes("bad.vio", bytes_of("VIO?"));
  // Has a size but no pixel data, so the file can be written and yet gives decode nothing to make
  // a PNG from.
  VioImage no_blocks;
  no_blocks.width = no_blocks.height = 2;
  ASSERT_TRUE(vio_write_file(no_blocks, "no_blocks.vio"));
  const std::vector<uint8_t> png = read_bytes("rich.png");
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  // Naming the input as output is refused even when spelled ./rich.png, so comparing the two
  // arguments as text is not enough. The conflict of --opaque with --alpha gives 2 although a.vio
  // does not exist, so options are judged before files are opened.
  const std::vector<Case> cases = {
      {{}, 2},
      {{"convert", "rich.png", "x.vio"}, 2},
      {{"encode", "rich.png"}, 2},
      {{"encode", "--bgr", "rich.png", "x.vio"}, 2},
      {{"encode", "rich.png", "rich.png"}, 2},
      {{"encode", "rich.png", "./rich.png"}, 2},
      {{"decode", "rich.vio"}, 2},
      {{"decode", "--opaque", "--alpha", "a.vio", "b.png"}, 2},
      {{"encode", "missing.png", "x.vio"}, 1},
      {{"encode", "text.png", "x.vio"}, 1},
      {{"encode", "--palette", "rich.png", "x.vio"}, 1},  // more than 256 colours
      {{"encode", "rich.png", "no/such/dir/x.vio"}, 1},
      {{"decode", "missing.vio", "x.png"}, 1},
      {{"decode", "bad.vio", "x.png"}, 1},
      {{"decode", "no_blocks.vio", "x.png"}, 1},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    ToolRun r = vio(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_FALSE(r.err.empty());
  }
  // The source picture survives the two attempts to encode it onto itself, and no failed encode
  // leaves an x.vio behind.
  EXPECT_EQ(read_bytes("rich.png"), png);
  EXPECT_FALSE(std::filesystem::exists("x.vio"));
}

// Writes that fail half-way (a file-size limit, a full device of the test's
// own, a read-back that does not match) leave the old output as it was and no
// temporary beside it.
TEST(Tools, FailedWritesKeepTheOldOutput) {
  ScratchDir dir;
  // 3 MiB, packed with --store so that compression cannot bring it under the 256 KiB limit.
  write_bytes("big/a.bin", sample_bytes(3 << 20, 5));
  // Two separate files on a file system that tells case apart; the packer must refuse to put both
  // in one archive.
  write_bytes("cased/a.bin", bytes_of("lower"));
  write_bytes("cased/A.BIN", bytes_of("upper"));
  write_bytes("old/keep.bin", bytes_of("old archive's entry"));
  // The outputs to be kept are made first, without a limit, from a different folder, so a replaced
  // archive would differ from the old one.
  ASSERT_EQ(pack({"pack", "--store", "-o", "big.dbf", "old"}).status, 0);
  ASSERT_EQ(pack({"pack", "--store", "-o", "cased.dbf", "old"}).status, 0);
  ASSERT_EQ(pack({"pack", "--store", "-o", "source.dbf", "big"}).status, 0);
  write_bytes("out.bin", bytes_of("old extract"));
  // As a 32-bit block this is 512 x 512 x 4 bytes, 1 MiB, four times the limit.
  const std::vector<uint32_t> noise = sample_picture(512, 512, 0);
  ASSERT_TRUE(png_write_rgba("noise.png", 512, 512, noise.data()));
  write_bytes("noise.vio", bytes_of("old picture"));
  ASSERT_EQ(vio({"encode", "noise.png", "whole.vio"}).status, 0);
  write_bytes("back.png", bytes_of("old png"));
  // On Linux this is the device whose writes fail for lack of space. Making a node usually needs
  // privileges, so without them the check further down is skipped. A node in the scratch directory
  // means a tool that deletes its output cannot remove the system's own.
  const bool have_device = mknod("full", S_IFCHR | 0666, makedev(1, 7)) == 0;

  struct Case {
    const char* what;
    std::function<ToolRun()> run;
    const char* kept;  // the old output that must be untouched
  };
  // The calls are wrapped so that they run inside the loop, after the old output has been read.
  // Decode gets a limit of one block because a PNG is compressed and its size is harder to
  // foresee; that block still leaves at least 512 bytes for the message in run.err.
  const std::vector<Case> cases = {
      {"pack past a file-size limit", [] { return pack({"pack", "--store", "-o", "big.dbf", "big"}, SIZE_LIMIT); },
       "big.dbf"},
      {"pack of two names equal but for case", [] { return pack({"pack", "-o", "cased.dbf", "cased"}); },
       "cased.dbf"},
      {"extract past a file-size limit", [] { return pack({"extract", "source.dbf", "a.bin", "out.bin"}, SIZE_LIMIT); },
       "out.bin"},
      {"encode past a file-size limit", [] { return vio({"encode", "noise.png", "noise.vio"}, SIZE_LIMIT); },
       "noise.vio"},
      {"decode past a file-size limit", [] { return vio({"decode", "whole.vio", "back.png"}, "ulimit -f 1"); },
       "back.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> before = read_bytes(c.kept);
    const ToolRun r = c.run();
    // The writers ignore the signal for passing the limit, so the failed write comes back as an
    // error and the tool exits with 1 instead of being killed.
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_FALSE(r.err.empty());
    EXPECT_EQ(read_bytes(c.kept), before);
  }
  if (have_device) {
    // libpng's own writer would remove the path it failed to write.
    const ToolRun r = vio({"decode", "whole.vio", "full"});
    EXPECT_EQ(r.status, 1);
    // The node must still be a device: neither deleted nor replaced by a regular file renamed over
    // it.
    EXPECT_TRUE(std::filesystem::is_character_file("full"));
  }
  // Looks through the whole scratch directory after all the failures, so a temporary left by any
  // of them is caught.
  EXPECT_EQ(temporaries("."), std::vector<std::string>{});
}

TEST(Tools, NamesFromArchivesAndFilesReachTheTerminalEscaped) {
  ScratchDir dir;
  const std::string name = "red\x1B[31m\a bell\nline";
  // Encoded directly, so the name with its control bytes goes into the archive as it is, without a
  // file of that name on disk.
  write_bytes("esc.dbf", dbf_encode({{name, bytes_of("x"), 0}}));
  const ToolRun listed = pack({"list", "esc.dbf"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  EXPECT_NE(listed.out.find(" red\\x1B[31m\\x07 bell\\x0Aline\n"), std::string::npos) << listed.out;
  // Newline is let through because it ends the listing's own lines; the newline inside the name is
  // covered by the search above, which expects it as \x0A.
  for (char c : listed.out) EXPECT_TRUE(c == '\n' || (c >= 0x20 && c != 0x7F)) << int(c);
  // The error path is checked too: this name comes from the command line, is not in the archive,
  // and must not bring a raw escape byte to the terminal.
  const ToolRun missing = pack({"extract", "esc.dbf", "no\x1B]0;title\a", "x.bin"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err.find('\x1B'), std::string::npos) << missing.err;
}

TEST(Vio, ACutPictureIsNotBlownUpIntoAPng) {
  ScratchDir dir;
  // A 22-byte file claiming 16384 x 16384 pixels; the show reads the rest as
  // zeros, the converter refuses to write a gigabyte of them.
  std::vector<uint8_t> header = {'V', 'I', 'O', 0, 0x01, 0x20, 0, 0, 0x40, 0, 0, 0, 0x40, 0, 0, 0, 0, 0x04, 1, 2, 3, 4};
  // The expected total is 16384 x 16384 x 4 = 1073741824 bytes of pixels plus 18 bytes before
  // them, 1073741842. Of the 22 bytes present, four are pixel data, a single pixel.
  write_bytes("cut.vio", header);
  const ToolRun r = vio({"decode", "cut.vio", "cut.png"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cut.vio: the picture is cut short (22 of 1073741842 bytes)"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists("cut.png"));
}

}  // namespace
