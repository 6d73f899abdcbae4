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

// The worm rears up from the floor like a cobra: its tail curls on the
// floor and slithers, the body climbs steeply in an S to a neck that bends
// over, and the head looks to the right, into the sun; the whole snake
// sways, ducks and rises again. The pose is made for the part's fixed
// lighting, which lights a ring well where the spine, from head to tail,
// runs downward while heading across or away from the viewer (a level run
// shows its unlit top), and for its rings, which twist where the spine
// turns near the vertical, so no segment does. The head's cap is left unlit
// by the part, so the head turns it away from the viewer.
// The spine is built from the head: eight segments, each a length and a
// heading (azimuth from the view's x axis toward its depth, elevation) in
// the view's space (x to the left on screen, y up, z away).
struct WormPoint {
  float x, y, z;
};

static void worm_pose(float tau, WormPoint out[9]) {
  const float PI = 3.14159265f, DEG = PI / 180;
  const float rise = pm::sin(2 * PI * tau / 7.0f - 1.0f);   // -1 ducked .. 1 reared
  const float sway = pm::sin(2 * PI * tau / 5.0f + 0.5f);   // the upper body leans
  const float look = pm::sin(2 * PI * tau / 3.3f);          // the head turns
  struct Segment {
    float length, azimuth, elevation;
  };
  Segment seg[8];
  seg[0] = {11, -15 + 14 * look, -4 + 8 * look};
  seg[1] = {13, 25 + 10 * sway, -32 - 8 * rise};
  // The body climbs in an S that the wave runs up.
  for (int k = 2; k < 5; k++)
    seg[k] = {15 + 2 * rise, 67 + 12 * sway + 26 * pm::sin(2 * PI * (0.3f * tau - 0.25f * k)), -58 - 6 * rise};
  seg[5] = {15, 80 + 40 * pm::sin(2 * PI * (0.3f * tau - 1.25f)), -28};
  // The tail slithers from side to side, sloping down to the floor.
  for (int k = 6; k < 8; k++) seg[k] = {16, 90 + 60 * pm::sin(2 * PI * (0.3f * tau - 0.25f * k)), -20};
  WormPoint p{0, 0, 0};
  out[0] = p;
  for (int k = 0; k < 8; k++) {
    float a = seg[k].azimuth * DEG, e = seg[k].elevation * DEG;
    p.x += seg[k].length * pm::cos(e) * pm::cos(a);
    p.y += seg[k].length * pm::sin(e);
    p.z += seg[k].length * pm::cos(e) * pm::sin(a);
    out[k + 1] = p;
  }
  // The tail's tip rests on the floor, drifting slowly across it.
  WormPoint tail{-6 + 12 * pm::sin(2 * PI * tau / 11.0f + 0.8f), -46, -85 + 12 * pm::sin(2 * PI * tau / 8.0f)};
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
