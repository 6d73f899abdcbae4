// Shared art of the content builder: ".vio" encoding of canvases and indexed
// masks, chrome-like environment maps (a sphere map of a sky, a horizon and a
// ground with highlights), and a painterly landscape painter used by the
// picture parts. Each part's content unit composes its pictures from these.
#pragma once
#include <cstdint>
#include <vector>

#include "tools/mkdata/raster.h"
#include "tools/mkdata/text.h"

// A picture carrying only the 32-bit RGBA block.
std::vector<uint8_t> vio_from_canvas(const Canvas& canvas);
std::vector<uint8_t> vio_from_pixels(int width, int height, const std::vector<uint32_t>& pixels);
// A picture carrying a palette with indices (and, when rgba is given, the
// RGBA block as well).
std::vector<uint8_t> vio_indexed(int width, int height, const std::vector<uint8_t>& indices,
                                 const std::vector<uint8_t>& palette,
                                 const std::vector<uint32_t>* rgba = nullptr);

struct EnvStyle {
  Color zenith, sky_horizon;      // sky from straight up to the horizon
  Color ground_horizon, ground_far;
  Color sun;                      // added light of the sun
  float sun_elevation, sun_azimuth, sun_size;  // radians
  float clouds;                   // 0 none .. 1 overcast
  int softboxes;                  // bright studio panels in the sky, for chrome
  Color softbox;
  uint32_t seed;
};
// 256 x 256 sphere map; the sphere of normals fills a disc of disc_radius
// texels around the centre (128 for maps read over their whole area, 64 for
// maps read only in their middle half). Up is the top of the picture.
std::vector<uint32_t> envmap_render(const EnvStyle& style, int disc_radius);

// A lit-sphere ("matcap") map for environment-mapped materials: the parts
// pick a texel by the vertex normal, so a map of a softly lit sphere shades a
// smooth mesh as if it were lit. Directions are those of envmap_render (x to
// the right, y down the picture, z away from the viewer).
struct MatcapStyle {
  Color base;                   // the material's own colour
  Color ambient;                // light from everywhere
  Color key;                    // main light and its direction (toward the light)
  float key_x, key_y, key_z;
  Color fill;                   // a softer second light
  float fill_x, fill_y, fill_z;
  float wrap;                   // 0 hard terminator .. 1 light wraps round
  Color rim;                    // light grazing the outline
  float rim_power;
  Color specular;
  float shininess;
};
std::vector<uint32_t> matcap_render(const MatcapStyle& style);

struct MountainLayer {
  float base;       // ridge line height as a fraction of the picture (0 top .. 1 bottom)
  float amplitude;  // fraction of the height
  float frequency;  // ridges across the width
  Color color;      // before haze
  float haze;       // 0 .. 1 mix toward the sky colour at the horizon
  uint32_t seed;
};

struct LandscapeStyle {
  std::vector<ColorStop> sky;  // top (0) to horizon (1)
  float horizon;               // fraction of the height where sky meets land or water
  Color sun_color;
  float sun_x, sun_y, sun_radius;  // in pixels
  float sun_glow;
  int stars;                   // number of stars in the upper sky
  float cloud_amount;
  Color cloud_color;
  std::vector<MountainLayer> mountains;
  bool water;                  // below the horizon: a lake mirroring the sky and the ranges
  Color water_tint;
  uint32_t seed;
  float brush;                 // strength of the painterly brush texture
};
void paint_landscape(Canvas* canvas, const LandscapeStyle& style);
// Soft vignette toward `edge` colour.
void canvas_vignette(Canvas* canvas, Color edge, float strength);
// Draws text with a soft drop shadow and a vertical two-colour fill.
void canvas_draw_title(Canvas* canvas, const TextMask& mask, int x, int y, Color top, Color bottom,
                       Color shadow, int shadow_offset, float shadow_blur_radius);
