#include "tools/mkdata/content_tunnel.h"
#include "tools/mkdata/pmath.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "tools/mkdata/art.h"

static constexpr int SIGN_HEADER = 778;
static constexpr int SIGN_W = 320, SIGN_H = 200, SIGN_MAX = 1300;

// Hull plates: 64-texel panels with bevels, rivets and warning lights.
static Canvas hull() {
  Canvas c = canvas_make(256, 256);
  for (int y = 0; y < 256; y++)
    for (int x = 0; x < 256; x++) {
      int px = x % 64, py = y % 64, cell = (x / 64) + (y / 64) * 4;
      float tone = (hash2(cell, 0, 801) >> 8) / 16777216.0f;
      Color plate = mix(rgb8(70, 80, 100), rgb8(120, 130, 150), tone);
      float grime = fbm(x / 32.0f, y / 32.0f, 4, 803, 8, 8);
      plate = plate * (0.85f + 0.2f * grime);
      // Brushed streaks.
      plate = plate * (0.95f + 0.05f * gradient_noise(x / 1.5f, y / 24.0f, 805, 0, 0));
      float edge = static_cast<float>(std::min(std::min(px, 63 - px), std::min(py, 63 - py)));
      if (edge < 1) plate = rgb8(20, 22, 30);
      else if (edge < 3) plate = (px < 3 || py < 3) ? plate * 1.35f : plate * 0.6f;
      // A recessed channel with an orange light strip on every other panel.
      if ((cell & 1) && py > 28 && py < 36 && px > 8 && px < 56) {
        plate = py == 29 || py == 35 ? rgb8(30, 30, 36) : mix(rgb8(255, 140, 30), rgb8(255, 220, 150), py == 32 ? 1.0f : 0.2f);
      }
      // Rivets near the corners.
      for (int k = 0; k < 4; k++) {
        float rx = (k & 1) ? 56.5f : 7.5f, ry = (k & 2) ? 56.5f : 7.5f;
        float d = pm::hypot(px + 0.5f - rx, py + 0.5f - ry);
        if (d < 2.6f) plate = mix(rgb8(200, 210, 220), rgb8(40, 40, 50), clamp01((d - 0.5f) / 2.2f));
      }
      c.at(x, y) = plate;
    }
  return c;
}

// The particle sprite. The part reads its RGBA bytes as rows of five pixels
// and adds them with green and blue exchanged (source byte 2 goes to the
// destination's green), so the glow is stored with those two swapped.
static std::vector<uint32_t> blob() {
  std::vector<uint32_t> px(25);
  for (int y = 0; y < 5; y++)
    for (int x = 0; x < 5; x++) {
      float d = pm::hypot(x - 1.5f, y - 1.0f);
      float a = pm::exp(-d * d * 0.7f);
      int r = static_cast<int>(90 * a), g = static_cast<int>(120 * a), b = static_cast<int>(170 * a);
      px[y * 5 + x] = pack_bytes(r, b, g, 255);
    }
  return px;
}

// The sign: "ULVAN" as a dot pattern. Sign pixel (c, r) lands at view
// position (1.5c - 80, 2.4r - 160), so the text is laid out in view space and
// sampled there; only columns 54..266 and rows 67..132 are on the view.
static std::vector<uint8_t> sign() {
  std::vector<uint8_t> out(SIGN_HEADER + SIGN_W * SIGN_H, 0);
  const char magic[] = "VELMORA particle sign 320x200";
  std::memcpy(out.data(), magic, sizeof magic);
  // Solid letters read best; the largest size whose lit pixels fit the
  // particle budget wins.
  TextMask glyphs = text_render(FONT_SANS_BOLD, 78, "ULVAN", 6);
  for (int width = 300; width > 80; width -= 4) {
    TextMask text = mask_scale(glyphs, width, width * glyphs.height / glyphs.width);
    int ox = (320 - text.width) / 2, oy = (160 - text.height) / 2;
    int count = 0;
    for (int r = 0; r < SIGN_H; r++)
      for (int c = 0; c < SIGN_W; c++) {
        float vx = 1.5f * c - 80, vy = 2.4f * r - 160;
        bool on = text.at(static_cast<int>(std::floor(vx)) - ox, static_cast<int>(std::floor(vy)) - oy) >= 0.5f;
        out[SIGN_HEADER + r * SIGN_W + c] = on ? 255 : 0;
        count += on;
      }
    if (count <= SIGN_MAX) break;
  }
  return out;
}

void content_tunnel(DataTree* tree) {
  tree_add(tree, "data/tunnel/wef3.vio", vio_from_canvas(hull()));
  tree_add(tree, "data/tunnel/blob.vio", vio_from_pixels(5, 5, blob()));
  tree_add(tree, "data/tunnel/sign.scx", sign());
}
