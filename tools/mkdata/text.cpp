/*
 * Turns strings into greyscale coverage masks with FreeType, then reshapes those masks and paints
 * them onto a canvas. A rendering opens its own font face, places the glyphs in a generous box,
 * sums their coverage and crops the result to the inked pixels. Multi-line rendering and size
 * fitting are built on that single-line path. The mask functions take a const mask and return a
 * new one, so effects chain freely, but dilating and blurring keep the input's size and need
 * padding added first if the effect is to spread outwards.
 */
#include "tools/mkdata/text.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <stdexcept>

// A font added to TextFont needs its case here, because the FontFace constructor opens whatever
// path comes back.
const char* text_font_path(TextFont font) {
  switch (font) {
    case FONT_SANS: return "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    case FONT_SANS_BOLD: return "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
    case FONT_SANS_CONDENSED_BOLD: return "/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed-Bold.ttf";
    case FONT_SERIF: return "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";
    case FONT_SERIF_BOLD: return "/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf";
    case FONT_SERIF_ITALIC: return "/usr/share/fonts/truetype/dejavu/DejaVuSerif-Italic.ttf";
    case FONT_SANS_EXTRA_LIGHT: return "/usr/share/fonts/truetype/dejavu/DejaVuSans-ExtraLight.ttf";
    case FONT_MONO_BOLD: return "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf";
  }
  return "";
}

namespace {

// One library and face per rendering: FreeType objects are not shared
// between the builder's threads.
struct FontFace {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  FontFace(TextFont font, int size) {
    if (FT_Init_FreeType(&library)) throw std::runtime_error("FreeType does not start");
    if (FT_New_Face(library, text_font_path(font), 0, &face)) {
      // The destructor does not run when a constructor throws, so the library has to be released
      // by hand here.
      FT_Done_FreeType(library);
      throw std::runtime_error(std::string("cannot load font ") + text_font_path(font) +
                               " (Debian package fonts-dejavu-core)");
    }
    // A width of 0 tells FreeType to use the same value as the height.
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(size));
  }
  ~FontFace() {
    // The face belongs to the library, so it goes first.
    FT_Done_Face(face);
    FT_Done_FreeType(library);
  }
};

// Trims to the bounding box of all non-zero coverage. If nothing is inked, x1 stays at -1 and a
// default TextMask is returned. The baseline position is lost, so masks of "a" and "g" cannot be
// lined up by their top edges afterwards.
TextMask crop(const TextMask& m) {
  int x0 = m.width, y0 = m.height, x1 = -1, y1 = -1;
  for (int y = 0; y < m.height; y++)
    for (int x = 0; x < m.width; x++)
      if (m.at(x, y) > 0) {
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
      }
  TextMask out;
  if (x1 < 0) return out;
  out.width = x1 - x0 + 1;
  out.height = y1 - y0 + 1;
  out.coverage.resize(static_cast<size_t>(out.width) * out.height);
  for (int y = 0; y < out.height; y++)
    for (int x = 0; x < out.width; x++) out.coverage[static_cast<size_t>(y) * out.width + x] = m.at(x + x0, y + y0);
  return out;
}

}  // namespace

