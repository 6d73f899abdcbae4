/*
 * Computes pictures pixel by pixel from style records and packs pixels into .vio bytes. The two
 * map renderers share one sphere: disc_normal turns a texel into a normal, which is then either
 * reflected into a procedural sky and ground or lit directly. The landscape painter works on a
 * canvas in place, back to front, so its steps build on what earlier ones left there. Noise and
 * random draws are seeded from the styles, so the order of the draws is part of how a picture
 * looks.
 */
#include "tools/mkdata/art.h"
#include "tools/mkdata/pmath.h"

#include <algorithm>
#include <cmath>

#include "services/picture.h"
#include "tools/writers/vio_writer.h"

static constexpr float PI = 3.14159265358979f;

std::vector<uint8_t> vio_from_pixels(int width, int height, const std::vector<uint32_t>& pixels) {
  VioImage image;
  image.width = width;
  image.height = height;
  image.flags = PICTURE_RGBA;
  image.rgba = pixels;
  return vio_encode(image);
}

std::vector<uint8_t> vio_from_canvas(const Canvas& canvas) {
  return vio_from_pixels(canvas.width, canvas.height, canvas_pixels(canvas));
}

// The flags tell vio_encode which blocks are filled, so PICTURE_RGBA is added only together with
// the pixels.
std::vector<uint8_t> vio_indexed(int width, int height, const std::vector<uint8_t>& indices,
                                 const std::vector<uint8_t>& palette, const std::vector<uint32_t>* rgba) {
  VioImage image;
  image.width = width;
  image.height = height;
  image.flags = PICTURE_PALETTE;
  image.palette = palette;
  image.indices = indices;
  if (rgba) {
    image.flags |= PICTURE_RGBA;
    image.rgba = *rgba;
  }
  return vio_encode(image);
}

// The normal toward the viewer of a sphere seen head-on, at texel (u, v) of
// a 256 x 256 map whose disc has this radius; texels past the disc's edge
// take the normal just inside its rim.
static void disc_normal(int u, int v, float radius, float n[3]) {
  // The half texel puts the centre between texels 127 and 128: with radius 128, u = 128 gives x =
  // 0.5 / 128.
  float x = (u + 0.5f - 128) / radius, y = (v + 0.5f - 128) / radius;
  float rr = x * x + y * y;
  // Pulls x and y back along their own direction to a squared length of 0.998. That keeps the root
  // below real and z at about -0.045 or beyond, so the normal is never quite edge-on.
  if (rr > 0.998f) {
    float k = std::sqrt(0.998f / rr);
    x *= k;
    y *= k;
    rr = 0.998f;
  }
  n[0] = x;
  n[1] = y;
  n[2] = -std::sqrt(1 - rr);
}

