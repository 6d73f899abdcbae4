/*
 * Computes every picture and table from formulas, with no random input, and writes them as files
 * below the working directory, which the caller must choose beforehand. Each writer fills a
 * VioImage pixel by pixel, or a plain byte vector for the ring table and the sign, and hands it to
 * one of two helpers that create the missing directories. Lettering comes from a small built-in
 * font, drawn through a callable that decides what a lit pixel does. The writers share no state,
 * so their order is free.
 */
#include "bench/effects2d/show_data.h"

#include <cmath>
#include <complex>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "display/output_driver.h"
#include "tools/writers/vio_writer.h"

namespace {

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  // trunc replaces a file left from an earlier run instead of leaving its tail behind a shorter
  // one.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

void write_picture(const VioImage& image, const std::string& path) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  vio_write_file(image, path);
}

// Starts every pixel as black with the top byte 0xFF, the same top byte rgb() sets. Flag 0x04 goes
// with pixels held in rgba; the indexed picture in write_end_part uses 0x01 instead.
VioImage rgba_image(int width, int height) {
  VioImage image;
  image.width = width;
  image.height = height;
  image.flags = 0x04;
  image.rgba.assign(size_t(width) * height, 0xFF000000u);
  return image;
}

// The range is cut before the cast because converting a double that does not fit uint8_t is
// undefined. Callers can therefore let their formulas overshoot: 308 gives 255, -5 gives 0, and
// 254.9 drops its fraction to 254.
uint8_t clamp_byte(double v) { return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v)); }
uint32_t rgb(double r, double g, double b) { return 0xFF000000u | pixel_rgb(clamp_byte(r), clamp_byte(g), clamp_byte(b)); }

// A 5 x 7 capital font for the few words the data shows.
const char* glyph(char c) {
  // Each string is seven rows of five characters run together, so it must hold 35. A character
  // without a case, such as C or a space, draws nothing but still takes up its place in the word.
  switch (c) {
    case 'A': return " ### #   ##   #######   ##   ##   #";
    case 'B': return "#### #   ##   ##### #   ##   ##### ";
    case 'D': return "#### #   ##   ##   ##   ##   ##### ";
    case 'E': return "######    #    #### #    #    #####";
    case 'G': return " ### #   ##    # ####   ##   # ### ";
    case 'H': return "#   ##   ##   #######   ##   ##   #";
    case 'I': return " ###   #    #    #    #    #   ### ";
    case 'K': return "#   ##  # # #  ##   # #  #  # #   #";
    case 'L': return "#    #    #    #    #    #    #####";
    case 'M': return "#   ### ### # ##   ##   ##   ##   #";
    case 'N': return "#   ###  ## # ##  ###   ##   ##   #";
    case 'O': return " ### #   ##   ##   ##   ##   # ### ";
    case 'P': return "#### #   ##   ##### #    #    #    ";
    case 'R': return "#### #   ##   ##### # #  #  # #   #";
    case 'S': return " ####    #     ###     #    #####  ";
    case 'T': return "#####  #    #    #    #    #    #  ";
    case 'U': return "#   ##   ##   ##   ##   ##   # ### ";
    case 'V': return "#   ##   ##   ##   ##   # # #   #  ";
    case 'W': return "#   ##   ##   ## # ## # ### ###   #";
    case 'X': return "#   ##   # # #   #   # # #   ##   #";
    case 'Z': return "#####    #   #   #   #   #    #####";
    default: return "                                   ";
  }
}

// Calls plot(x, y) for every lit pixel of the text at scale, from (left, top).
template <typename Plot>
void draw_text(const std::string& text, int left, int top, int scale, Plot plot) {
  for (size_t n = 0; n < text.size(); ++n) {
    const char* g = glyph(text[n]);
    for (int gy = 0; gy < 7; ++gy)
      for (int gx = 0; gx < 5; ++gx) {
        if (g[gy * 5 + gx] != '#') continue;
        // Each font cell becomes a scale by scale square, and letters advance by 6 * scale: five
        // columns and one blank. At scale 3 the second letter starts 18 pixels to the right. No
        // bounds are checked here; that is left to plot.
        for (int sy = 0; sy < scale; ++sy)
          for (int sx = 0; sx < scale; ++sx) plot(left + int(n) * 6 * scale + gx * scale + sx, top + gy * scale + sy);
      }
  }
}

// Leaves out the blank column after the last letter, so that centring is exact: "THE" at scale 6
// is 3 * 36 - 6 = 102 pixels.
int text_width(const std::string& text, int scale) { return int(text.size()) * 6 * scale - scale; }

