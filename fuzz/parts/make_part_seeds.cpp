// Writes the part fuzzers' seed files from the content builder's own data:
//   make_part_seeds DIR   (fills DIR/fuzz_<name>/ for the targets in this folder)
// The files are the ones the show ships, cut down where a whole one would
// slow the fuzzer (the ring table, the stored frames, large pictures).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/parts/part_fixture.h"
#include "raytracer/second_part.h"
#include "services/picture.h"
#include "tools/mkdata/content_fractal.h"
#include "tools/mkdata/raytrace_data.h"

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

constexpr size_t WHOLE_FILE_MAX = 64 * 1024;  // larger pictures go in as their header

void write(const fs::path& path, const Bytes& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: make_part_seeds DIR\n");
    return 2;
  }
  const fs::path root = argv[1];
  const DataTree tree = part_fixture_content(PART_CONTENT, PART_CONTENT_COUNT);

  const Bytes& keys = tree.files.at("data/mask/keylist.dat");
  write(root / "fuzz_key_list" / "keylist.dat", keys);
  // The first two keys only, and a count the numbers do not reach.
  std::string first = std::string(keys.begin(), keys.end());
  size_t cut = 0;
  for (int line = 0; line < 3 && cut != std::string::npos; ++line) cut = first.find('\n', cut + 1);
  write(root / "fuzz_key_list" / "two_keys.dat", text("2" + first.substr(first.find('\n'), cut - first.find('\n'))));
  write(root / "fuzz_key_list" / "count_beyond.dat", text("100000\n1 2 3 4,5 -6\n"));

  // The ring table with the rings the view needs and a few more: header
  // fields W, H, S, R, numerator, denominator, then R x S bytes.
  const Bytes& circles = tree.files.at("data/fzoom/circles.dat");
  const int sectors = circles[4] << 8 | circles[5];
  const double ratio = double(circles[8] << 8 | circles[9]) / double(circles[10] << 8 | circles[11]);
  const int rings = fractal_view_rings(circles[0] << 8 | circles[1], circles[2] << 8 | circles[3], ratio) + 4;
  Bytes small(circles.begin(), circles.begin() + 12 + size_t(rings) * size_t(sectors));
  small[6] = uint8_t(rings >> 8);
  small[7] = uint8_t(rings);
  write(root / "fuzz_circle_table" / "few_rings.dat", small);
  write(root / "fuzz_circle_table" / "header.dat", Bytes(circles.begin(), circles.begin() + 12));

  const Bytes& sign = tree.files.at("data/tunnel/sign.scx");
  write(root / "fuzz_sign" / "sign.scx", sign);
  write(root / "fuzz_sign" / "cut.scx", Bytes(sign.begin(), sign.begin() + 1200));

  Bytes frames(2 * TRACE2_FRAME_BYTES);
  if (!raytracer_trace2_frame(0, frames.data()) || !raytracer_trace2_frame(1, frames.data() + TRACE2_FRAME_BYTES)) {
    fprintf(stderr, "make_part_seeds: the stored frames could not be traced\n");
    return 1;
  }
  write(root / "fuzz_trace_frames" / "two_frames.dat", frames);
  write(root / "fuzz_trace_frames" / "frame_and_a_bit.dat", Bytes(frames.begin(), frames.begin() + TRACE2_FRAME_BYTES + 5));

  // One seed per picture or mesh: its index, then the file (a large picture
  // as its header alone, which loads as zeros of the same size).
  const std::vector<PartFile> files = part_files(tree);
  for (size_t i = 0; i < files.size(); ++i) {
    const Bytes& bytes = tree.files.at(files[i].path);
    const bool header_only = bytes.size() > WHOLE_FILE_MAX && files[i].path.ends_with(".vio");
    Bytes seed{uint8_t(i)};
    seed.insert(seed.end(), bytes.begin(), header_only ? bytes.begin() + PICTURE_HEADER_BYTES : bytes.end());
    std::string name = files[i].path.substr(5);
    for (char& c : name)
      if (c == '/') c = '_';
    write(root / "fuzz_part_files" / (std::to_string(i) + "_" + name), seed);
  }
  return 0;
}
