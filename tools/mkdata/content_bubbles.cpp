#include "tools/mkdata/content_bubbles.h"
#include "tools/mkdata/pmath.h"

#include <cmath>

#include "tools/mkdata/art.h"

// A tall seascape at sunset: towering clouds, a low sun over the sea, and
// bubbles rising through the water in front.
static Canvas seascape() {
  Canvas c = canvas_make(320, 480);
  LandscapeStyle s;
  s.sky = {{0, rgb8(20, 30, 80)}, {0.35f, rgb8(90, 70, 150)}, {0.7f, rgb8(240, 120, 90)}, {1, rgb8(255, 200, 120)}};
  s.horizon = 0.58f;
  s.sun_color = rgb8(255, 190, 110);
  s.sun_x = 200;
  s.sun_y = 255;
  s.sun_radius = 20;
  s.sun_glow = 0.7f;
  s.stars = 60;
  s.cloud_amount = 0.8f;
  s.cloud_color = rgb8(160, 100, 150);
  s.mountains = {{0.575f, 0.05f, 3, rgb8(70, 40, 80), 0.5f, 701}};
  s.water = true;
  s.water_tint = rgb8(10, 60, 90);
  s.seed = 703;
  s.brush = 0.08f;
  paint_landscape(&c, s);
  Rng rng{707};
  for (int i = 0; i < 46; i++) {
    float x = rng.range(10, 310), y = rng.range(300, 470), r = rng.range(2, 11) * (0.4f + (y - 280) / 190.0f);
    canvas_spot(&c, x, y, r, 1.2f, rgb8(150, 220, 240), 0.18f);
    // rim and highlight
    for (int k = 0; k < 64; k++) {
      float a = k * 6.2831853f / 64;
      canvas_blend(&c, static_cast<int>(x + pm::cos(a) * r), static_cast<int>(y + pm::sin(a) * r),
                   rgb8(200, 240, 255), 0.35f);
    }
    canvas_spot(&c, x - r * 0.35f, y - r * 0.4f, r * 0.22f, 1, rgb(1, 1, 1), 0.8f);
  }
  canvas_vignette(&c, rgb8(10, 10, 30), 0.35f);
  return c;
}

void content_bubbles(DataTree* tree) { tree_add(tree, "data/p1pic/bubbla.vio", vio_from_canvas(seascape())); }
