#include "tools/mkdata/content_worm.h"
#include "tools/mkdata/pmath.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "tools/mkdata/art.h"

// A golden evening: the sun low over rolling hills. The part darkens the top
// rows and fades rows 81..88 to black itself.
static Canvas horizon() {
  Canvas c = canvas_make(320, 90);
  LandscapeStyle s;
  s.sky = {{0, rgb8(40, 60, 120)}, {0.5f, rgb8(180, 120, 110)}, {0.85f, rgb8(255, 190, 110)}, {1, rgb8(255, 230, 160)}};
  s.horizon = 0.9f;
  s.sun_color = rgb8(255, 210, 120);
  s.sun_x = 210;
  s.sun_y = 66;
  s.sun_radius = 9;
  s.sun_glow = 0.9f;
  s.stars = 0;
  s.cloud_amount = 0.4f;
  s.cloud_color = rgb8(200, 130, 120);
  s.mountains = {{0.86f, 0.25f, 2.0f, rgb8(120, 80, 90), 0.6f, 1101},
                 {0.92f, 0.16f, 4.0f, rgb8(60, 50, 40), 0.3f, 1102},
                 {0.98f, 0.1f, 7.0f, rgb8(25, 35, 15), 0.1f, 1103}};
  s.water = false;
  s.seed = 1105;
  s.brush = 0.04f;
  paint_landscape(&c, s);
  return c;
}

// Each control point t rides a travelling wave along the body, so the whole
// tube writhes; key i of track t is the point's place at time i.
static std::string key_list() {
  std::string s = std::to_string(WORM_KEYS) + "\n";
  char buf[96];
  for (int i = 0; i < WORM_KEYS; i++) {
    for (int t = 0; t < 9; t++) {
      float x = 24 * pm::sin(0.85f * t - 0.9f * i) + 8 * pm::sin(0.3f * t + 0.55f * i + 1.0f);
      float y = 9 * pm::sin(0.6f * t - 0.7f * i + 1.3f) + 4 * pm::cos(0.4f * i);
      float z = -50 + 12.5f * t + 4 * pm::sin(0.5f * t + 0.8f * i);
      std::snprintf(buf, sizeof buf, "%.3f %.3f %.3f%s", static_cast<double>(-x / 5), static_cast<double>(-y / 5),
                    static_cast<double>(z / 5), t == 8 ? "\n" : "  ");
      s += buf;
    }
  }
  return s;
}

void content_worm(DataTree* tree) {
  tree_add(tree, "data/mask/bghora.vio", vio_from_canvas(horizon()));
  tree_add_text(tree, "data/mask/keylist.dat", key_list());
}
