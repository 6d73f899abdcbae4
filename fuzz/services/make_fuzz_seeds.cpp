// Writes the fuzzers' seed files with the format writers:
//   make_fuzz_seeds CORPUS_DIR   (fills CORPUS_DIR/fuzz_<name>/)
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <cstddef>
#include <vector>

#include "services/archive.h"
#include "services/picture.h"
#include "tools/writers/dbf_writer.h"
#include "tools/writers/vio_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;

void write(const std::filesystem::path& path, const Bytes& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

// A literal's bytes, a leading 0 byte included.
template <size_t N>
Bytes text(const char (&s)[N]) {
  // N counts the literal's terminator, which is dropped: text("1") has N = 2 and yields one byte.
  return Bytes(s, s + N - 1);
}

// Each value repeats three times: 0, 0, 0, 1, 1, 1. At 768 bytes the last is 767 / 3 = 255, so a
// palette uses the whole byte range once without wrapping.
Bytes ramp(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i / 3);
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: make_fuzz_seeds CORPUS_DIR\n");
    return 2;
  }
  const std::filesystem::path root = argv[1];

  const auto archive = root / "fuzz_archive";
  write(archive / "empty.dbf", dbf_encode({}));
  write(archive / "kinds.dbf", dbf_encode({{"plain.txt", text("plain bytes"), 0},
                                           {"dir/lzo.bin", ramp(200), ARCHIVE_FLAG_LZO},
                                           {"dir/both.bin", ramp(300), ARCHIVE_FLAG_LZO | ARCHIVE_FLAG_SCRAMBLED},
                                           {"Scrambled", text("xyz"), ARCHIVE_FLAG_SCRAMBLED},
                                           {"none", Bytes(40, 1), ARCHIVE_FLAG_NO_DATA}},
                                          text("lead")));
  // The names differ only in case, and the archive fuzzer compares names without case, so either
  // entry matches a lookup of the other. Their contents differ.
  write(archive / "duplicates.dbf", dbf_encode({{"a", text("1"), 0}, {"A", text("2"), ARCHIVE_FLAG_LZO}}));

  const auto picture = root / "fuzz_picture";
  VioImage image;
  image.width = 4;
  image.height = 3;
  image.palette = ramp(768);
  // Twelve is width * height; the per-pixel blocks need one element for each pixel, and rgb below
  // needs three, hence 36.
  for (int i = 0; i < 12; ++i) {
    image.indices.push_back(static_cast<uint8_t>(i));
    image.pixels16.push_back(static_cast<uint16_t>(i * 0x0841));
    image.rgba.push_back(static_cast<uint32_t>(i) * 0x01020304u);
    image.words.push_back(static_cast<uint32_t>(i) << 20);
  }
  image.rgb = ramp(36);
  // All blocks stay filled and only the flags change between files. The name carries the flags in
  // decimal, so 0x57 becomes flags_87.vio.
  for (uint32_t flags : {PICTURE_RGBA, 0x57u, PICTURE_PALETTE | PICTURE_WORDS}) {
    image.flags = flags;
    write(picture / ("flags_" + std::to_string(flags) + ".vio"), vio_encode(image));
  }
  // The loop above left its last flag combination in the image.
  image.flags = PICTURE_RGBA;
  Bytes cut = vio_encode(image);
  cut.resize(cut.size() - 7);
  write(picture / "truncated.vio", cut);

  const auto tokens = root / "fuzz_tokenizer_numbers";
  // The first byte is the fuzzer's plan, two bits per step from the lowest up, repeating after
  // four steps; 0x00 reads tokens throughout. The literal is split because the hex escape would
  // otherwise swallow the "ca" of "camera".
  write(tokens / "scene.txt", text("\x00" "camera { pos 1,5 -2 3e2 } light { color 1 0.5 0,25 }"));
  // 0x55 is 01 four times, so every step reads an integer.
  write(tokens / "numbers.txt", text("\x55" "12 -7 +3 0,25 1e3 2.5x --4 12-3"));
  // 0xe4 is 11 10 01 00: token, integer, float, then a match for "{".
  write(tokens / "mixed.txt", text("\xe4" "key 3{1,5 2} a=b <<abc\"def"));
  write(tokens / "bad.txt", text("\x05" "7.0 abc"));
  return 0;
}