TextMask text_render(TextFont font, int pixel_size, const std::string& text, float tracking) {
  FontFace f(font, pixel_size);
  FT_Face face = f.face;
  // Pen positions in 26.6 units, in a box wide enough for any overhang.
  int ascent = static_cast<int>(face->size->metrics.ascender >> 6) + pixel_size / 4;
  int descent = static_cast<int>(-face->size->metrics.descender >> 6) + pixel_size / 4;
  // Starts one pixel_size in from the left, so a glyph reaching left of its origin still lands
  // inside the box; at size 20 the pen starts at 1280 units, which is x = 20.
  long pen = pixel_size * 64;
  FT_UInt previous = 0;
  struct Placed {
    std::vector<float> cov;
    int w, h, x, y;
  };
  std::vector<Placed> glyphs;
  // Each byte is looked up as one character code, so multi-byte encodings are not decoded.
  // Unsigned char keeps bytes above 127 from turning negative.
  for (unsigned char ch : text) {
    FT_UInt index = FT_Get_Char_Index(face, ch);
    // Index 0 is FreeType's missing glyph, and also marks the start of the text; neither takes
    // part in kerning.
    if (previous && index && FT_HAS_KERNING(face)) {
      FT_Vector k;
      FT_Get_Kerning(face, previous, index, FT_KERNING_DEFAULT, &k);
      pen += k.x;
    }
    if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) || FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL))
      throw std::runtime_error("FreeType cannot render a glyph");
    FT_GlyphSlot g = face->glyph;
    // The coverage is copied out because the face has a single glyph slot, which the next
    // FT_Load_Glyph overwrites.
    Placed p;
    p.w = static_cast<int>(g->bitmap.width);
    p.h = static_cast<int>(g->bitmap.rows);
    p.x = static_cast<int>(pen >> 6) + g->bitmap_left;
    // bitmap_top counts upwards from the baseline while mask rows count downwards, hence the
    // subtraction.
    p.y = ascent - g->bitmap_top;
    p.cov.resize(static_cast<size_t>(p.w) * p.h);
    for (int y = 0; y < p.h; y++)
      for (int x = 0; x < p.w; x++)
        p.cov[static_cast<size_t>(y) * p.w + x] = g->bitmap.buffer[y * g->bitmap.pitch + x] / 255.0f;
    glyphs.push_back(std::move(p));
    // The pen keeps its fraction between glyphs and is only rounded down when one is placed, so a
    // tracking of 0.5 adds 32 units and shows as a whole pixel every second glyph.
    pen += g->advance.x + static_cast<long>(tracking * 64);
    previous = index;
  }
  TextMask m;
  m.width = static_cast<int>(pen >> 6) + pixel_size * 2;
  m.height = ascent + descent;
  m.coverage.assign(static_cast<size_t>(m.width) * m.height, 0.0f);
  for (const Placed& p : glyphs)
    for (int y = 0; y < p.h; y++)
      for (int x = 0; x < p.w; x++) {
        int tx = p.x + x, ty = p.y + y;
        if (tx < 0 || ty < 0 || tx >= m.width || ty >= m.height) continue;
        float& c = m.coverage[static_cast<size_t>(ty) * m.width + tx];
        // Neighbouring glyphs may overlap after kerning or negative tracking; 0.7 over 0.6 is held
        // at 1.
        c = std::min(1.0f, c + p.cov[static_cast<size_t>(y) * p.w + x]);
      }
  return crop(m);
}

// Stacks separately cropped lines, each centred. Line_gap is therefore the space between ink and
// ink, not between baselines: heights 10 and 12 with a gap of 4 give 26.
TextMask text_render_lines(TextFont font, int pixel_size, const std::vector<std::string>& lines, int line_gap,
                           float tracking) {
  std::vector<TextMask> parts;
  int width = 0, height = 0;
  for (const std::string& line : lines) {
    parts.push_back(text_render(font, pixel_size, line, tracking));
    width = std::max(width, parts.back().width);
    height += parts.back().height;
  }
  // The size test keeps the unsigned subtraction from wrapping when there are no lines.
  height += line_gap * static_cast<int>(lines.size() > 0 ? lines.size() - 1 : 0);
  TextMask m;
  m.width = width;
  m.height = height;
  m.coverage.assign(static_cast<size_t>(width) * height, 0.0f);
  int y = 0;
  for (const TextMask& p : parts) {
    int x = (width - p.width) / 2;
    for (int j = 0; j < p.height; j++)
      for (int i = 0; i < p.width; i++) m.coverage[static_cast<size_t>(y + j) * width + x + i] = p.at(i, j);
    y += p.height + line_gap;
  }
  return m;
}

// Tries sizes downwards by a full rendering each, comparing the inked width. Size 6 is returned
// unmeasured, so the text may still be wider than max_width there.
int text_fit_size(TextFont font, int max_size, const std::string& text, int max_width, float tracking) {
  for (int size = max_size; size > 6; size--)
    if (text_render(font, size, text, tracking).width <= max_width) return size;
  return 6;
}

