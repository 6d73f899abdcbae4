/*
 * Paints on canvases of float colours and turns them into packed bytes at the end. Drawing calls
 * mix or add straight into the canvas, where values may pass 1 until to_byte clamps them. For the
 * noise, hash2 gives each lattice point a repeatable value, fade smooths the blend between points,
 * and fbm and ridged stack octaves of gradient_noise. Trigonometry and distances go through pm.
 */
#include "tools/mkdata/raster.h"
#include "tools/mkdata/pmath.h"

#include <algorithm>
#include <cmath>

float clamp01(float v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

// The edges must differ, since their distance is the divisor. With e0 > e1 the ramp rises as x
// falls. Example: edges 0 and 10 with x = 2.5 give t = 0.25 and a result of 0.156.
float smoothstep(float e0, float e1, float x) {
  float t = clamp01((x - e0) / (e1 - e0));
  return t * t * (3 - 2 * t);
}

Color gradient(const std::vector<ColorStop>& stops, float t) {
  // Needs at least one stop; positions outside the stops take the nearest end colour.
  if (t <= stops.front().at) return stops.front().color;
  for (size_t i = 1; i < stops.size(); i++)
    if (t <= stops[i].at) {
      // Here t is above the previous stop and not above this one, so the divisor is positive even
      // if other stops share a position.
      float f = (t - stops[i - 1].at) / (stops[i].at - stops[i - 1].at);
      return mix(stops[i - 1].color, stops[i].color, f);
    }
  return stops.back().color;
}

Canvas canvas_make(int width, int height, Color fill) {
  Canvas c;
  c.width = width;
  c.height = height;
  c.pixels.assign(static_cast<size_t>(width) * height, fill);
  return c;
}

void canvas_blend(Canvas* canvas, int x, int y, Color c, float a) {
  if (x < 0 || y < 0 || x >= canvas->width || y >= canvas->height || a <= 0) return;
  Color& p = canvas->at(x, y);
  p = mix(p, c, a > 1 ? 1 : a);
}

void canvas_spot(Canvas* canvas, float cx, float cy, float r, float soft, Color c, float a) {
  int x0 = static_cast<int>(std::floor(cx - r - soft)), x1 = static_cast<int>(std::ceil(cx + r + soft));
  int y0 = static_cast<int>(std::floor(cy - r - soft)), y1 = static_cast<int>(std::ceil(cy + r + soft));
  for (int y = y0; y <= y1; y++)
    for (int x = x0; x <= x1; x++) {
      // Distance is measured from the pixel's centre, hence the half.
      float d = pm::hypot(x + 0.5f - cx, y + 0.5f - cy);
      // With r = 5 and soft = 2, a pixel at distance 6 gets (7 - 6) / 2 = 0.5. Zero softness gives
      // a hard edge and avoids the division.
      float cov = soft > 0 ? clamp01((r + soft - d) / soft) : (d <= r ? 1.0f : 0.0f);
      canvas_blend(canvas, x, y, c, cov * a);
    }
}

void canvas_glow(Canvas* canvas, float cx, float cy, float r, Color c, float strength) {
  // At 6r the falloff is down to 1 / 37^2, about 0.0007, so the box edge hardly shows. r must be
  // above zero.
  int reach = static_cast<int>(std::ceil(r * 6));
  for (int y = static_cast<int>(cy) - reach; y <= static_cast<int>(cy) + reach; y++)
    for (int x = static_cast<int>(cx) - reach; x <= static_cast<int>(cx) + reach; x++) {
      if (x < 0 || y < 0 || x >= canvas->width || y >= canvas->height) continue;
      float dx = (x + 0.5f - cx) / r, dy = (y + 0.5f - cy) / r;
      float q = 1.0f / (1.0f + dx * dx + dy * dy);
      canvas->at(x, y) = canvas->at(x, y) + c * (q * q * strength);
    }
}

Color canvas_sample(const Canvas& canvas, float x, float y) {
  // Whole coordinates hit pixels exactly here, unlike the spot and glow, which place pixel centres
  // at + 0.5.
  x = std::clamp(x, 0.0f, static_cast<float>(canvas.width - 1));
  y = std::clamp(y, 0.0f, static_cast<float>(canvas.height - 1));
  int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
  int x1 = std::min(x0 + 1, canvas.width - 1), y1 = std::min(y0 + 1, canvas.height - 1);
  float fx = x - x0, fy = y - y0;
  Color top = mix(canvas.at(x0, y0), canvas.at(x1, y0), fx);
  Color bottom = mix(canvas.at(x0, y1), canvas.at(x1, y1), fx);
  return mix(top, bottom, fy);
}

void canvas_blur(Canvas* canvas, int radius, int passes) {
  int w = canvas->width, h = canvas->height;
  // The horizontal pass writes to a second buffer because blurring in place would read neighbours
  // already blurred; the vertical pass then writes back.
  std::vector<Color> tmp(canvas->pixels.size());
  float inv = 1.0f / (2 * radius + 1);
  for (int p = 0; p < passes; p++) {
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) {
        Color s{0, 0, 0};
        // Clamping repeats the edge pixel, so 2 * radius + 1 samples are summed at borders too and
        // they do not darken.
        for (int k = -radius; k <= radius; k++) s = s + canvas->at(std::clamp(x + k, 0, w - 1), y);
        tmp[static_cast<size_t>(y) * w + x] = s * inv;
      }
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) {
        Color s{0, 0, 0};
        for (int k = -radius; k <= radius; k++) s = s + tmp[static_cast<size_t>(std::clamp(y + k, 0, h - 1)) * w + x];
        canvas->at(x, y) = s * inv;
      }
  }
}

