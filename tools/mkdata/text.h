// Text for the show's pictures, rendered with FreeType from Debian's DejaVu
// fonts into coverage masks (0..1 per pixel, anti-aliased), plus the mask
// operations the art units use for outlines, shadows and glows. Throws
// std::runtime_error when a font cannot be loaded.
#pragma once
#include <string>
#include <vector>

#include "tools/mkdata/raster.h"

enum TextFont {
  FONT_SANS,
  FONT_SANS_BOLD,
  FONT_SANS_CONDENSED_BOLD,
  FONT_SERIF,
  FONT_SERIF_BOLD,
  FONT_SERIF_ITALIC,
  FONT_SANS_EXTRA_LIGHT,
  FONT_MONO_BOLD,
};

struct TextMask {
  int width = 0, height = 0;
  std::vector<float> coverage;
  float at(int x, int y) const {
    return x < 0 || y < 0 || x >= width || y >= height ? 0.0f : coverage[static_cast<size_t>(y) * width + x];
  }
};

const char* text_font_path(TextFont font);
// One line of text at a pixel size (the font's em), kerned, with extra
// tracking in pixels between letters; the mask is cropped to the ink.
TextMask text_render(TextFont font, int pixel_size, const std::string& text, float tracking = 0);
// Several lines, each centred, line_gap pixels between the cropped lines.
TextMask text_render_lines(TextFont font, int pixel_size, const std::vector<std::string>& lines,
                           int line_gap, float tracking = 0);
// Largest pixel size (at most max_size) whose rendering fits max_width.
int text_fit_size(TextFont font, int max_size, const std::string& text, int max_width, float tracking = 0);

// A mask grown by a margin of `pad` empty pixels on every side.
TextMask mask_pad(const TextMask& mask, int pad);
// Coverage spread to every pixel within radius (a round max filter).
TextMask mask_dilate(const TextMask& mask, float radius);
TextMask mask_blur(const TextMask& mask, int radius, int passes);
// Resampled to a new size (bilinear).
TextMask mask_scale(const TextMask& mask, int width, int height);
// Blends colour over the canvas through the mask, its top-left at (x, y).
void canvas_draw_mask(Canvas* canvas, const TextMask& mask, int x, int y, Color color, float alpha = 1);
