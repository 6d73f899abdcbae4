/*
 * Renders the generated data tree as PNG images for viewing. One pass over the files decodes each
 * usable ".vio" picture into packed pixels, writes it, and keeps the 256 x 256 ones. After that
 * come the zoom frames, and last a contact sheet of the kept squares. Entries that cannot be
 * decoded are skipped, while a failed write sets *error and ends the run with false.
 */
#include "tools/mkdata/preview.h"

#include <cmath>
#include <filesystem>
#include <algorithm>
#include <string>
#include <vector>

#include "services/picture.h"
#include "tools/writers/png_io.h"

static uint32_t be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// Frames of the fractal zoom at a few ring shifts, drawn the way the part
// draws them (offset table, ring table, computed palette).
static bool preview_zoom(const DataTree& tree, const std::string& dir, std::string* error) {
  auto it = tree.files.find("data/fzoom/circles.dat");
  // A missing or too short table counts as nothing to draw, not as a failure.
  if (it == tree.files.end() || it->second.size() < 12) return true;
  const std::vector<uint8_t>& d = it->second;
  // The 12-byte header holds big-endian 16-bit values: the sizes, then the ring ratio as numerator
  // and denominator. Ring data follows from byte 12, S bytes per ring.
  int W = d[0] << 8 | d[1], H = d[2] << 8 | d[3], S = d[4] << 8 | d[5], R = d[6] << 8 | d[7];
  double ratio = static_cast<double>(d[8] << 8 | d[9]) / (d[10] << 8 | d[11]);
  std::vector<int> offset(static_cast<size_t>(W) * H);
  // Half the diagonal, so with a ratio below 1 the corners fall in ring 0 and ring numbers grow
  // towards the centre.
  double h = std::sqrt(static_cast<double>(W) * W + static_cast<double>(H) * H) / 2;
  int rings = 0;
  for (int i = 0; i < H; i++)
    for (int j = 0; j < W; j++) {
      double dx = j - W / 2, dy = i - H / 2, r = std::sqrt(dx * dx + dy * dy);
      // The centre pixel would otherwise give log(0) and 0 / 0.
      if (r == 0) r = 1;
      int ring = static_cast<int>(std::log(r / h) / std::log(ratio));
      // acos covers just half a turn, so pixels below the centre take the mirrored angle to
      // complete the circle.
      double t0 = std::acos(dx / r), t = dy <= 0 ? t0 : 2 * M_PI - t0;
      // Ring number times S plus the position along the ring: with S = 360, a quarter turn in ring
      // 2 gives 720 + 90 = 810.
      offset[static_cast<size_t>(i) * W + j] = static_cast<int>(ring * S + S * t / (2 * M_PI));
      rings = std::max(rings, ring);
    }
  uint32_t pal[256] = {0};
  // Red stays within 128 +/- 72 and the others within 128 +/- 64, so the channels fit their bytes
  // without clamping. Entry 0 stays black.
  for (int n = 1; n < 256; n++) {
    int r = static_cast<int>(64 * std::cos((n - 1) * M_PI / 32) + 8 * std::sin(n * M_PI / 8) + 128);
    int g = static_cast<int>(64 * std::sin((n - 1) * M_PI / 16) + 128);
    int b = static_cast<int>(64 * std::sin((n - 1) * M_PI / 64 + M_PI / 16) + 128);
    pal[n] = static_cast<uint32_t>(r | g << 8 | b << 16);
  }
  // The last shift places the innermost ring on the table's final ring, R - 1.
  for (int c : {0, 150, 300, 450, 600, 750, R - rings - 1}) {
    std::vector<uint32_t> px(static_cast<size_t>(W) * H);
    for (size_t p = 0; p < px.size(); p++) {
      // Zooming by c rings just adds c * S, so one offset table serves all the frames. Positions
      // past the table's end turn magenta.
      size_t k = static_cast<size_t>(offset[p]) + static_cast<size_t>(S) * c;
      px[p] = 12 + k < d.size() ? pal[d[12 + k]] : 0xFF00FF;
    }
    if (!png_write_rgb(dir + "/zoom_" + std::to_string(c) + ".png", W, H, px.data())) {
      *error = "cannot write a zoom preview";
      return false;
    }
  }
  return true;
}

bool preview_write(const DataTree& tree, const std::string& dir, std::string* error) {
  std::filesystem::create_directories(dir);
  // The 256 x 256 textures and maps side by side, four to a row.
  std::vector<std::vector<uint32_t>> squares;
  for (const auto& [path, bytes] : tree.files) {
    // 18 bytes is the header length: width, height and flags are read at 6, 10 and 14, four bytes
    // each.
    if (path.size() < 4 || path.compare(path.size() - 4, 4, ".vio") != 0 || bytes.size() < 18) continue;
    int w = static_cast<int>(be32(&bytes[6])), h = static_cast<int>(be32(&bytes[10]));
    uint32_t flags = be32(&bytes[14]);
    // at steps over the blocks in stored order: palette with indices, 16-bit, rgb, rgba. For a 256
    // x 256 picture with all four, the rgba block starts at 18 + 66304 + 131072 + 196608 = 394002.
    size_t n = static_cast<size_t>(w) * h, at = 18;
    std::vector<uint32_t> px(n);
    const uint8_t* palette = nullptr;
    const uint8_t* indices = nullptr;
    if (flags & PICTURE_PALETTE) {
      if (at + 768 + n > bytes.size()) continue;
      palette = &bytes[at];
      indices = &bytes[at + 768];
      at += 768 + n;
    }
    if (flags & PICTURE_PIXELS16) at += 2 * n;
    if (flags & PICTURE_RGB) at += 3 * n;
    // An rgba block that runs past the end of the file falls back to the palette, if there is one.
    // Alpha is dropped.
    if ((flags & PICTURE_RGBA) && at + 4 * n <= bytes.size()) {
      for (size_t i = 0; i < n; i++)
        px[i] = bytes[at + 4 * i] | bytes[at + 4 * i + 1] << 8 | bytes[at + 4 * i + 2] << 16;
    } else if (palette) {
      for (size_t i = 0; i < n; i++) {
        const uint8_t* c = palette + 3 * indices[i];
        px[i] = c[0] | c[1] << 8 | c[2] << 16;
      }
    } else {
      continue;
    }
    if (w == 256 && h == 256) squares.push_back(px);
    std::string name = path;
    for (char& ch : name)
      if (ch == '/') ch = '_';
    if (!png_write_rgb(dir + "/" + name + ".png", w, h, px.data())) {
      *error = "cannot write the preview of " + path;
      return false;
    }
  }
  if (!preview_zoom(tree, dir, error)) return false;
  if (!squares.empty()) {
    // Rounds up, so five squares need two rows.
    int cols = 4, rows = static_cast<int>((squares.size() + 3) / 4);
    // Cells of 260 pixels leave a black gap of 4 to the right of and below each square.
    std::vector<uint32_t> sheet(static_cast<size_t>(cols) * 260 * rows * 260, 0);
    for (size_t k = 0; k < squares.size(); k++) {
      int ox = static_cast<int>(k % 4) * 260, oy = static_cast<int>(k / 4) * 260;
      for (int y = 0; y < 256; y++)
        for (int x = 0; x < 256; x++)
          sheet[static_cast<size_t>(oy + y) * cols * 260 + ox + x] = squares[k][static_cast<size_t>(y) * 256 + x];
    }
    if (!png_write_rgb(dir + "/sheet_256.png", cols * 260, rows * 260, sheet.data())) {
      *error = "cannot write the texture sheet";
      return false;
    }
  }
  return true;
}
