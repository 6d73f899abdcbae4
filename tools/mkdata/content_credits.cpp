#include "tools/mkdata/content_credits.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tools/mkdata/art.h"

// The border: a dark violet band with a bright bevel along its inner edge
// (row 79, next to the view both at the top and, turned by 180 degrees, at the
// bottom) and a chain of diamonds along its middle.
static Canvas border() {
  Canvas c = canvas_make(640, 80);
  for (int y = 0; y < 80; y++)
    for (int x = 0; x < 640; x++) {
      float t = y / 79.0f;
      Color base = mix(rgb8(10, 4, 24), rgb8(48, 20, 80), t * t);
      float grain = fbm(x / 40.0f, y / 6.0f, 3, 401) * 0.08f;
      base = base * (1 + grain);
      if (y >= 72) base = mix(rgb8(140, 100, 200), rgb8(250, 230, 255), (y - 72) / 7.0f);
      if (y == 70 || y == 71) base = rgb8(20, 8, 40);
      if (y == 4) base = rgb8(90, 60, 140);
      c.at(x, y) = base;
    }
  for (int k = 0; k < 20; k++) {
    float cx = 16 + k * 32.0f, cy = 38;
    for (int y = 24; y < 54; y++)
      for (int x = static_cast<int>(cx) - 14; x <= static_cast<int>(cx) + 14; x++) {
        float d = std::fabs(x + 0.5f - cx) + std::fabs(y + 0.5f - cy);
        float a = clamp01(11 - d);
        float shine = clamp01(1 - (y - 24) / 30.0f);
        canvas_blend(&c, x, y, mix(rgb8(90, 50, 150), rgb8(230, 200, 255), shine), a);
        if (d > 8.5f && d < 11) canvas_blend(&c, x, y, rgb8(20, 6, 40), 0.7f);
      }
  }
  return c;
}

// A purple marble that tiles in both directions (the background repeats it
// three times around the viewer). Its veins stay well below white, so the
// credits, flashed by brightening what lies under them, stand out.
static Canvas lila() {
  Canvas c = canvas_make(256, 256);
  for (int y = 0; y < 256; y++)
    for (int x = 0; x < 256; x++) {
      float warp = fbm(x / 64.0f, y / 64.0f, 4, 411, 4, 4);
      float veins = ridged(x / 64.0f + warp * 0.8f, y / 64.0f + warp * 0.8f, 5, 413, 4, 4);
      float cloud = fbm(x / 32.0f, y / 32.0f, 3, 417, 8, 8);
      Color col = gradient({{0, rgb8(22, 6, 46)}, {0.45f, rgb8(80, 28, 130)}, {0.75f, rgb8(140, 78, 186)},
                            {1, rgb8(196, 150, 226)}},
                           clamp01(veins * 1.1f - 0.15f + cloud * 0.15f));
      c.at(x, y) = col;
    }
  return c;
}

// The part sways each credit by up to 64 pixels either way in its 320-pixel
// view, so a picture wider than this would be cut at the turn of the sway.
static constexpr int CREDIT_MAX_WIDTH = 192;
// Rows the view has below the picture's top (row 53).
static constexpr int CREDIT_MAX_HEIGHT = 107;

struct CreditLine {
  std::string text;
  TextFont font;
  int size;  // largest pixel size; smaller if the line would be too wide
  float tracking;
};

// A credit mask: index 2 where the text is, 1 (transparent) elsewhere. The
// lines are stacked and centred; the part brightens the view under every
// text pixel, so the glyphs are bold and a little thickened to read over the
// moving marble.
static std::vector<uint8_t> credit(const std::vector<CreditLine>& lines, int* w, int* h) {
  const int margin = 3, gap = 7;
  std::vector<TextMask> parts;
  int width = 0, height = 2 * margin - gap;
  for (const CreditLine& l : lines) {
    int size = text_fit_size(l.font, l.size, l.text, CREDIT_MAX_WIDTH - 2 * margin - 2, l.tracking);
    TextMask m = mask_dilate(mask_pad(text_render(l.font, size, l.text, l.tracking), 1), 0.6f);
    width = std::max(width, m.width + 2 * margin);
    height += m.height + gap;
    parts.push_back(std::move(m));
  }
  width = std::min(width, CREDIT_MAX_WIDTH);
  height = std::min(height, CREDIT_MAX_HEIGHT);
  std::vector<uint8_t> idx(static_cast<size_t>(width) * height, 1);
  int y = margin;
  for (const TextMask& m : parts) {
    int x = (width - m.width) / 2;
    for (int j = 0; j < m.height; j++)
      for (int i = 0; i < m.width; i++)
        if (m.at(i, j) >= 0.5f && x + i >= 0 && x + i < width && y + j < height)
          idx[static_cast<size_t>(y + j) * width + x + i] = 2;
    y += m.height + gap;
  }
  *w = width;
  *h = height;
  return idx;
}

void content_credits(DataTree* tree) {
  tree_add(tree, "data/credits/ulvan_bo.vio", vio_from_canvas(border()));
  tree_add(tree, "data/credits/images/lila.vio", vio_from_canvas(lila()));
  std::vector<uint8_t> palette(768, 0);
  for (int i = 0; i < 3; i++) {
    palette[3 + i] = static_cast<uint8_t>(i == 2 ? 60 : 20);  // 1: transparent (dark violet)
    palette[6 + i] = 255;                                      // 2: text
  }
  struct Credit {
    const char* file;
    std::vector<CreditLine> lines;
  };
  // A small heading over the names, the names as large as fits.
  auto heading = [](const char* t) { return CreditLine{t, FONT_SANS_BOLD, 20, 3}; };
  auto name = [](const char* t) { return CreditLine{t, FONT_SANS_BOLD, 34, 1}; };
  const Credit credits[] = {
      {"team", {heading("THE TEAM"), name("of Ulvan")}},
      {"coding", {heading("CODING"), name("Tamsk"), name("Falvern")}},
      {"graphics", {heading("GRAPHICS"), name("Dravet")}},
      {"music", {heading("MUSIC"), name("Quelorin")}},
      {"velmora", {{"VELMORA", FONT_SANS_BOLD, 40, 2}}},
      {"ulvan", {{"ULVAN", FONT_SANS_BOLD, 48, 3}}},
  };
  for (const Credit& c : credits) {
    int w = 0, h = 0;
    std::vector<uint8_t> idx = credit(c.lines, &w, &h);
    tree_add(tree, std::string("data/credits/images/") + c.file + ".vio", vio_indexed(w, h, idx, palette));
  }
}
