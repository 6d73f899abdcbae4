// A 1 MiB LZO1X-compressed, scrambled archive entry read through data_open
// against the same bytes as a loose file, and picture loading in bytes/s.
//   services_bench --benchmark_repetitions=9 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "services/archive.h"
#include "services/file.h"
#include "services/picture.h"
#include "tools/writers/dbf_writer.h"
#include "tools/writers/vio_writer.h"

namespace {

// A picture like the show's own: smooth shapes, a few hard edges and, with
// grain, one bit of noise per pixel as dithered gradients and noise
// textures have (the hardest case for LZO1X).
std::vector<uint32_t> sample_pixels(int width, int height, bool grain = true) {
  std::vector<uint32_t> pixels;
  uint32_t seed = 1;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Unsigned arithmetic wraps without harm, and the fixed start of 1 gives the same pixels on
      // every run, so timings of different builds compare like with like.
      seed = seed * 1664525 + 1013904223;
      const double v = std::sin(x * 0.031) + std::sin(y * 0.023) + std::sin((x + y) * 0.017);
      // The three sines sum to between -3 and 3, so shade lies between 0 and 240. The mask clears
      // its two lowest bits, which makes shade a multiple of 4.
      const auto shade = static_cast<uint32_t>((v + 3) * 40) & 0xFC;
      const uint32_t noise = grain ? (seed >> 30) & 1 : 0;
      const uint32_t r = (x / 64 + y / 64) % 2 ? shade : 255 - shade;
      // At x = 0, y = 0 the sum is 0, shade is 120, r is 255 - 120 = 135 and the noise bit is 0,
      // which gives 0x00003C87. The top byte stays zero in every pixel.
      pixels.push_back((r | noise) | (shade / 2) << 8 | (x & 0xF0) << 16);
    }
  return pixels;
}

void write(const std::string& path, const std::vector<uint8_t>& bytes) {
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  // A bare name such as data.dbf has no parent and needs no directory. The stream below would not
  // create a missing one itself.
  if (!parent.empty()) std::filesystem::create_directories(parent);
  // The stream is a temporary, so the file is flushed and closed at the end of this statement.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

constexpr int MIB_SIDE = 512;  // 512 x 512 pixels of 4 bytes: 1 MiB

void open_and_close(benchmark::State& state, const char* path) {
  for (auto _ : state) {
    MemFile* file = data_open(path, "rb");
    if (!file) {
      state.SkipWithError("data_open failed");
      // SkipWithError does not leave the loop by itself, and there is no file to close here.
      break;
    }
    benchmark::DoNotOptimize(file->data);
    data_close(file);
  }
  // Counts the 1,048,576 unpacked bytes of each open, not the packed size, so loose and archived
  // rates can be compared directly.
  state.SetBytesProcessed(state.iterations() * MIB_SIDE * MIB_SIDE * 4);
}

void BM_read_loose_file(benchmark::State& state) { open_and_close(state, "loose/big.bin"); }
void BM_read_archive_entry_lzo_scrambled(benchmark::State& state) { open_and_close(state, "data/big.bin"); }
void BM_read_archive_entry_lzo_scrambled_smooth(benchmark::State& state) { open_and_close(state, "data/smooth.bin"); }

void load_picture(benchmark::State& state, const char* path) {
  for (auto _ : state) {
    Picture* picture = picture_load(path);
    if (!picture) {
      state.SkipWithError("picture_load failed");
      break;
    }
    benchmark::DoNotOptimize(picture->rgba);
    picture_free(picture);
  }
  state.SetBytesProcessed(state.iterations() * 640 * 480 * 4);
}

void BM_picture_load_loose_rgba(benchmark::State& state) { load_picture(state, "loose/pic.vio"); }
void BM_picture_load_archive_rgba(benchmark::State& state) { load_picture(state, "data/pic.vio"); }
void BM_picture_load_loose_words(benchmark::State& state) { load_picture(state, "loose/words.vio"); }

BENCHMARK(BM_read_loose_file)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_read_archive_entry_lzo_scrambled)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_read_archive_entry_lzo_scrambled_smooth)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_picture_load_loose_rgba)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_picture_load_archive_rgba)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_picture_load_loose_words)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // mkdtemp overwrites the X's in place, so this must be a writable array. The path is absolute
  // and still names the directory after chdir, for remove_all at the end.
  char scratch[] = "/tmp/velmora-bench-XXXXXX";
  if (!mkdtemp(scratch) || chdir(scratch) != 0) return 1;

  auto bytes_of = [](const std::vector<uint32_t>& words) {
    return std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(words.data()),
                                reinterpret_cast<const uint8_t*>(words.data() + words.size()));
  };
  const std::vector<uint8_t> big_bytes = bytes_of(sample_pixels(MIB_SIDE, MIB_SIDE));
  const std::vector<uint8_t> smooth_bytes = bytes_of(sample_pixels(MIB_SIDE, MIB_SIDE, false));
  VioImage picture;
  picture.width = 640;
  picture.height = 480;
  picture.flags = PICTURE_RGBA;
  picture.rgba = sample_pixels(640, 480);
  const std::vector<uint8_t> pic_bytes = vio_encode(picture);
  // pic_bytes is already encoded, so the same picture can be switched to words and encoded again.
  picture.flags = PICTURE_WORDS;
  picture.words = picture.rgba;
  write("loose/words.vio", vio_encode(picture));
  write("loose/big.bin", big_bytes);
  write("loose/pic.vio", pic_bytes);
  constexpr uint32_t packed = ARCHIVE_FLAG_LZO | ARCHIVE_FLAG_SCRAMBLED;
  const std::vector<DbfEntrySource> entries = {
      {"big.bin", big_bytes, packed}, {"smooth.bin", smooth_bytes, packed}, {"pic.vio", pic_bytes, packed}};
  write("data.dbf", dbf_encode(entries));
  // Each entry is encoded again in an archive of its own, and 41 bytes plus the name's length come
  // off the total: 48 for big.bin, leaving the packed data.
  for (const DbfEntrySource& entry : entries)
    printf("%-10s %7zu bytes, LZO1X-999 %7zu\n", entry.name.c_str(), entry.data.size(),
           dbf_encode({entry}).size() - 16 - 25 - entry.name.size());

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(scratch);
  return 0;
}