// A painted portrait-like scene: sky, sun, hills and a figure's silhouette.
VioImage scene_picture(int width, int height, double hue) {
  // Later layers paint over earlier ones: sky, sun, hills, then the figure. hue shifts the hill
  // line and dims red, from factor 1 at hue 0 to about 0.72 at hue 2.
  VioImage image = rgba_image(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Positions are fractions of the size, so one composition fits all the widths asked for and
      // its round shapes stretch with the picture.
      const double fy = double(y) / height, fx = double(x) / width;
      double r = 40 + 180 * fy, g = 60 + 80 * fy * (1 - fy) * 4, b = 200 - 120 * fy;
      // Reaches 1 at an eighth of the width or height from the centre: 80 by 60 pixels in a
      // 640x480 picture.
      const double sun = std::hypot(fx - 0.7, fy - 0.3) * 8;
      if (sun < 1) {
        r = 255;
        g = 220 - 60 * sun;
        b = 120;
      }
      // fy grows downwards, so the hills fill everything below this line, which stays between 0.58
      // and 0.82 of the height.
      const double hill = 0.7 + 0.08 * std::sin(fx * 9 + hue) + 0.04 * std::sin(fx * 23);
      if (fy > hill) {
        r = 30 + 40 * std::sin(fx * 40);
        g = 90 + 60 * (fy - hill) * 3;
        b = 40;
      }
      // The factor 2.2 narrows the body to an upright ellipse; the second distance is the head.
      // The colours are scaled down rather than replaced, so the background shows faintly through.
      const double body = std::hypot((fx - 0.35) * 2.2, fy - 0.62);
      if (body < 0.18 || std::hypot(fx - 0.35, fy - 0.38) < 0.07) {
        r *= 0.25;
        g *= 0.2;
        b *= 0.35;
      }
      image.rgba[size_t(y) * width + x] = rgb(r * (0.8 + 0.2 * std::cos(hue)), g, b);
    }
  return image;
}

void write_picture_part() { write_picture(scene_picture(380, 480, 0.0), "data/picvisa/pic.vio"); }

void write_end_part() {
  write_picture(scene_picture(640, 480, 2.0), "data/endpart/bgpic.vio");
  VioImage text;
  text.width = 160;
  text.height = 480;
  text.flags = 0x01;
  // All 256 entries of three bytes stay zero, so the letters differ from the ground by their index
  // alone, 2 against 0.
  text.palette.assign(768, 0);
  text.indices.assign(160 * 480, 0);
  auto plot = [&](int x, int y) {
    if (x >= 0 && x < 160 && y >= 0 && y < 480) text.indices[size_t(y) * 160 + x] = 2;
  };
  // Centred: (160 - 102) / 2 = 29, so the word covers columns 29 to 130 and rows 150 to 191.
  draw_text("THE", (160 - text_width("THE", 6)) / 2, 150, 6, plot);
  draw_text("END", (160 - text_width("END", 6)) / 2, 250, 6, plot);
  write_picture(text, "data/endpart/scr_text.vio");
}

// The log-polar table is a real zoom: the Mandelbrot set around a spiral
// point, ring k at radius 1.5 * ratio^k, iteration counts as palette indices.
void write_fractal_zoom() {
  VioImage palette = rgba_image(256, 1);
  write_picture(palette, "data/fzoom/images/palette.vio");
  const char* names[] = {"zephan", "lurdo", "wimsa", "kelt", "orbane", "tivex", "sarnum", "pelkio", "grona"};
  for (int slot = 0; slot < 9; ++slot) {
    std::string word = names[slot];
    // The font has capitals only; a lower-case letter would come out blank.
    for (char& c : word) c = char(c - 'a' + 'A');
    // Leaves four pixels around the word. The outline reaches two beyond the letters, so the
    // unchecked writes below stay inside the image; "LURDO" gives 95 by 29.
    const int scale = 3, w = text_width(word, scale) + 8, h = 7 * scale + 8;
    VioImage image = rgba_image(w, h);
    for (uint32_t& p : image.rgba) p = rgb(250, 0, 0);
    auto outline = [&](int x, int y) {
      for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) image.rgba[size_t(y + dy) * w + x + dx] = rgb(20, 20, 40);
    };
    auto fill = [&](int x, int y) { image.rgba[size_t(y) * w + x] = rgb(255, 230 - 10 * slot, 90 + 15 * slot); };
    // The outline of the whole word goes first, since it also covers the letter pixels themselves;
    // drawn second it would hide the fill.
    draw_text(word, 4, 4, scale, outline);
    draw_text(word, 4, 4, scale, fill);
    write_picture(image, std::string("data/fzoom/images/") + names[slot] + ".vio");
  }
  const int sectors = 512, rings = 1200, numerator = 985, denominator = 1000;
  std::vector<uint8_t> bytes;
  // The header is six 16-bit values, high byte first: 1200 becomes 0x04 0xB0. The ring bytes
  // follow directly after these 12 bytes.
  for (int field : {320, 160, sectors, rings, numerator, denominator}) {
    bytes.push_back(uint8_t(field >> 8));
    bytes.push_back(uint8_t(field));
  }
  const std::complex<double> centre(-0.77568377, 0.13646737);
  const double ratio = double(numerator) / denominator;
  double radius = 1.5;
  // Bytes go out ring by ring from the outermost inwards, 512 to a ring. The radius shrinks from
  // 1.5 to about 2e-8 at the last ring, still well within what a double resolves next to the
  // centre.
  for (int ring = 0; ring < rings; ++ring, radius *= ratio)
    for (int s = 0; s < sectors; ++s) {
      const double angle = 2 * M_PI * s / sectors;
      const std::complex<double> c = centre + std::polar(radius, angle);
      std::complex<double> z = 0;
      int n = 0;
      // norm is the squared magnitude, so a point counts as escaped once |z| reaches 4.
      while (n < 400 && std::norm(z) < 16.0) {
        z = z * z + c;
        ++n;
      }
      // Index 0 is kept for points that did not escape in 400 steps. The remainder keeps the
      // others off it: n = 84 gives 253, and n = 85 wraps round to 1.
      bytes.push_back(n >= 400 ? 0 : uint8_t(1 + (n * 3) % 255));
    }
  write_file("data/fzoom/circles.dat", bytes);
}