static int to_byte(float v, float dither) {
  // The dither is the rounding offset: 0.5 rounds to nearest, so v = 0.5 gives floor(127.5 + 0.5)
  // = 128.
  int b = static_cast<int>(std::floor(clamp01(v) * 255.0f + dither));
  return std::clamp(b, 0, 255);
}

uint32_t pack_pixel(Color c, uint8_t alpha) {
  return pack_bytes(to_byte(c.r, 0.5f), to_byte(c.g, 0.5f), to_byte(c.b, 0.5f), alpha);
}

std::vector<uint32_t> canvas_pixels(const Canvas& canvas, uint8_t alpha) {
  static const int bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  std::vector<uint32_t> out(canvas.pixels.size());
  for (int y = 0; y < canvas.height; y++)
    for (int x = 0; x < canvas.width; x++) {
      // Thresholds run from 1/32 to 31/32 and average 0.5. A flat level of 127.25 becomes 128 in 4
      // of every 16 pixels and 127 in the rest, which keeps the mean.
      float d = (bayer[y & 3][x & 3] + 0.5f) / 16.0f;
      const Color& c = canvas.at(x, y);
      out[static_cast<size_t>(y) * canvas.width + x] =
          pack_bytes(to_byte(c.r, d), to_byte(c.g, d), to_byte(c.b, d), alpha);
    }
  return out;
}

uint32_t Rng::next() {
  // The step is odd, so the state visits all 2^64 values before repeating and a zero seed works as
  // well.
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return static_cast<uint32_t>((z ^ (z >> 31)) >> 32);
}

// 24 bits are what a float holds exactly, so the largest result is 1 - 2^-24 and cannot round up
// to 1.
float Rng::uniform() { return static_cast<float>(next() >> 8) * (1.0f / 16777216.0f); }
float Rng::range(float lo, float hi) { return lo + (hi - lo) * uniform(); }

uint32_t hash2(int x, int y, uint32_t seed) {
  // The casts make negative coordinates wrap in unsigned arithmetic, where overflow is defined.
  uint32_t h = static_cast<uint32_t>(x) * 0x8DA6B343u ^ static_cast<uint32_t>(y) * 0xD8163841u ^ seed * 0xCB1AB31Fu;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  h *= 0x297A2D39u;
  h ^= h >> 15;
  return h;
}

