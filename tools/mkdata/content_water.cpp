#include "tools/mkdata/content_water.h"
#include "tools/mkdata/pmath.h"

#include <cmath>

#include "tools/mkdata/art.h"
#include "tools/mkdata/meshes.h"

// A pool floor of small glazed tiles under a net of caustic light; taller
// than the view by a few rows (the displaced reads go one row past it).
static Canvas pool_floor() {
  const int w = 320, h = 168;
  Canvas c = canvas_make(w, h);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      int tx = x / 16, ty = y / 16;
      float tone = (hash2(tx, ty, 501) >> 8) / 16777216.0f;
      Color tile = mix(rgb8(20, 110, 140), rgb8(60, 170, 180), tone);
      if ((hash2(tx, ty, 503) & 15) == 0) tile = rgb8(230, 200, 120);  // a few golden tiles
      int gx = x % 16, gy = y % 16;
      bool grout = gx == 0 || gy == 0;
      float bevel = (gx == 1 || gy == 1) ? 1.15f : (gx == 15 || gy == 15) ? 0.8f : 1.0f;
      Color col = grout ? rgb8(200, 210, 200) * 0.55f : tile * bevel;
      float depth = 0.75f + 0.25f * (1 - static_cast<float>(y) / h);
      col = col * depth;
      // Caustics: bright thin lines where two warped noise fields cross zero.
      float n1 = gradient_noise(x / 26.0f, y / 26.0f, 507), n2 = gradient_noise(x / 19.0f + 3, y / 21.0f, 509);
      float caustic = pm::exp(-std::fabs(n1 + 0.6f * n2) * 16);
      col = col + rgb8(170, 230, 230) * (caustic * 0.55f);
      c.at(x, y) = col;
    }
  return c;
}

void content_water(DataTree* tree) {
  // 24 x 16 segments: round enough doubled from 320 x 160 under the
  // environment map, and its vertices still strike a close wake.
  MeshBuild torus = mesh_torus(75, 34, 24, 16);
  V3oMaterial m;
  m.name = "liquid chrome";
  m.flags = 0x80;
  m.r = m.g = m.b = 200;
  // The part maps its own copy of the environment map; the mesh names the
  // same file so its environment-mapped material has a texture to point at
  // (the part loads it with texture folder "./", which the file layer finds).
  tree_add(tree, "data/water/objects/torus.v3o",
           v3o_encode(to_v3o(torus, "torus", {m}, {"data/water/images/envmap.vio"}, WINDING_DIRECT)));
  EnvStyle env{rgb8(10, 40, 110), rgb8(200, 236, 255), rgb8(40, 90, 110), rgb8(4, 16, 30),
               rgb8(255, 250, 230), 0.6f, 0.7f, 0.05f, 0.2f, 3, rgb8(240, 250, 255), 511};
  tree_add(tree, "data/water/images/envmap.vio", vio_from_pixels(256, 256, envmap_render(env, 128)));
  tree_add(tree, "data/water/images/bgpic.vio", vio_from_canvas(pool_floor()));
}