std::vector<uint32_t> envmap_render(const EnvStyle& s, int disc_radius) {
  Canvas c = canvas_make(256, 256);
  Rng rng{s.seed};
  struct Box {
    float azimuth, elevation, w, h;
  };
  std::vector<Box> boxes;
  // Drawn once before the texel loop, so all texels see the same panels. Values in braces are
  // evaluated left to right, which fixes the order of the random draws.
  for (int i = 0; i < s.softboxes; i++)
    boxes.push_back({rng.range(-PI, PI), rng.range(0.25f, 1.1f), rng.range(0.25f, 0.5f), rng.range(0.12f, 0.3f)});
  // y points down the picture, so a sun above the horizon has a negative y.
  float sun_dir[3] = {pm::cos(s.sun_elevation) * pm::sin(s.sun_azimuth), -pm::sin(s.sun_elevation),
                      pm::cos(s.sun_elevation) * pm::cos(s.sun_azimuth)};
  for (int v = 0; v < 256; v++)
    for (int u = 0; u < 256; u++) {
      float n[3];
      disc_normal(u, v, float(disc_radius), n);
      // Reflect the view ray (0, 0, 1) about the normal.
      float d = n[2];
      // Near the middle of the disc the normal is about (0, 0, -1): d = -1 and r = (0, 0, -1),
      // straight back past the viewer. Toward the rim r turns to nearly (0, 0, 1), the scene
      // behind the sphere.
      float r[3] = {-2 * d * n[0], -2 * d * n[1], 1 - 2 * d * n[2]};
      // Rounding can push the component slightly past 1, where the arc sine has no value; the
      // clamp prevents that.
      float elevation = pm::asin(std::clamp(-r[1], -1.0f, 1.0f));
      float azimuth = pm::atan2(r[0], r[2]);
      Color col;
      if (elevation >= 0) {
        // An exponent below 1 leaves the horizon colour quickly: halfway up, t is 0.5 to the power
        // 0.6, about 0.66.
        float t = pm::pow(elevation / (PI / 2), 0.6f);
        col = mix(s.sky_horizon, s.zenith, t);
        if (s.clouds > 0) {
          float n = fbm(azimuth * 2.0f, elevation * 5.0f, 4, s.seed + 7);
          float cloud = smoothstep(0.1f - s.clouds * 0.5f, 0.6f, n) * s.clouds;
          col = mix(col, mix(s.sky_horizon, rgb(1, 1, 1), 0.6f), cloud * 0.8f);
        }
        for (const Box& b : boxes) {
          // remainder takes the short way round the circle: azimuth -3.1 against a panel at 3.1
          // differs by about 0.08, not -6.2, so a panel may straddle the seam behind the viewer.
          float da = std::remainder(azimuth - b.azimuth, 2 * PI) / b.w;
          float de = (elevation - b.elevation) / b.h;
          // The larger of the two distances makes the panel a rectangle in angles, with e = 1 at
          // its edge.
          float e = std::max(std::fabs(da), std::fabs(de));
          col = mix(col, s.softbox, smoothstep(1.0f, 0.8f, e));
        }
        // A bright rim just above the horizon, the classic chrome line.
        col = col + s.sky_horizon * (0.35f * pm::exp(-elevation * 14));
      } else {
        float t = pm::pow(-elevation / (PI / 2), 0.5f);
        col = mix(s.ground_horizon, s.ground_far, t);
        col = col * (1 - 0.55f * pm::exp(elevation * 10));  // dark band under the horizon
        // A whole number of waves round the circle, so the stripes meet at the seam where azimuth
        // jumps from PI to -PI.
        float stripes = 0.5f + 0.5f * pm::sin(azimuth * 12);
        col = col * (0.9f + 0.1f * stripes);
      }
      float dots = r[0] * sun_dir[0] + r[1] * sun_dir[1] + r[2] * sun_dir[2];
      float angle = pm::acos(std::clamp(dots, -1.0f, 1.0f));
      // A tight core plus a halo six times as wide at a quarter of the strength, added to sky and
      // ground alike. sun_size is a divisor and must not be 0.
      col = col + s.sun * (pm::exp(-angle / s.sun_size) + 0.25f * pm::exp(-angle / (s.sun_size * 6)));
      c.at(u, v) = col;
    }
  return canvas_pixels(c);
}

static void normalise3(float* v) {
  float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  // A zero vector stays zero instead of becoming NaN.
  if (l > 0)
    for (int i = 0; i < 3; i++) v[i] /= l;
}

std::vector<uint32_t> matcap_render(const MatcapStyle& s) {
  Canvas c = canvas_make(256, 256);
  float key[3] = {s.key_x, s.key_y, s.key_z}, fill[3] = {s.fill_x, s.fill_y, s.fill_z};
  normalise3(key);
  normalise3(fill);
  // Half-way vector between the key light and the viewer (who looks along +z).
  float half[3] = {key[0], key[1], key[2] - 1};
  normalise3(half);
  for (int v = 0; v < 256; v++)
    for (int u = 0; u < 256; u++) {
      float n[3];
      disc_normal(u, v, 128, n);
      auto lambert = [&](const float* l) {
        float d = n[0] * l[0] + n[1] * l[1] + n[2] * l[2];
        // With wrap 0 light ends where d = 0; with wrap 0.5 it ends at d = -0.5, and a surface
        // side-on to the light still gets a third.
        return clamp01((d + s.wrap) / (1 + s.wrap));
      };
      Color light = s.ambient + s.key * lambert(key) + s.fill * lambert(fill);
      // Only this diffuse part is tinted by the base colour; rim and highlight are added on top in
      // their own colours.
      Color col = s.base * light;
      float facing = -n[2];
      col = col + s.rim * pm::pow(clamp01(1 - facing), s.rim_power);
      float h = std::max(0.0f, n[0] * half[0] + n[1] * half[1] + n[2] * half[2]);
      col = col + s.specular * pm::pow(h, s.shininess);
      c.at(u, v) = col;
    }
  return canvas_pixels(c);
}

