#include "tools/mkdata/content_fractal.h"
#include "tools/mkdata/pmath.h"

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "tools/mkdata/art.h"

// The table's header fields.
struct FractalTable {
  int width = 320, height = 160;  // the view the offset table covers
  int sectors = 1024;
  int ratio_numerator = 99, ratio_denominator = 100;
  int rings = 0;                  // rings of the table
};

int fractal_view_rings(int width, int height, double ratio) {
  double h = std::sqrt(static_cast<double>(width) * width + static_cast<double>(height) * height) / 2;
  int best = 0;
  for (int i = 0; i < height; i++)
    for (int j = 0; j < width; j++) {
      double dx = j - width / 2, dy = i - height / 2;
      double r = std::sqrt(dx * dx + dy * dy);
      if (r == 0) r = 1;
      int ring = static_cast<int>(pm::log(r / h) / pm::log(ratio));
      best = std::max(best, ring);
    }
  return best;
}

// Zoom centre: a point in the seahorse valley that keeps spirals at every
// depth the table reaches (about 1e-6 of the start radius).
static const double CENTRE_X = -0.743643887037151, CENTRE_Y = 0.131825904205330;
static const double START_RADIUS = 1.6;  // at the view's corners, ring 0

// Smooth escape count, or -1 inside the set; *distance gets the estimated
// distance to the set (|z| log|z| / |dz/dc|).
static double escape(double cx, double cy, int max_iter, double* distance) {
  // The main cardioid and the period-2 bulb are inside: no need to iterate.
  double q = (cx - 0.25) * (cx - 0.25) + cy * cy;
  if (q * (q + (cx - 0.25)) <= 0.25 * cy * cy || (cx + 1) * (cx + 1) + cy * cy <= 0.0625) {
    *distance = 0;
    return -1;
  }
  double x = 0, y = 0, dx = 0, dy = 0;
  for (int n = 0; n < max_iter; n++) {
    double xx = x * x, yy = y * y;
    if (xx + yy > 65536.0) {
      double m = std::sqrt(xx + yy);
      *distance = m * pm::log(m) / std::sqrt(dx * dx + dy * dy);
      return n + 1 - pm::log2(pm::log(xx + yy) * 0.5);
    }
    double ndx = 2 * (x * dx - y * dy) + 1, ndy = 2 * (x * dy + y * dx);
    dx = ndx;
    dy = ndy;
    y = 2 * x * y + cy;
    x = xx - yy + cx;
  }
  *distance = 0;
  return -1;
}

// Palette position of a smooth count: logarithmic, so the colour bands keep
// their density as the counts grow with depth.
static double colour_position(double nu) { return pm::log(nu + 1) * 72.0; }

static uint8_t colour_index(double position) {
  int k = static_cast<int>(std::fmod(position, 255.0));
  return static_cast<uint8_t>(1 + k);
}

static std::vector<uint8_t> ring_table(const FractalTable& t, int threads) {
  std::vector<uint8_t> table(static_cast<size_t>(t.rings) * t.sectors);
  double ratio = static_cast<double>(t.ratio_numerator) / t.ratio_denominator;
  // Fixed partition: ring k is computed by thread k % threads, each into its
  // own row of the table.
  auto work = [&](int part) {
    for (int k = part; k < t.rings; k += threads) {
      double radius = START_RADIUS * pm::pow(ratio, k);
      int max_iter = 400 + 3 * k;
      // Cells closer to the set than about half their size draw black with
      // it, so the filaments read as fine black lace instead of noise.
      double cell = radius * 2 * M_PI / t.sectors;
      for (int s = 0; s < t.sectors; s++) {
        double theta = 2 * M_PI * (s + 0.5) / t.sectors, distance = 0;
        double nu = escape(CENTRE_X + radius * pm::cos(theta), CENTRE_Y + radius * pm::sin(theta), max_iter, &distance);
        table[static_cast<size_t>(k) * t.sectors + s] = nu < 0 || distance < cell * 0.35 ? 0 : colour_index(colour_position(nu));
      }
    }
  };
  if (threads < 1) threads = 1;
  std::vector<std::thread> pool;
  for (int p = 0; p < threads; p++) pool.emplace_back(work, p);
  for (auto& th : pool) th.join();
  return table;
}

static void put16(std::vector<uint8_t>* out, int v) {
  out->push_back(static_cast<uint8_t>(v >> 8));
  out->push_back(static_cast<uint8_t>(v));
}

