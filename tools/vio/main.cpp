// velmora-vio: turns a PNG into a ".vio" picture with the blocks asked for,
// and a ".vio" picture back into a PNG. Pictures are read with the show's
// own loader, so a path may also name an entry of an archive.
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "services/file.h"
#include "services/picture.h"
#include "services/printable.h"
#include "tools/writers/png_io.h"
#include "tools/writers/vio_writer.h"

namespace fs = std::filesystem;

namespace {

constexpr int EXIT_BAD_FILE = 1;
constexpr int EXIT_BAD_ARGUMENTS = 2;

const char* const usage_text =
    "usage: velmora-vio encode [--rgba] [--palette] [--rgb] [--pixels16] [--words] INPUT.png OUTPUT.vio\n"
    "       velmora-vio decode [--opaque] INPUT.vio OUTPUT.png\n"
    "\n"
    "encode  writes the chosen blocks (default --rgba):\n"
    "          --rgba      32-bit pixels, bytes r, g, b, a\n"
    "          --palette   256-entry palette and 8-bit indices; the picture must have\n"
    "                      at most 256 colours (alpha is not kept)\n"
    "          --rgb       3-byte pixels r, g, b\n"
    "          --pixels16  16-bit pixels, 5-6-5 bits of red, green, blue\n"
    "          --words     32-bit values r << 24 | g << 16 | b << 8 | a\n"
    "decode  writes the picture's 32-bit block as an RGBA PNG (with --opaque as RGB);\n"
    "        without one, its palette, 3-byte, 16-bit or word block, as RGB\n"
    "\n"
    "Exit status: 0 done, 1 a file could not be read or written, 2 bad arguments.\n";

int usage(const std::string& problem) {
  fprintf(stderr, "velmora-vio: %s\n\n%s", printable(problem).c_str(), usage_text);
  return EXIT_BAD_ARGUMENTS;
}

// Gives back the status for file trouble, while usage() gives the one for bad arguments; encode
// and decode pass either straight on to main.
int fail(const std::string& problem) {
  fprintf(stderr, "velmora-vio: %s\n", printable(problem).c_str());
  return EXIT_BAD_FILE;
}

// The bytes a picture's header says its blocks take, or -1 when the file is
// not a picture header at all (picture_load then says why).
int64_t picture_file_bytes(const char* path, int64_t* file_bytes) {
  MemFile* file = data_open(path, "rb");
  // file_bytes keeps the caller's value here. decode starts it at 0, and as -1 is not more than 0
  // it goes on to picture_load.
  if (!file) return -1;
  *file_bytes = file->size;
  int64_t need = -1;
  // Each read moves on through the file and && works from left to right, so the magic is taken
  // before the version. A file shorter than the header also leaves need at -1.
  if (data_read_u32_be(file) == PICTURE_MAGIC && data_read_u16_be(file) == PICTURE_VERSION &&
      file->size >= PICTURE_HEADER_BYTES) {
    // Width and height are read in statements of their own because the order in which function
    // arguments are evaluated is not fixed. Only the last field, the block flags, is read inside
    // the call.
    const auto width = static_cast<int32_t>(data_read_u32_be(file));
    const auto height = static_cast<int32_t>(data_read_u32_be(file));
    need = PICTURE_HEADER_BYTES + picture_blocks_bytes(data_read_u32_be(file), width, height);
  }
  data_close(file);
  return need;
}

// Canonical paths match for two spellings, even of a file not yet there; equivalent adds a file
// with two names. encode and decode ask this before they read the input.
bool same_file(const std::string& a, const std::string& b) {
  std::error_code error;
  return fs::weakly_canonical(a, error) == fs::weakly_canonical(b, error) || fs::equivalent(a, b, error);
}

// Red is the lowest byte and alpha the highest: red 1, green 2, blue 3, alpha 255 is 0xFF030201.
uint8_t red(uint32_t p) { return static_cast<uint8_t>(p); }
uint8_t green(uint32_t p) { return static_cast<uint8_t>(p >> 8); }
uint8_t blue(uint32_t p) { return static_cast<uint8_t>(p >> 16); }
uint8_t alpha(uint32_t p) { return static_cast<uint8_t>(p >> 24); }
// Nothing is masked, so each argument must already be 0..255 or it would spill into the next
// channel. Without a the pixel is opaque.
uint32_t pixel(uint32_t r, uint32_t g, uint32_t b, uint32_t a = 255) { return r | g << 8 | b << 16 | a << 24; }

// 5 or 6 bits widened back to 8 by repeating the top bits.
uint32_t widen(uint32_t v, int bits) { return v << (8 - bits) | v >> (2 * bits - 8); }

// Palette of the picture's distinct colours in order of first appearance.
bool build_palette(const std::vector<uint32_t>& pixels, VioImage* image, size_t* colours) {
  // Maps a colour to its palette slot. The map's size is also the next free slot, so slots are
  // handed out as 0, 1, 2 and so on.
  std::map<uint32_t, uint8_t> index_of;
  // 256 entries of 3 bytes; slots that no colour takes stay black.
  image->palette.assign(768, 0);
  for (uint32_t p : pixels) {
    // Alpha is dropped, so pixels that differ in alpha alone share one entry.
    const uint32_t rgb = p & 0xFFFFFF;
    auto found = index_of.find(rgb);
    if (found == index_of.end()) {
      // This is the 257th colour. It must be caught before the index is made, since 256 would wrap
      // to 0 in a uint8_t. The indices stay partly filled, and encode gives up on the picture.
      if (index_of.size() == 256) {
        *colours = 257;
        return false;
      }
      const auto index = static_cast<uint8_t>(index_of.size());
      image->palette[3 * index] = red(p);
      image->palette[3 * index + 1] = green(p);
      image->palette[3 * index + 2] = blue(p);
      found = index_of.emplace(rgb, index).first;
    }
    image->indices.push_back(found->second);
  }
  *colours = index_of.size();
  return true;
}

int encode(const std::vector<std::string>& args) {
  uint32_t flags = 0;
  std::vector<std::string> files;
  const std::map<std::string, uint32_t> blocks = {{"--rgba", PICTURE_RGBA},     {"--palette", PICTURE_PALETTE},
                                                  {"--rgb", PICTURE_RGB},       {"--pixels16", PICTURE_PIXELS16},
                                                  {"--words", PICTURE_WORDS}};
  for (const std::string& a : args) {
    // Options add up: --rgb with --palette writes both blocks, and repeating one changes nothing.
    if (blocks.count(a)) flags |= blocks.at(a);
    else if (!a.empty() && a[0] == '-') return usage("unknown option " + a);
    else files.push_back(a);
  }
  if (files.size() != 2) return usage("encode needs an input PNG and an output .vio");
  if (!flags) flags = PICTURE_RGBA;
  if (same_file(files[0], files[1])) return usage(files[1] + " is the input file itself");

  VioImage image;
  std::vector<uint32_t> pixels;
  std::string error;
  if (!png_read_rgba(files[0], &image.width, &image.height, &pixels, &error)) return fail(error);
  image.flags = flags;
  // The palette needs a pass of its own over the pixels, and it comes first so that a picture with
  // too many colours fails before the other blocks are built or the output is written.
  if (flags & PICTURE_PALETTE) {
    size_t colours = 0;
    if (!build_palette(pixels, &image, &colours))
      return fail(files[0] + ": more than 256 colours; a palette picture needs at most 256");
  }
  for (uint32_t p : pixels) {
    if (flags & PICTURE_RGBA) image.rgba.push_back(p);
    if (flags & PICTURE_RGB) image.rgb.insert(image.rgb.end(), {red(p), green(p), blue(p)});
    // The low bits are cut off: red 255, green 130, blue 0 become 31, 32 and 0, packed as 0xFC00.
    if (flags & PICTURE_PIXELS16)
      image.pixels16.push_back(static_cast<uint16_t>((red(p) >> 3) << 11 | (green(p) >> 2) << 5 | blue(p) >> 3));
    // Red is widened first because a uint8_t is promoted to int, where 255 << 24 does not fit. Red
    // 1, green 2, blue 3, alpha 255 give 0x010203FF, the reverse byte order of the rgba pixel.
    if (flags & PICTURE_WORDS)
      image.words.push_back(static_cast<uint32_t>(red(p)) << 24 | green(p) << 16 | blue(p) << 8 | alpha(p));
  }
  if (!vio_write_file(image, files[1])) return fail(files[1] + ": cannot write");
  return 0;
}

int decode(const std::vector<std::string>& args) {
  bool opaque = false;
  std::vector<std::string> files;
  for (const std::string& a : args) {
    if (a == "--opaque") opaque = true;
    else if (!a.empty() && a[0] == '-') return usage("unknown option " + a);
    else files.push_back(a);
  }
  if (files.size() != 2) return usage("decode needs an input .vio and an output PNG");
  if (same_file(files[0], files[1])) return usage(files[1] + " is the input file itself");

  // The show reads the missing tail of a cut picture as zeros; converting one
  // would turn a few bytes into a picture of any size, so it is refused.
  int64_t file_bytes = 0;
  const int64_t need = picture_file_bytes(files[0].c_str(), &file_bytes);
  if (need > file_bytes)
    return fail(files[0] + ": the picture is cut short (" + std::to_string(file_bytes) + " of " +
                std::to_string(need) + " bytes)");
  Picture* picture = picture_load(files[0].c_str());
  if (!picture) return fail(files[0] + ": not a readable .vio picture");
  // Both sides are widened before multiplying, so the product is not computed in int.
  const size_t n = static_cast<size_t>(picture->width) * static_cast<size_t>(picture->height);
  std::vector<uint32_t> pixels(n);
  bool has_alpha = false;
  for (size_t i = 0; i < n; ++i) {
    // The first block present wins, in the order of these branches, and the choice is the same for
    // every pixel of the picture.
    if (picture->rgba) {
      pixels[i] = picture->rgba[i];
      // Only this branch can ask for an RGBA file. With --opaque the alpha bytes stay in pixels,
      // but the RGB writer is chosen below.
      has_alpha = !opaque;
    } else if (picture->palette) {
      // Entries are 3 bytes long, so index 5 starts at byte 15.
      const uint8_t* c = picture->palette + 3 * picture->indices[i];
      pixels[i] = pixel(c[0], c[1], c[2]);
    } else if (picture->rgb) {
      const uint8_t* c = picture->rgb + 3 * i;
      pixels[i] = pixel(c[0], c[1], c[2]);
    } else if (picture->pixels16) {
      const uint32_t v = picture->pixels16[i];
      // widen fills the low bits from the top ones, so full intensity stays full: 0xFC00 splits
      // into 31, 32 and 0 and becomes 255, 130 and 0.
      pixels[i] = pixel(widen(v >> 11, 5), widen(v >> 5 & 63, 6), widen(v & 31, 5));
    } else if (picture->words) {
      // The lowest byte, where encode puts alpha, is ignored, so this block gives an opaque
      // picture.
      const uint32_t v = picture->words[i];
      pixels[i] = pixel(v >> 24, v >> 16 & 255, v >> 8 & 255);
    }
  }
  // Which blocks exist, and the size, are noted before picture_free, as the picture cannot be used
  // after it.
  const bool has_block = picture->rgba || picture->palette || picture->rgb || picture->pixels16 || picture->words;
  const int width = picture->width, height = picture->height;
  picture_free(picture);
  // With no block the loop leaves pixels at zero, which would otherwise be written out as a black
  // picture.
  if (!has_block) return fail(files[0] + ": the picture has no pixel block to show");
  if (n == 0) return fail(files[0] + ": the picture is empty; a PNG needs at least one pixel");
  const bool written = has_alpha ? png_write_rgba(files[1], width, height, pixels.data())
                                 : png_write_rgb(files[1], width, height, pixels.data());
  if (!written) return fail(files[1] + ": cannot write");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage("no command given");
  const std::string command = argv[1];
  // Holds only what follows the command, and is empty when nothing does; encode and decode then
  // report the missing file names.
  const std::vector<std::string> args(argv + 2, argv + argc);
  if (command == "encode") return encode(args);
  if (command == "decode") return decode(args);
  if (command == "-h" || command == "--help") {
    fputs(usage_text, stdout);
    return 0;
  }
  return usage("unknown command " + command);
}
