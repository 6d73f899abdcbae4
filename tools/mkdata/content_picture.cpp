#include "tools/mkdata/content_picture.h"
#include "tools/mkdata/pmath.h"

#include <cmath>

#include "tools/mkdata/art.h"

// Aurora over snowy peaks and a still lake. The picture fills the whole
// screen: the part's fade-out leaves it flat dark grey, and the two parts
// after it draw only the screen's middle rows, so the bands above and
// below them stay that one even grey instead of grey between black panels.
static Canvas aurora() {
  const int w = 640, h = 480;
  Canvas c = canvas_make(w, h);
  LandscapeStyle s;
  s.sky = {{0, rgb8(2, 6, 20)}, {0.6f, rgb8(10, 30, 60)}, {1, rgb8(40, 80, 110)}};
  s.horizon = 0.64f;
  s.sun_color = rgb8(220, 230, 255);
  s.sun_x = 300;
  s.sun_y = 70;
  s.sun_radius = 9;
  s.sun_glow = 0.25f;
  s.stars = 500;
  s.cloud_amount = 0;
  s.water = false;
  s.seed = 1001;
  s.brush = 0.05f;
  paint_landscape(&c, s);
  // Curtains: vertical rays along a wandering band, green fading to violet at the top.
  for (int y = 0; y < static_cast<int>(h * 0.64f); y++)
    for (int x = 0; x < w; x++) {
      float band_y = 150 + 60 * pm::sin(x / 70.0f) + 30 * fbm(x / 120.0f, 0.3f, 3, 1003);
      float below = (band_y - y) / 140.0f;  // 0 at the band, 1 far above
      if (below < -0.08f || below > 1) continue;
      float rays = 0.5f + 0.5f * gradient_noise(x / 5.0f, 0.7f, 1005) + 0.3f * gradient_noise(x / 17.0f, 1.3f, 1007);
      float a = clamp01(rays) * smoothstep(-0.08f, 0.12f, below) * (1 - below) * 0.8f;
      Color col = mix(rgb8(80, 255, 150), rgb8(160, 80, 220), clamp01(below * 1.4f));
      c.at(x, y) = c.at(x, y) + col * (a * 0.6f);
    }
  // Snowy peaks: ridges with a lit side and a shadow side.
  for (int layer = 0; layer < 2; layer++) {
    float base = layer ? 0.7f : 0.66f, amp = layer ? 0.3f : 0.5f;
    for (int x = 0; x < w; x++) {
      float fx = static_cast<float>(x) / w;
      auto profile = [&](float u) {
        float f = layer ? 3.5f : 2.0f;
        return 0.55f * smoothstep(-0.6f, 0.7f, fbm(u * f, 0.5f + layer, 5, 1011 + layer)) +
               0.45f * (1 - std::fabs(gradient_noise(u * f * 0.7f, 2.5f + layer, 1017 + layer)));
      };
      float top = (base - amp * profile(fx)) * h;
      float f = layer ? 3.5f : 2.0f;
      float slope = (profile(fx + 0.01f) - profile(fx - 0.01f)) * f;
      float light = clamp01(0.5f + slope * 3);
      for (int y = static_cast<int>(top); y < static_cast<int>(h * 0.72f); y++) {
        if (y < 0) continue;
        float d = (y - top) / (h * 0.2f);
        Color snow = mix(rgb8(80, 100, 145), rgb8(210, 226, 245), light);
        Color rock = layer ? rgb8(20, 26, 40) : rgb8(40, 50, 75);
        Color col = mix(snow, rock, smoothstep(0.05f, 0.5f, d + 0.2f * fbm(x / 9.0f, y / 9.0f, 3, 1015)));
        if (!layer) col = mix(col, rgb8(40, 80, 110), 0.35f);
        canvas_blend(&c, x, y, col, y == static_cast<int>(top) ? 1 - (top - std::floor(top)) : 1);
      }
    }
  }
  // The lake mirrors the upper picture, darker, with faint ripples.
  Canvas above = c;
  int lake = static_cast<int>(h * 0.72f);
  for (int y = lake; y < h; y++)
    for (int x = 0; x < w; x++) {
      float ripple = gradient_noise(x / 50.0f, y / 4.0f, 1021) * (1 + (y - lake) / 20.0f);
      Color m = canvas_sample(above, x + ripple, static_cast<float>(2 * lake - y - 1));
      c.at(x, y) = mix(m * 0.7f, rgb8(4, 10, 24), 0.25f + 0.5f * (y - lake) / (h - lake));
    }
  canvas_vignette(&c, rgb8(0, 0, 6), 0.5f);
  return c;
}

void content_picture(DataTree* tree) { tree_add(tree, "data/picvisa/pic.vio", vio_from_canvas(aurora())); }