// The palette the part computes at load, shown in the picture's colours so
// that a look at the file tells what the zoom uses; the part keeps only its
// size and the fourth bytes.
static std::vector<uint32_t> palette_pixels() {
  std::vector<uint32_t> px(256);
  for (int n = 1; n < 256; n++) {
    int r = static_cast<int>(64 * pm::cos((n - 1) * M_PI / 32) + 8 * pm::sin(n * M_PI / 8) + 128);
    int g = static_cast<int>(64 * pm::sin((n - 1) * M_PI / 16) + 128);
    int b = static_cast<int>(64 * pm::sin((n - 1) * M_PI / 64 + M_PI / 16) + 128);
    px[n] = pack_bytes(r, g, b, 0);
  }
  return px;
}

// A greeting: the group's name with a dark outline and shadow; everything
// else is the key colour. The opaque silhouette has a hard edge and the
// anti-aliasing happens inside it, between outline and fill, so no edge pixel
// comes near the key.
static Canvas greeting(const std::string& name, Color top, Color bottom) {
  int size = text_fit_size(FONT_SANS_BOLD, 34, name, 150, 2);
  TextMask text = mask_pad(text_render(FONT_SANS_BOLD, size, name, 2), 6);
  TextMask outline = mask_dilate(text, 2.5f);
  Canvas c = canvas_make(text.width + 3, text.height + 3, rgb8(250, 0, 0));
  Color dark = rgb8(16, 6, 30);
  for (int y = 0; y < c.height; y++)
    for (int x = 0; x < c.width; x++) {
      bool body = outline.at(x, y) >= 0.5f;
      bool shadow = outline.at(x - 3, y - 3) >= 0.5f;
      if (!body && !shadow) continue;
      if (!body) {
        c.at(x, y) = rgb8(40, 16, 50);
        continue;
      }
      float t = static_cast<float>(y) / c.height;
      Color fill = mix(top, bottom, t);
      c.at(x, y) = mix(dark, fill, text.at(x, y));
    }
  return c;
}

void content_fractal(DataTree* tree, int threads) {
  FractalTable t;
  double ratio = static_cast<double>(t.ratio_numerator) / t.ratio_denominator;
  int view_rings = fractal_view_rings(t.width, t.height, ratio);
  // The part draws while the ring shift c <= rings - view_rings - 1.
  t.rings = view_rings + FRACTAL_LAST_SHIFT + 1;
  std::vector<uint8_t> dat;
  put16(&dat, t.width);
  put16(&dat, t.height);
  put16(&dat, t.sectors);
  put16(&dat, t.rings);
  put16(&dat, t.ratio_numerator);
  put16(&dat, t.ratio_denominator);
  std::vector<uint8_t> table = ring_table(t, threads);
  dat.insert(dat.end(), table.begin(), table.end());
  tree_add(tree, "data/fzoom/circles.dat", std::move(dat));
  tree_add(tree, "data/fzoom/images/palette.vio", vio_from_pixels(256, 1, palette_pixels()));
  struct Greet {
    const char* file;
    const char* name;
    Color top, bottom;
  };
  const Greet greets[] = {
      {"zephan", "Zephan", rgb8(255, 250, 220), rgb8(255, 190, 60)},
      {"lurdo", "Lurdo", rgb8(220, 255, 255), rgb8(60, 200, 255)},
      {"wimsa", "Wimsa", rgb8(255, 230, 250), rgb8(240, 110, 220)},
      {"kelt", "Kelt", rgb8(240, 255, 220), rgb8(120, 230, 80)},
      {"orbane", "Orbane", rgb8(255, 255, 255), rgb8(180, 190, 255)},
      {"tivex", "Tivex", rgb8(255, 250, 200), rgb8(255, 150, 40)},
      {"sarnum", "Sarnum", rgb8(230, 255, 250), rgb8(40, 220, 190)},
      {"pelkio", "Pelkio", rgb8(255, 240, 255), rgb8(200, 140, 255)},
      {"grona", "Grona", rgb8(245, 255, 230), rgb8(170, 240, 60)},
  };
  for (const Greet& g : greets)
    tree_add(tree, std::string("data/fzoom/images/") + g.file + ".vio", vio_from_canvas(greeting(g.name, g.top, g.bottom)));
}