static int wrap(int v, int period) {
  if (period <= 0) return v;
  v %= period;
  // The remainder keeps the sign of v: -1 with period 8 gives -1, which becomes 7.
  return v < 0 ? v + period : v;
}

// Slope and curvature are zero at 0 and 1, so neighbouring cells join without visible creases.
static float fade(float t) { return t * t * t * (t * (t * 6 - 15) + 10); }

float value_noise(float x, float y, uint32_t seed, int px, int py) {
  // floor rather than a plain cast, so -0.25 belongs to cell -1 with fraction 0.75.
  int xi = static_cast<int>(std::floor(x)), yi = static_cast<int>(std::floor(y));
  float fx = fade(x - xi), fy = fade(y - yi);
  auto v = [&](int i, int j) {
    // Wrapping each corner makes the tile seamless: with px = 4, the right corner of cell 3 is
    // lattice column 0 again.
    return (hash2(wrap(xi + i, px), wrap(yi + j, py), seed) >> 8) * (1.0f / 16777216.0f);
  };
  float a = v(0, 0) + (v(1, 0) - v(0, 0)) * fx;
  float b = v(0, 1) + (v(1, 1) - v(0, 1)) * fx;
  return a + (b - a) * fy;
}

// 256 unit gradients around the circle, made once.
struct GradientTable {
  float x[256], y[256];
  GradientTable() {
    for (int i = 0; i < 256; i++) {
      x[i] = pm::cos(i * (6.2831853f / 256));
      y[i] = pm::sin(i * (6.2831853f / 256));
    }
  }
};

float gradient_noise(float x, float y, uint32_t seed, int px, int py) {
  // Built on the first call and just read afterwards.
  static const GradientTable table;
  int xi = static_cast<int>(std::floor(x)), yi = static_cast<int>(std::floor(y));
  float fx = x - xi, fy = y - yi;
  auto g = [&](int i, int j) {
    uint32_t h = hash2(wrap(xi + i, px), wrap(yi + j, py), seed) >> 24;
    // The dot product of the corner's gradient with the offset from that corner, so the noise is
    // zero at the lattice points themselves.
    return table.x[h] * (fx - i) + table.y[h] * (fy - j);
  };
  float u = fade(fx), v = fade(fy);
  float a = g(0, 0) + (g(1, 0) - g(0, 0)) * u;
  float b = g(0, 1) + (g(1, 1) - g(0, 1)) * u;
  // Unit gradients reach at most about 0.707, in the middle of a cell; the factor stretches that
  // to about 1.
  return (a + (b - a) * v) * 1.4142f;
}

float fbm(float x, float y, int octaves, uint32_t seed, int px, int py) {
  float sum = 0, amp = 0.5f, norm = 0;
  for (int o = 0; o < octaves; o++) {
    sum += amp * gradient_noise(x, y, seed + static_cast<uint32_t>(o) * 101u, px, py);
    norm += amp;
    x *= 2;
    y *= 2;
    // The period doubles along with the coordinates, so the octaves repeat over the same area; 0
    // stays 0 and keeps wrapping off.
    px *= 2;
    py *= 2;
    amp *= 0.5f;
  }
  // Dividing by the summed weights (0.875 for three octaves) keeps the range independent of the
  // count, which must be at least 1.
  return sum / norm;
}

float ridged(float x, float y, int octaves, uint32_t seed, int px, int py) {
  float sum = 0, amp = 0.5f, norm = 0;
  for (int o = 0; o < octaves; o++) {
    // Zero crossings of the noise become crests of height 1, and the squaring below narrows them:
    // 0.5 drops to 0.25.
    float n = 1.0f - std::fabs(gradient_noise(x, y, seed + static_cast<uint32_t>(o) * 131u, px, py));
    sum += amp * n * n;
    norm += amp;
    x *= 2;
    y *= 2;
    px *= 2;
    py *= 2;
    amp *= 0.5f;
  }
  return sum / norm;
}
