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

// The worm slithers across the floor in waves that run along its body from
// head to tail, its head lifting and ducking. The pose is made for the
// part's rings and fixed lights: each ring is an ellipse whose long axis
// lies level and square to the spine, so a spine that runs across the view
// turns the ellipse's rounded edge to the viewer, and the two lights then
// shade the tube from its lit middle to a dark upper edge, which shows its
// roundness. A spine heading into the depth would turn the flat side to the
// viewer, lit evenly. The spine is built from the head: eight segments, each
// a length and a heading (azimuth from the view's x axis toward its depth,
// elevation) in the view's space (x to the left on screen, y up, z away).
struct WormPoint {
  float x, y, z;
};

static void worm_pose(float tau, WormPoint out[9]) {
  const float PI = 3.14159265f, DEG = PI / 180;
  const float rise = pm::sin(2 * PI * tau / 7.0f - 1.0f);  // -1 ducked .. 1 lifted
  const float sway = pm::sin(2 * PI * tau / 5.0f + 0.5f);  // the whole body turns a little
  const float look = pm::sin(2 * PI * tau / 3.3f);         // the head nods
  struct Segment {
    float length, azimuth, elevation;
  };
  Segment seg[8];
  // Two waves run down the body: a sideways one, into and out of the depth,
  // and an up-and-down one, slower than the first.
  for (int k = 0; k < 8; k++)
    seg[k] = {16, 8 + 18 * pm::sin(2 * PI * (0.2f * tau - 0.15f * k)) + 6 * sway,
              -18 + 34 * pm::sin(2 * PI * (0.3f * tau - 0.2f * k)) + 8 * rise + 4 * look};
  WormPoint p{0, 0, 0};
  out[0] = p;
  for (int k = 0; k < 8; k++) {
    float a = seg[k].azimuth * DEG, e = seg[k].elevation * DEG;
    p.x += seg[k].length * pm::cos(e) * pm::cos(a);
    p.y += seg[k].length * pm::sin(e);
    p.z += seg[k].length * pm::cos(e) * pm::sin(a);
    out[k + 1] = p;
  }
  // The tail's tip stays near the floor, left of the middle, drifting slowly.
  WormPoint tail{58 + 10 * pm::sin(2 * PI * tau / 11.0f + 0.8f), -31, -128 + 10 * pm::sin(2 * PI * tau / 8.0f)};
  for (int k = 0; k < 9; k++) {
    out[k].x += tail.x - p.x;
    out[k].y += tail.y - p.y;
    out[k].z += tail.z - p.z;
  }
}

static std::string key_list() {
  std::string s = std::to_string(WORM_KEYS) + "\n";
  // The part turns the body by a quarter of a right angle about y and then
  // offsets it: undo both.
  const float c = pm::cos(3.14159265f / 8), sn = pm::sin(3.14159265f / 8);
  char buf[96];
  for (int i = 0; i < WORM_KEYS; i++) {
    WormPoint pose[9];
    worm_pose(static_cast<float>(i), pose);
    for (int t = 0; t < 9; t++) {
      const WormPoint& w = pose[t];
      float vx = w.x - 40, vy = w.y + 10, vz = w.z + 100;
      float x = c * vx - sn * vz, y = vy, z = sn * vx + c * vz;
      // The part reads (f1, f2, f3) as (-5 f1, -5 f2, 5 f3).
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
