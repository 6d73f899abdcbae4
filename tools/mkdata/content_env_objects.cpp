#include "tools/mkdata/content_env_objects.h"

#include "tools/mkdata/art.h"
#include "tools/mkdata/meshes.h"

// Dusk over a mountain range along the bottom edge; the part mirrors the
// picture into a wavy strip below it, which reads as a lake.
static Canvas dusk() {
  Canvas c = canvas_make(320, 120);
  LandscapeStyle s;
  s.sky = {{0, rgb8(14, 10, 46)}, {0.5f, rgb8(70, 30, 110)}, {0.85f, rgb8(200, 80, 120)}, {1, rgb8(255, 170, 120)}};
  s.horizon = 1.0f;
  s.sun_color = rgb8(255, 150, 90);
  s.sun_x = 90;
  s.sun_y = 96;
  s.sun_radius = 12;
  s.sun_glow = 0.8f;
  s.stars = 140;
  s.cloud_amount = 0.35f;
  s.cloud_color = rgb8(150, 70, 130);
  s.mountains = {{0.92f, 0.3f, 2.2f, rgb8(90, 40, 100), 0.6f, 901},
                 {0.98f, 0.22f, 3.5f, rgb8(40, 16, 50), 0.3f, 902},
                 {1.02f, 0.12f, 6.0f, rgb8(14, 6, 20), 0.05f, 903}};
  s.water = false;
  s.seed = 905;
  s.brush = 0.05f;
  paint_landscape(&c, s);
  return c;
}

void content_env_objects(DataTree* tree) {
  // The meshes name the part's environment map so that their material's
  // texture index points at a real file (the part maps its own copy).
  V3oMaterial m;
  m.name = "chrome";
  m.flags = 0x80;
  m.r = m.g = m.b = 220;
  // The large object: a trefoil knot, a tube that reads well as chrome and
  // bursts into many small faces. Ten sides and sixty rings keep its
  // outline round in the 320 x 120 view at about 1200 faces.
  MeshBuild knot = mesh_torus_knot(2, 3, 90, 40, 26, 60, 10);
  tree_add(tree, "data/kivra/objects/obj2.v3o", v3o_encode(to_v3o(knot, "knot", {m}, {"data/kivra/images/envmap.vio"}, WINDING_DIRECT)));
  // The small object: a ball with soft spikes. The part draws it at a third
  // of the knot's scale, so it is modelled three times as large, to stand
  // as tall on screen as the knot did. Four segments a spike around and
  // across keep the spikes (480 faces).
  MeshBuild star = mesh_star_ball(330, 0.5f, 3, 11, 24);
  tree_add(tree, "data/kivra/objects/obj0.v3o", v3o_encode(to_v3o(star, "star", {m}, {"data/kivra/images/envmap.vio"}, WINDING_DIRECT)));
  EnvStyle env{rgb8(40, 20, 120), rgb8(255, 200, 230), rgb8(120, 60, 90), rgb8(20, 8, 30),
               rgb8(255, 230, 200), 0.5f, -0.6f, 0.05f, 0.15f, 4, rgb8(255, 255, 255), 911};
  tree_add(tree, "data/kivra/images/envmap.vio", vio_from_pixels(256, 256, envmap_render(env, 64)));
  tree_add(tree, "data/kivra/images/bgpic.vio", vio_from_canvas(dusk()));
}
