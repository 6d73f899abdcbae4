#include "tools/mkdata/content_env_objects.h"

#include <algorithm>
#include <vector>

#include "tools/mkdata/art.h"
#include "tools/mkdata/meshes.h"

// A harbour city at night: a deep blue sky with the city's magenta glow
// low down, a far row of pale towers, a near row of dark blocks with lit
// windows and a few neon signs, standing on the water's edge at the bottom.
// The part mirrors the picture into a wavy strip below it, which reads as
// the harbour.
static Canvas night_city() {
  const int w = 320, h = 120;
  Canvas c = canvas_make(w, h);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      float t = (y + 0.5f) / h;
      Color sky = gradient({{0, rgb8(4, 6, 24)}, {0.45f, rgb8(16, 22, 70)}, {0.8f, rgb8(70, 30, 96)}, {1, rgb8(170, 60, 120)}}, t);
      // Thin clouds lit from below by the city.
      float n = fbm(x / 70.0f, y / 14.0f, 4, 921);
      sky = mix(sky, rgb8(110, 60, 130), smoothstep(0.15f, 0.6f, n) * 0.35f * smoothstep(0.1f, 0.7f, t));
      c.at(x, y) = sky;
    }
  Rng rng{923};
  for (int i = 0; i < 70; i++) {
    float x = rng.range(0, w), y = rng.range(0, h * 0.4f), b = rng.range(0.3f, 1.0f);
    canvas_spot(&c, x, y, 0.35f, 0.6f, rgb(0.85f, 0.9f, 1), b * (1 - y / (h * 0.4f)));
  }
  struct Block {
    int x0, x1, top;
  };
  // Far towers: slim, pale blue-grey against the glow, few windows.
  auto towers = [&](int count, int min_h, int max_h, int min_w, int max_w, std::vector<Block>* out) {
    int x = -static_cast<int>(rng.range(0, 10));
    for (int i = 0; i < count && x < w; i++) {
      int bw = static_cast<int>(rng.range(static_cast<float>(min_w), static_cast<float>(max_w)));
      int bh = static_cast<int>(rng.range(static_cast<float>(min_h), static_cast<float>(max_h)));
      out->push_back({x, x + bw, h - bh});
      x += bw + static_cast<int>(rng.range(-3, 3));
    }
  };
  std::vector<Block> far, near;
  towers(60, 30, 78, 7, 16, &far);
  towers(60, 14, 46, 10, 24, &near);
  for (const Block& b : far) {
    for (int y = std::max(0, b.top); y < h; y++)
      for (int x = std::max(0, b.x0); x < std::min(w, b.x1); x++) {
        float lit = x == b.x0 ? 0.7f : 1.0f;  // a lit edge toward the glow
        Color col = mix(rgb8(56, 50, 104), rgb8(26, 24, 60), (y - b.top) / 60.0f) * lit;
        c.at(x, y) = col;
        if ((x - b.x0) % 3 == 1 && (y - b.top) % 4 == 2 && hash2(x, y, 931) % 5 == 0) c.at(x, y) = rgb8(150, 170, 220);
      }
    // Some carry a red light on top.
    if (hash2(b.x0, b.top, 933) % 4 == 0 && b.top > 2) canvas_spot(&c, (b.x0 + b.x1) / 2.0f, b.top - 1.5f, 0.6f, 0.8f, rgb8(255, 60, 60), 1);
  }
  for (const Block& b : near) {
    uint32_t style = hash2(b.x0, b.top, 941);
    Color window = style % 3 == 0 ? rgb8(255, 214, 120) : style % 3 == 1 ? rgb8(255, 240, 190) : rgb8(140, 230, 255);
    for (int y = std::max(0, b.top); y < h; y++)
      for (int x = std::max(0, b.x0); x < std::min(w, b.x1); x++) {
        c.at(x, y) = mix(rgb8(14, 12, 30), rgb8(6, 6, 14), (y - b.top) / 40.0f);
        bool grid = (x - b.x0) % 3 == 1 && (y - b.top) % 3 == 1 && x < b.x1 - 1;
        if (grid && hash2(x, y, 943) % 100 < 45) c.at(x, y) = window * (0.6f + 0.4f * value_noise(x * 0.5f, y * 0.5f, 945));
      }
    // Roof edge catching the glow.
    for (int x = std::max(0, b.x0); x < std::min(w, b.x1); x++)
      if (b.top >= 0) c.at(x, b.top) = rgb8(60, 40, 90);
  }
  // Neon signs along a few roofs, with their glow.
  const Color neon[] = {rgb8(255, 60, 200), rgb8(60, 240, 255), rgb8(255, 120, 40)};
  for (int i = 0; i < 6; i++) {
    const Block& b = near[static_cast<size_t>(3 + i * 7) % near.size()];
    if (b.x1 - b.x0 < 8) continue;
    Color col = neon[i % 3];
    int y = b.top + 3;
    canvas_glow(&c, (b.x0 + b.x1) / 2.0f, static_cast<float>(y), 5, col, 0.25f);
    for (int x = b.x0 + 2; x < b.x1 - 2; x++) canvas_blend(&c, x, y, mix(col, rgb(1, 1, 1), 0.3f), 1);
  }
  // Lamps along the quay, the last rows.
  for (int x = 4; x < w; x += 11) canvas_spot(&c, static_cast<float>(x), h - 3.0f, 0.7f, 0.8f, rgb8(255, 220, 150), 1);
  for (int x = 0; x < w; x++) c.at(x, h - 1) = rgb8(30, 20, 40);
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
  // Chrome in the city: a night-blue sky paling to cyan, the magenta of the
  // neon below, and bright panels for the lit windows.
  EnvStyle env{rgb8(16, 24, 84), rgb8(150, 210, 255), rgb8(210, 60, 170), rgb8(24, 8, 44),
               rgb8(255, 236, 210), 0.5f, -0.6f, 0.05f, 0.1f, 4, rgb8(255, 250, 240), 911};
  tree_add(tree, "data/kivra/images/envmap.vio", vio_from_pixels(256, 256, envmap_render(env, 64)));
  tree_add(tree, "data/kivra/images/bgpic.vio", vio_from_canvas(night_city()));
}
