#include "tools/mkdata/content_end.h"
#include "tools/mkdata/pmath.h"

#include <cmath>
#include <string>
#include <vector>

#include "tools/mkdata/art.h"

static constexpr float PI = 3.14159265358979f;

// Sunrise seen from orbit: deep space with a faint violet nebula and
// stars, the curve of a planet's night side across the bottom, its thin
// bright atmosphere, and the sun breaking over the limb at the right. The
// middle column, where the part shows its text in the picture's own
// colours inside a white wash, is dark indigo space, so the text reads.
static Canvas closing_picture() {
  const int w = 640, h = 480;
  Canvas c = canvas_make(w, h);
  // The planet: a circle far below the picture, its limb from row ~395 at
  // the left to ~330 at the right.
  const float pcx = 140, pcy = 1500, pr = 1140;
  const float sun_x = 548, sun_y = pcy - std::sqrt(pr * pr - (sun_x - pcx) * (sun_x - pcx)) - 2;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      float n = fbm(x / 180.0f, y / 150.0f, 5, 1211);
      float m = fbm(x / 60.0f + 7, y / 60.0f, 4, 1213);
      Color space = mix(rgb8(4, 3, 16), rgb8(46, 16, 84), smoothstep(-0.1f, 0.7f, n) * 0.85f);
      space = mix(space, rgb8(12, 34, 86), smoothstep(0.1f, 0.8f, m) * 0.55f);
      c.at(x, y) = space;
    }
  Rng rng{1217};
  for (int i = 0; i < 900; i++) {
    float x = rng.range(0, w), y = rng.range(0, h), b = rng.uniform();
    Color tint = mix(rgb8(200, 210, 255), rgb8(255, 230, 200), rng.uniform());
    canvas_spot(&c, x, y, 0.25f + 0.5f * b * b, 0.7f, tint, 0.25f + 0.75f * b * b);
  }
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      float d = pm::hypot(x - pcx, y - pcy);
      float along = clamp01(1 - std::fabs(x - sun_x) / 520.0f);  // nearer the sun, brighter
      if (d < pr) {
        // The night side, with a sunlit sliver near the sun and cloud
        // bands, then city lights in the dark.
        float depth = (pr - d) / 140.0f;
        float clouds = fbm(x / 50.0f, (pr - d) / 9.0f, 5, 1221);
        Color ground = mix(rgb8(6, 14, 34), rgb8(14, 30, 56), smoothstep(-0.2f, 0.6f, clouds));
        float day = pm::exp(-depth * 3.0f) * pm::pow(along, 3.0f);
        ground = mix(ground, mix(rgb8(60, 120, 190), rgb8(230, 230, 240), smoothstep(0.1f, 0.6f, clouds)), day);
        if (hash2(x, y, 1223) % 1000 < 6 && depth > 0.3f && along < 0.7f)
          ground = ground + rgb8(255, 190, 110) * 0.6f;
        c.at(x, y) = ground;
      }
      // The atmosphere: a thin glowing shell around the limb.
      float shell = d - pr;
      float glow = pm::exp(-std::fabs(shell) / (shell > 0 ? 7.0f : 2.5f));
      Color air = mix(rgb8(40, 110, 255), rgb8(140, 220, 255), along);
      c.at(x, y) = c.at(x, y) + air * (glow * (0.25f + 0.9f * along * along));
    }
  // The sun breaking over the limb: a hot core, a wide glow along the
  // horizon and a few long rays.
  canvas_glow(&c, sun_x, sun_y, 8, rgb8(255, 250, 235), 2.5f);
  canvas_glow(&c, sun_x, sun_y, 40, rgb8(255, 190, 120), 0.35f);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      float dx = x - sun_x, dy = y - sun_y;
      float d = pm::hypot(dx, dy) + 1;
      float a = pm::atan2(dy, dx);
      float rays = 0;
      for (int k = 0; k < 6; k++) {
        float ray = a - k * PI / 3 - 0.3f;
        float off = std::fabs(std::remainder(ray, 2 * PI)) * d;
        rays += pm::exp(-off / 1.6f) * pm::exp(-d / 130.0f);
      }
      float flat = pm::exp(-std::fabs(dy) / 3.0f) * pm::exp(-std::fabs(dx) / 160.0f);  // glare along the limb
      c.at(x, y) = c.at(x, y) + rgb8(255, 236, 210) * (rays * 0.8f + flat * 0.6f);
    }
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
