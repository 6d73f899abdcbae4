#include "tools/mkdata/content_credits.h"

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
// three times around the viewer).
static Canvas lila() {
  Canvas c = canvas_make(256, 256);
  for (int y = 0; y < 256; y++)
    for (int x = 0; x < 256; x++) {
      float warp = fbm(x / 64.0f, y / 64.0f, 4, 411, 4, 4);
      float veins = ridged(x / 64.0f + warp * 0.8f, y / 64.0f + warp * 0.8f, 5, 413, 4, 4);
      float cloud = fbm(x / 32.0f, y / 32.0f, 3, 417, 8, 8);
      Color col = gradient({{0, rgb8(30, 6, 60)}, {0.45f, rgb8(110, 40, 170)}, {0.75f, rgb8(200, 120, 230)},
                            {1, rgb8(255, 230, 255)}},
                           clamp01(veins * 1.1f - 0.15f + cloud * 0.15f));
      c.at(x, y) = col;
    }
  return c;
}

// A credit mask: index 2 where the text is, 1 (transparent) elsewhere.
static std::vector<uint8_t> credit(const std::vector<std::string>& lines, int* w, int* h) {
  std::vector<TextMask> parts;
  parts.push_back(text_render(FONT_SANS_BOLD, lines.size() > 1 ? 36 : 60, lines[0], 4));
  if (lines.size() > 1) {
    int size = text_fit_size(FONT_SANS_BOLD, 34, lines[1], 300, 1);
    parts.push_back(text_render(FONT_SANS_BOLD, size, lines[1], 1));
  }
  int width = 0, height = 0;
  for (const TextMask& m : parts) width = std::max(width, m.width);
  width += 8;
  height = 4 + parts[0].height + (parts.size() > 1 ? 14 + parts[1].height : 0) + 4;
  std::vector<uint8_t> idx(static_cast<size_t>(width) * height, 1);
  int y = 4;
  for (const TextMask& m : parts) {
    int x = (width - m.width) / 2;
    for (int j = 0; j < m.height; j++)
      for (int i = 0; i < m.width; i++)
        if (m.at(i, j) >= 0.5f) idx[static_cast<size_t>(y + j) * width + x + i] = 2;
    y += m.height + 14;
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
    std::vector<std::string> lines;
  };
  const Credit credits[] = {
      {"team", {"THE TEAM", "of Ulvan"}},           {"coding", {"CODING", "Tamsk & Falvern"}},
      {"graphics", {"GRAPHICS", "Dravet"}},        {"music", {"MUSIC", "Quelorin"}},
      {"velmora", {"VELMORA"}},                    {"ulvan", {"ULVAN"}},
  };
  for (const Credit& c : credits) {
    int w = 0, h = 0;
    std::vector<uint8_t> idx = credit(c.lines, &w, &h);
    tree_add(tree, std::string("data/credits/images/") + c.file + ".vio", vio_indexed(w, h, idx, palette));
  }
}