void canvas_vignette(Canvas* canvas, Color edge, float strength) {
  for (int y = 0; y < canvas->height; y++)
    for (int x = 0; x < canvas->width; x++) {
      float dx = (x + 0.5f) / canvas->width * 2 - 1, dy = (y + 0.5f) / canvas->height * 2 - 1;
      // Dividing by the root of 2 makes d about 1 in the corners, whatever the shape of the
      // canvas.
      float d = std::sqrt(dx * dx + dy * dy) / 1.4142f;
      canvas->at(x, y) = mix(canvas->at(x, y), edge, clamp01(strength * pm::pow(d, 2.5f)));
    }
}

// Returns a fraction of the picture's height, measured from the top: the larger the noise, the
// smaller the result and the higher the ridge.
static float ridge_height(const MountainLayer& m, float x) {
  float n = ridged(x * m.frequency, 0.5f, 5, m.seed) * 0.8f + 0.2f * (fbm(x * m.frequency * 0.5f, 3.1f, 3, m.seed + 5) + 1) / 2;
  return m.base - m.amplitude * n;
}

void paint_landscape(Canvas* canvas, const LandscapeStyle& s) {
  int w = canvas->width, h = canvas->height;
  float horizon_y = s.horizon * h;
  Rng rng{s.seed};
  // Sky.
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      float t = std::min(1.0f, (y + 0.5f) / horizon_y);
      canvas->at(x, y) = gradient(s.sky, t);
    }
  // Stars in the dark upper sky.
  for (int i = 0; i < s.stars; i++) {
    float x = rng.range(0, static_cast<float>(w)), y = rng.range(0, horizon_y * 0.7f);
    // Stars fade to nothing at 70 % of the way down to the horizon, the lower limit of their
    // range.
    float b = rng.range(0.2f, 1.0f) * (1 - y / (horizon_y * 0.7f));
    canvas_spot(canvas, x, y, 0.3f + b * 0.6f, 0.8f, rgb(1, 1, 0.95f), b);
  }
  // Sun or moon with its glow.
  if (s.sun_radius > 0) {
    canvas_glow(canvas, s.sun_x, s.sun_y, s.sun_radius * 2.5f, s.sun_color, s.sun_glow);
    canvas_spot(canvas, s.sun_x, s.sun_y, s.sun_radius, 1.5f, mix(s.sun_color, rgb(1, 1, 1), 0.5f), 1);
  }
  // Clouds: bands of stretched noise, lit from the sun side.
  if (s.cloud_amount > 0)
    for (int y = 0; y < static_cast<int>(horizon_y); y++)
      for (int x = 0; x < w; x++) {
        // The noise runs through six units down the sky but about three across it, which draws the
        // clouds out sideways.
        float fy = y / horizon_y;
        float n = fbm(x / (w * 0.35f), fy * 6.0f, 5, s.seed + 11);
        float band = smoothstep(0.05f, 0.45f, n) * s.cloud_amount * (0.3f + 0.7f * fy);
        float lit = clamp01(1 - std::fabs(x - s.sun_x) / w);
        Color cc = mix(s.cloud_color * 0.7f, s.cloud_color + s.sun_color * 0.3f, lit);
        canvas->at(x, y) = mix(canvas->at(x, y), cc, band * 0.75f);
      }
  Color haze = gradient(s.sky, 1.0f);
  // Mountain ranges, far to near.
  std::vector<float> land_top(w, static_cast<float>(h));
  for (const MountainLayer& m : s.mountains) {
    std::vector<float> tops(static_cast<size_t>(w)), smooth(static_cast<size_t>(w));
    for (int x = 0; x < w; x++) tops[x] = ridge_height(m, static_cast<float>(x) / w) * h;
    for (int x = 0; x < w; x++) {
      float sum = 0;
      // A mean over 25 columns; past the sides the edge column is repeated, so the divisor stays
      // right.
      for (int k = -12; k <= 12; k++) sum += tops[std::clamp(x + k, 0, w - 1)];
      smooth[x] = sum / 25;
    }
    for (int x = 0; x < w; x++) {
      float top = tops[x];
      // Slopes that face the light are brighter, the others in shadow (from
      // the smoothed ridge, so the light follows the big shapes); the crest
      // catches a thin rim of light.
      float slope = (smooth[std::max(0, x - 4)] - smooth[std::min(w - 1, x + 4)]) / 8;
      float toward = s.sun_radius > 0 && x > s.sun_x ? -1.0f : 1.0f;
      float lit = clamp01(0.5f + slope * toward * 1.5f);
      int y0 = static_cast<int>(std::floor(top));
      // With water the range stops at the horizon, leaving the rows below to the mirror; without
      // it the land runs to the bottom edge.
      for (int y = std::max(0, y0); y < static_cast<int>(horizon_y) + (s.water ? 0 : h); y++) {
        if (y >= h) break;
        // The crest row is covered in part: for top = 100.3, row 100 gets 0.7, which smooths the
        // ridge line.
        float cover = y == y0 ? 1 - (top - y0) : 1.0f;
        float depth = clamp01((y - top) / (h * 0.25f));
        Color base = mix(m.color, m.color * 0.6f, depth) * (0.7f + 0.6f * lit);
        base = base + s.sun_color * (0.12f * lit * pm::exp(-(y - top) / 3.0f));
        float ridge_light = fbm(x / 23.0f, y / 9.0f, 3, m.seed + 3) * 0.12f;
        base = base * (1 + ridge_light);
        Color col = mix(base, haze, m.haze * (1 - 0.5f * depth));
        canvas_blend(canvas, x, y, col, cover);
      }
      land_top[x] = std::min(land_top[x], top);
    }
  }
  // Water: mirror everything above the horizon with rippled rows.
  if (s.water) {
    // The mirror reads from a copy, since ripples can lead a sample to rows already overwritten.
    Canvas above = *canvas;
    for (int y = static_cast<int>(horizon_y); y < h; y++) {
      float depth = (y - horizon_y) / (h - horizon_y);
      for (int x = 0; x < w; x++) {
        float ripple = gradient_noise(x / 40.0f, y * y / (horizon_y * 3.0f), s.seed + 21) * (1 + depth * 8);
        // With the horizon at 300, row 300 shows row 299 and row 310 shows row 289, before the
        // ripple moves them.
        float sy = 2 * horizon_y - y - 1 + ripple;
        Color m = canvas_sample(above, x + ripple * 0.5f, std::max(0.0f, sy));
        Color col = mix(m, s.water_tint, 0.25f + 0.45f * depth);
        // Glitter on the sun's path.
        if (s.sun_radius > 0) {
          float path = pm::exp(-std::fabs(x - s.sun_x) / (s.sun_radius * (1 + depth * 3)));
          // Negative noise is cut off and the rest squared below, leaving separate sparks instead
          // of an even sheen.
          float g = std::max(0.0f, gradient_noise(x / 3.0f, y / 1.5f, s.seed + 31));
          col = col + s.sun_color * (path * g * g * 0.9f);
        }
        canvas->at(x, y) = col;
      }
    }
  }
  // Painterly brush texture: directional noise nudging the colours.
  if (s.brush > 0)
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) {
        float n = gradient_noise(x / 9.0f, y / 2.5f, s.seed + 41) * 0.6f + gradient_noise(x / 3.0f, y / 7.0f, s.seed + 43) * 0.4f;
        canvas->at(x, y) = canvas->at(x, y) * (1 + n * s.brush);
      }
}

void canvas_draw_title(Canvas* canvas, const TextMask& mask, int x, int y, Color top, Color bottom, Color shadow,
                       int shadow_offset, float shadow_blur_radius) {
  // The padding gives the blur room to spread past the glyphs: a radius of 3 adds 8 pixels a side.
  // The same pad is subtracted when drawing, so only shadow_offset shifts the shadow.
  TextMask padded = mask_pad(mask, static_cast<int>(shadow_blur_radius) * 2 + 2);
  int pad = static_cast<int>(shadow_blur_radius) * 2 + 2;
  TextMask soft = mask_blur(padded, std::max(1, static_cast<int>(shadow_blur_radius)), 2);
  canvas_draw_mask(canvas, soft, x - pad + shadow_offset, y - pad + shadow_offset, shadow, 0.85f);
  for (int j = 0; j < mask.height; j++) {
    // A mask one row high takes the top colour, avoiding a division by zero.
    Color c = mix(top, bottom, mask.height > 1 ? static_cast<float>(j) / (mask.height - 1) : 0);
    for (int i = 0; i < mask.width; i++) canvas_blend(canvas, x + i, y + j, c, mask.at(i, j));
  }
}
