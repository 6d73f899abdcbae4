#include "tools/mkdata/preview.h"

#include <filesystem>
#include <vector>

#include "services/picture.h"
#include "tools/writers/png_io.h"

static uint32_t be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

bool preview_write(const DataTree& tree, const std::string& dir, std::string* error) {
  std::filesystem::create_directories(dir);
  // The 256 x 256 textures and maps side by side, four to a row.
  std::vector<std::vector<uint32_t>> squares;
  for (const auto& [path, bytes] : tree.files) {
    if (path.size() < 4 || path.compare(path.size() - 4, 4, ".vio") != 0 || bytes.size() < 18) continue;
    int w = static_cast<int>(be32(&bytes[6])), h = static_cast<int>(be32(&bytes[10]));
    uint32_t flags = be32(&bytes[14]);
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
  if (!squares.empty()) {
    int cols = 4, rows = static_cast<int>((squares.size() + 3) / 4);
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
