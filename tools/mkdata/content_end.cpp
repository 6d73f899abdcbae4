#include "tools/mkdata/content_end.h"

#include <string>
#include <vector>

#include "tools/mkdata/art.h"

// Night falls over a lake; the middle column stays deep and saturated, so
// the text, shown in the picture's own colours inside a white wash, reads
// dark on light.
static Canvas closing_picture() {
  Canvas c = canvas_make(640, 480);
  LandscapeStyle s;
  s.sky = {{0, rgb8(6, 8, 40)}, {0.45f, rgb8(40, 20, 90)}, {0.8f, rgb8(140, 40, 100)}, {1, rgb8(230, 110, 80)}};
  s.horizon = 0.66f;
  s.sun_color = rgb8(250, 240, 220);
  s.sun_x = 110;
  s.sun_y = 110;
  s.sun_radius = 30;
  s.sun_glow = 0.5f;
  s.stars = 700;
  s.cloud_amount = 0.3f;
  s.cloud_color = rgb8(90, 50, 120);
  s.mountains = {{0.63f, 0.2f, 2.0f, rgb8(60, 30, 90), 0.6f, 1201},
                 {0.65f, 0.13f, 3.6f, rgb8(30, 14, 50), 0.35f, 1202},
                 {0.665f, 0.06f, 8.0f, rgb8(10, 4, 20), 0.1f, 1203}};
  s.water = true;
  s.water_tint = rgb8(10, 6, 30);
  s.seed = 1205;
  s.brush = 0.06f;
  paint_landscape(&c, s);
  canvas_vignette(&c, rgb8(2, 2, 12), 0.4f);
  return c;
}

static std::vector<uint8_t> text_mask() {
  const int w = 160, h = 480;
  std::vector<uint8_t> idx(static_cast<size_t>(w) * h, 0);
  struct Line {
    const char* text;
    TextFont font;
    int size;
    int gap_after;
  };
  const Line lines[] = {
      {"VELMORA", FONT_SANS_BOLD, 30, 4},   {"by Ulvan", FONT_SANS_BOLD, 22, 30},
      {"code", FONT_SANS, 18, 4},           {"Tamsk", FONT_SANS_BOLD, 26, 2},
      {"Falvern", FONT_SANS_BOLD, 26, 22},  {"graphics", FONT_SANS, 18, 4},
      {"Dravet", FONT_SANS_BOLD, 26, 22},   {"music", FONT_SANS, 18, 4},
      {"Quelorin", FONT_SANS_BOLD, 26, 30}, {"thanks for", FONT_SANS_BOLD, 22, 2},
      {"watching", FONT_SANS_BOLD, 22, 0},
  };
  std::vector<TextMask> masks;
  int total = 0;
  for (const Line& l : lines) {
    int size = text_fit_size(l.font, l.size, l.text, w - 8, 1);
    masks.push_back(text_render(l.font, size, l.text, 1));
    total += masks.back().height + l.gap_after;
  }
  int y = (h - total) / 2;
  for (size_t k = 0; k < masks.size(); k++) {
    const TextMask& m = masks[k];
    int x = (w - m.width) / 2;
    for (int j = 0; j < m.height; j++)
      for (int i = 0; i < m.width; i++)
        if (m.at(i, j) >= 0.45f && y + j >= 0 && y + j < h) idx[static_cast<size_t>(y + j) * w + x + i] = 2;
    y += m.height + lines[k].gap_after;
  }
  return idx;
}

void content_end(DataTree* tree) {
  tree_add(tree, "data/endpart/bgpic.vio", vio_from_canvas(closing_picture()));
  std::vector<uint8_t> palette(768, 0);
  for (int i = 0; i < 3; i++) palette[6 + i] = 255;
  tree_add(tree, "data/endpart/scr_text.vio", vio_indexed(160, 480, text_mask(), palette));
}