TextMask mask_pad(const TextMask& mask, int pad) {
  TextMask out;
  out.width = mask.width + 2 * pad;
  out.height = mask.height + 2 * pad;
  out.coverage.assign(static_cast<size_t>(out.width) * out.height, 0.0f);
  for (int y = 0; y < mask.height; y++)
    for (int x = 0; x < mask.width; x++)
      out.coverage[static_cast<size_t>(y + pad) * out.width + x + pad] = mask.at(x, y);
  return out;
}

TextMask mask_dilate(const TextMask& mask, float radius) {
  TextMask out = mask;
  int r = static_cast<int>(std::ceil(radius));
  for (int y = 0; y < mask.height; y++)
    for (int x = 0; x < mask.width; x++) {
      float best = 0;
      for (int j = -r; j <= r; j++)
        for (int i = -r; i <= r; i++) {
          float d = std::sqrt(static_cast<float>(i * i + j * j));
          // Gives the disc a soft rim: with radius 1.5, a neighbour at distance 1 counts fully, a
          // diagonal one at 1.41 counts about 0.59 and one at 2 not at all.
          float w = clamp01(radius + 0.5f - d);
          if (w > 0) best = std::max(best, mask.at(x + i, y + j) * w);
        }
      out.coverage[static_cast<size_t>(y) * mask.width + x] = best;
    }
  return out;
}

// Box blur split into a horizontal and a vertical sweep; repeated passes come closer to a
// Gaussian. With radius 2 a lone full pixel becomes 0.2 across five pixels, then 0.04 over a 5x5
// square.
TextMask mask_blur(const TextMask& mask, int radius, int passes) {
  TextMask m = mask;
  std::vector<float> tmp(m.coverage.size());
  float inv = 1.0f / (2 * radius + 1);
  for (int p = 0; p < passes; p++) {
    for (int y = 0; y < m.height; y++)
      for (int x = 0; x < m.width; x++) {
        float s = 0;
        for (int k = -radius; k <= radius; k++) s += m.at(x + k, y);
        tmp[static_cast<size_t>(y) * m.width + x] = s * inv;
      }
    for (int y = 0; y < m.height; y++)
      for (int x = 0; x < m.width; x++) {
        float s = 0;
        for (int k = -radius; k <= radius; k++) {
          int yy = y + k;
          // Rows outside the mask count as zero but the divisor stays the full window, so coverage
          // fades towards the edges.
          if (yy >= 0 && yy < m.height) s += tmp[static_cast<size_t>(yy) * m.width + x];
        }
        m.coverage[static_cast<size_t>(y) * m.width + x] = s * inv;
      }
  }
  return m;
}

TextMask mask_scale(const TextMask& mask, int width, int height) {
  TextMask out;
  out.width = width;
  out.height = height;
  out.coverage.assign(static_cast<size_t>(width) * height, 0.0f);
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) {
      // Maps pixel centres to pixel centres. Going from 4 to 8 wide, x = 0 gives -0.25; floor
      // makes that x0 = -1 with fx = 0.75, where a plain cast would give 0 and a negative
      // fraction.
      float sx = (x + 0.5f) * mask.width / width - 0.5f, sy = (y + 0.5f) * mask.height / height - 0.5f;
      int x0 = static_cast<int>(std::floor(sx)), y0 = static_cast<int>(std::floor(sy));
      float fx = sx - x0, fy = sy - y0;
      float a = mask.at(x0, y0) + (mask.at(x0 + 1, y0) - mask.at(x0, y0)) * fx;
      float b = mask.at(x0, y0 + 1) + (mask.at(x0 + 1, y0 + 1) - mask.at(x0, y0 + 1)) * fx;
      out.coverage[static_cast<size_t>(y) * width + x] = a + (b - a) * fy;
    }
  return out;
}

void canvas_draw_mask(Canvas* canvas, const TextMask& mask, int x, int y, Color color, float alpha) {
  for (int j = 0; j < mask.height; j++)
    for (int i = 0; i < mask.width; i++) canvas_blend(canvas, x + i, y + j, color, mask.at(i, j) * alpha);
}
