// Painting primitives of the content builder: float colour canvases, a fixed
// pseudo-random generator, tileable value and gradient noise, and the
// conversions to the pixel words of ".vio" pictures. Every art unit paints
// with these; nothing here depends on time, locale or global state.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct Color {
  float r, g, b;
};

inline Color rgb(float r, float g, float b) { return Color{r, g, b}; }
inline Color rgb8(int r, int g, int b) { return Color{r / 255.0f, g / 255.0f, b / 255.0f}; }
inline Color operator+(Color a, Color b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
inline Color operator-(Color a, Color b) { return {a.r - b.r, a.g - b.g, a.b - b.b}; }
inline Color operator*(Color a, float s) { return {a.r * s, a.g * s, a.b * s}; }
inline Color operator*(Color a, Color b) { return {a.r * b.r, a.g * b.g, a.b * b.b}; }
inline Color mix(Color a, Color b, float t) { return a + (b - a) * t; }
float clamp01(float v);
float smoothstep(float e0, float e1, float x);
// Colour of a gradient through stops (position 0..1 ascending, colour).
struct ColorStop {
  float at;
  Color color;
};
Color gradient(const std::vector<ColorStop>& stops, float t);

struct Canvas {
  int width = 0, height = 0;
  std::vector<Color> pixels;
  Color& at(int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; }
  const Color& at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};
Canvas canvas_make(int width, int height, Color fill = {0, 0, 0});
// Blends colour c over pixel (x, y) with coverage a (0..1); outside is ignored.
void canvas_blend(Canvas* canvas, int x, int y, Color c, float a);
// A soft round spot: full colour inside radius r, fading to nothing over soft pixels.
void canvas_spot(Canvas* canvas, float cx, float cy, float r, float soft, Color c, float a);
// Additive glow with a 1/(1+(d/r)^2)^2 falloff, limited to a box of 6r.
void canvas_glow(Canvas* canvas, float cx, float cy, float r, Color c, float strength);
// Bilinear sample with clamping at the edges.
Color canvas_sample(const Canvas& canvas, float x, float y);
// Separable box blur of the given radius, repeated `passes` times.
void canvas_blur(Canvas* canvas, int radius, int passes);

// Pixel words: bytes r, g, b, a in memory (little-endian word r | g<<8 | b<<16 | a<<24).
uint32_t pack_pixel(Color c, uint8_t alpha = 0);
inline uint32_t pack_bytes(int r, int g, int b, int a = 0) {
  return static_cast<uint32_t>(r) | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b) << 16 |
         static_cast<uint32_t>(a) << 24;
}
// Rounds with a fixed 4x4 ordered dither so gradients do not band.
std::vector<uint32_t> canvas_pixels(const Canvas& canvas, uint8_t alpha = 0);

// A small fixed generator (SplitMix64); the same seed gives the same numbers everywhere.
struct Rng {
  uint64_t state;
  uint32_t next();
  float uniform();                    // [0, 1)
  float range(float lo, float hi);    // [lo, hi)
};

uint32_t hash2(int x, int y, uint32_t seed);
// Value noise on a lattice of cell size 1, wrapping at period_x, period_y
// lattice cells (0 = no wrap); result 0..1.
float value_noise(float x, float y, uint32_t seed, int period_x = 0, int period_y = 0);
// Gradient noise, same lattice and wrap; result about -1..1.
float gradient_noise(float x, float y, uint32_t seed, int period_x = 0, int period_y = 0);
// Fractal sum of gradient noise over octaves (frequency doubling, gain 0.5),
// wrapping at the given period of the first octave; about -1..1.
float fbm(float x, float y, int octaves, uint32_t seed, int period_x = 0, int period_y = 0);
// Ridged variant (1 - |noise|), 0..1, for veins and mountain crests.
float ridged(float x, float y, int octaves, uint32_t seed, int period_x = 0, int period_y = 0);
