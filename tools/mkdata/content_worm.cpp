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

// The worm rears up from the floor like a charmed snake: its tail rests on
// the floor, the body climbs to the head in the sky and a wave runs up it
// while the whole snake sways, ducks and rises again. The pose is made for
// the part's fixed lighting: that lights a ring best where the spine runs
// downward (head to tail) while swinging across the view, so the body hangs
// from the head and swings toward the viewer on the left and away on the
// right; the head leans back so that its cap (the part leaves it unlit)
// faces away. Positions are designed in the view's space (x to the left on
// screen, y up, z away) and taken back through the part's body turn and
// offset; key i of track t is control point t (0 the head) at time i.
struct WormPoint {
  float x, y, z;
};

static WormPoint worm_point(int t, float tau) {
  const float PI = 3.14159265f;
  const float u = t / 8.0f;  // 0 head .. 1 tail
  // Slow moves of the whole snake over the section (about 11 keys).
  const float rise = 62 + 10 * pm::sin(2 * PI * tau / 7.5f - 1.2f);  // height of the head above the tail
  const float base_x = 18 * pm::sin(2 * PI * tau / 11.0f + 0.6f);    // where the tail rests, across the floor
  const float base_z = -118 + 14 * pm::sin(2 * PI * tau / 9.0f);    // and how far away
  const float lean = 16 * pm::sin(2 * PI * tau / 5.5f + 0.4f) * (1 - u) * (1 - u);  // the upper body sways
  // The wave climbs the body, tapered at the tail that lies on the floor.
  const float amp = 11 * (0.35f + 0.65f * pm::sin(PI * std::fmin(1.0f, 0.25f + u)));
  const float wave = amp * pm::sin(2 * PI * (1.2f * u + 0.3f * tau));
  // Along the body: down (and a little away) from head to tail; the wave
  // swings left-and-near or right-and-far.
  const float along = (1 - u) * rise;
  float x = base_x + 0.08f * along + 0.966f * (wave + lean);
  float y = -36 + along;
  float z = base_z - 0.3f * along - 0.259f * (wave + lean);
  if (t == 0) z += 9;  // the head leans back
  return {x, y, z};
}

static std::string key_list() {
  std::string s = std::to_string(WORM_KEYS) + "\n";
  // The part turns the body by a quarter of a right angle about y and then
  // offsets it: undo both.
  const float c = pm::cos(3.14159265f / 8), sn = pm::sin(3.14159265f / 8);
  char buf[96];
  for (int i = 0; i < WORM_KEYS; i++) {
    for (int t = 0; t < 9; t++) {
      WormPoint w = worm_point(t, static_cast<float>(i));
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