void write_tunnel() {
  VioImage texture = rgba_image(256, 256);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) {
      // Odd rows shift by half a brick. Bricks of 32 by 16 divide 256 evenly and the row count is
      // even, so the brick pattern joins up at opposite edges.
      const int brick_row = y / 16, offset = (brick_row & 1) * 16;
      const bool mortar = (y % 16) < 2 || ((x + offset) % 32) < 2;
      const double grain = 20 * std::sin(x * 0.7 + y * 0.3) * std::sin(y * 1.3);
      texture.rgba[size_t(y) * 256 + x] =
          mortar ? rgb(70, 70, 80) : rgb(150 + grain + 30 * std::sin(brick_row), 80 + grain, 60 + 40 * ((x + offset) / 32 % 2));
    }
  write_picture(texture, "data/tunnel/wef3.vio");
  // 5 x 3 glow; the part reads its bytes 0..54 as four sprite rows.
  VioImage sprite = rgba_image(5, 3);
  const int glow[3][5] = {{10, 25, 35, 25, 10}, {25, 55, 80, 55, 25}, {15, 35, 50, 35, 15}};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) sprite.rgba[y * 5 + x] = rgb(glow[y][x] * 0.7, glow[y][x] * 0.8, glow[y][x]);
  write_picture(sprite, "data/tunnel/blob.vio");
  // The sign: a ring and a word inside the part of the sign the view shows.
  std::vector<uint8_t> sign(778 + 64000, 0);
  // Pixels start at byte 778, in rows of 320, so (160, 100) is byte 32938. Points outside 320x200
  // are dropped; a negative x would otherwise land in the row above.
  auto lit = [&](int x, int y) {
    if (x >= 0 && x < 320 && y >= 0 && y < 200) sign[778 + y * 320 + x] = 15;
  };
  // Half-degree steps move at most about 0.87 pixels at radius 100, so the ring has no gaps.
  for (int a = 0; a < 720; ++a) lit(160 + int(100 * std::cos(a * M_PI / 360)), 100 + int(30 * std::sin(a * M_PI / 360)));
  draw_text("VELMORA", 160 - text_width("VELMORA", 2) / 2, 93, 2, lit);
  write_file("data/tunnel/sign.scx", sign);
}

void write_displacement() {
  VioImage one = rgba_image(256, 256), two = rgba_image(256, 256);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) {
      // Both angles run through one full turn over 256 pixels and are multiplied by whole numbers
      // only, so the first texture repeats without a seam.
      const double fx = x * 2 * M_PI / 256, fy = y * 2 * M_PI / 256;
      const double plasma = std::sin(fx * 2) + std::sin(fy * 3) + std::sin((fx + fy) * 2);
      one.rgba[size_t(y) * 256 + x] = rgb(128 + 60 * plasma, 90 + 40 * std::sin(plasma * 2), 160 - 50 * plasma);
      // Squares of 32 pixels alternate; one kind gains blue downwards, the other red to the right,
      // so positions within the texture can be told apart.
      const bool check = ((x / 32) + (y / 32)) & 1;
      two.rgba[size_t(y) * 256 + x] = check ? rgb(230, 200, 60 + y / 2) : rgb(40 + x / 4, 30, 90);
    }
  write_picture(one, "data/mucker/muck_t1.vio");
  write_picture(two, "data/mucker/muck_t2.vio");
}

void write_bubbles() { write_picture(scene_picture(320, 480, 4.0), "data/p1pic/bubbla.vio"); }

}  // namespace

// Paths are relative, so call this after setting the working directory and before any part loads.
void write_effects2d_data() {
  write_picture_part();
  write_end_part();
  write_fractal_zoom();
  write_tunnel();
  write_displacement();
  write_bubbles();
}
