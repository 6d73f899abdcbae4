#include "tools/mkdata/content_intro.h"
#include "tools/mkdata/pmath.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "tools/mkdata/art.h"
#include "tools/mkdata/meshes.h"

static constexpr float PI = 3.14159265358979f;

// A tileable night sky with a soft nebula: the backdrop scrolls vertically
// and repeats across the 320-pixel view, so it wraps in both directions.
static Canvas backdrop() {
  Canvas c = canvas_make(256, 256);
  for (int y = 0; y < 256; y++)
    for (int x = 0; x < 256; x++) {
      float n = fbm(x / 64.0f, y / 64.0f, 5, 301, 4, 4);
      float m = fbm(x / 32.0f + 9, y / 32.0f, 4, 307, 8, 8);
      float neb = smoothstep(-0.1f, 0.6f, n);
      Color base = mix(rgb8(6, 6, 22), rgb8(40, 18, 70), neb);
      base = mix(base, rgb8(20, 60, 110), smoothstep(0.2f, 0.7f, m) * 0.5f);
      c.at(x, y) = base;
    }
  Rng rng{311};
  for (int i = 0; i < 260; i++) {
    float x = rng.range(0, 256), y = rng.range(0, 256), b = rng.uniform();
    for (int oy = -256; oy <= 256; oy += 256)
      for (int ox = -256; ox <= 256; ox += 256)
        canvas_spot(&c, x + ox, y + oy, 0.2f + b * 0.5f, 0.9f, rgb(0.9f, 0.92f, 1.0f), 0.3f + 0.7f * b * b);
  }
  return c;
}

// The opening picture: a moonlit lake between mountains, with the group's
// line at the bottom.
static Canvas opening_picture() {
  Canvas c = canvas_make(640, 400);
  LandscapeStyle s;
  s.sky = {{0, rgb8(8, 10, 34)}, {0.55f, rgb8(40, 40, 96)}, {0.85f, rgb8(120, 90, 130)}, {1, rgb8(230, 160, 140)}};
  s.horizon = 0.62f;
  s.sun_color = rgb8(255, 236, 200);
  s.sun_x = 430;
  s.sun_y = 92;
  s.sun_radius = 22;
  s.sun_glow = 0.45f;
  s.stars = 420;
  s.cloud_amount = 0.45f;
  s.cloud_color = rgb8(120, 110, 150);
  s.mountains = {{0.6f, 0.22f, 2.5f, rgb8(60, 56, 110), 0.45f, 321},
                 {0.62f, 0.16f, 4.0f, rgb8(36, 30, 70), 0.3f, 322},
                 {0.63f, 0.08f, 7.0f, rgb8(18, 14, 36), 0.15f, 323}};
  s.water = true;
  s.water_tint = rgb8(16, 20, 50);
  s.seed = 331;
  s.brush = 0.06f;
  paint_landscape(&c, s);
  TextMask line = text_render(FONT_SERIF_ITALIC, 26, "Ulvan presents", 3);
  canvas_draw_title(&c, line, (640 - line.width) / 2, 340, rgb8(250, 236, 210), rgb8(220, 190, 160),
                    rgb8(0, 0, 10), 2, 3);
  return c;
}

// The group picture, revealed over a white screen: a chrome logo on a pale
// ground that fades to white at its edges, so the wipe's edge stays soft.
static Canvas group_picture() {
  const int w = 480, h = 320;
  Canvas c = canvas_make(w, h);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      float n = fbm(x / 90.0f, y / 90.0f, 4, 341);
      c.at(x, y) = mix(rgb8(214, 222, 240), rgb8(240, 226, 236), 0.5f + 0.5f * n);
    }
  // Fine concentric rings behind the logo.
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      float d = pm::hypot(x - 232.0f, (y - 150.0f) * 1.5f);
      float ring = 0.5f + 0.5f * pm::cos(d / 7.0f);
      c.at(x, y) = mix(c.at(x, y), rgb8(180, 196, 230), ring * smoothstep(230, 60, d) * 0.35f);
    }
  TextMask logo = text_render(FONT_SANS_BOLD, text_fit_size(FONT_SANS_BOLD, 110, "ULVAN", 340, 4), "ULVAN", 4);
  // The reveal never draws a 16-pixel border at the top and left and 32 at
  // the bottom and right: the composition is centred on what it does draw.
  int lx = (16 + 448 - logo.width) / 2, ly = 82;
  // Chrome fill: sky blue above a sharp horizon line, warm ground below.
  TextMask pad = mask_pad(logo, 12);
  TextMask outline = mask_dilate(pad, 3.5f);
  canvas_draw_mask(&c, mask_blur(outline, 4, 2), lx - 12 + 6, ly - 12 + 8, rgb8(40, 40, 70), 0.6f);
  canvas_draw_mask(&c, outline, lx - 12, ly - 12, rgb8(20, 24, 48), 1);
  for (int j = 0; j < logo.height; j++) {
    float t = static_cast<float>(j) / logo.height;
    Color col = t < 0.52f ? mix(rgb8(40, 70, 150), rgb8(220, 236, 255), t / 0.52f)
                          : mix(rgb8(90, 60, 40), rgb8(250, 220, 170), (t - 0.52f) / 0.48f);
    for (int i = 0; i < logo.width; i++) canvas_blend(&c, lx + i, ly + j, col, logo.at(i, j));
  }
  TextMask sub = text_render(FONT_SERIF_ITALIC, 24, "a demo group", 2);
  canvas_draw_mask(&c, sub, (464 - sub.width) / 2, ly + logo.height + 26, rgb8(50, 50, 90), 1);
  // Thin rules left and right of the subtitle.
  for (int x = 0; x < 70; x++)
    for (int k = 0; k < 2; k++) {
      canvas_blend(&c, (464 - sub.width) / 2 - 16 - x, ly + logo.height + 40 + k, rgb8(60, 60, 100), 1 - x / 70.0f);
      canvas_blend(&c, (464 + sub.width) / 2 + 16 + x, ly + logo.height + 40 + k, rgb8(60, 60, 100), 1 - x / 70.0f);
    }
  // Fade to white toward the edges (the reveal draws over a white screen).
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      float ex = std::fmin(x - 16, 447 - x) / 50.0f, ey = std::fmin(y - 16, 287 - y) / 40.0f;
      float e = clamp01(std::fmin(ex, ey));
      c.at(x, y) = mix(rgb(1, 1, 1), c.at(x, y), e * e * (3 - 2 * e));
    }
  return c;
}

// The title strip, shown on black: gold letters with a glow.
static Canvas title_strip() {
  Canvas c = canvas_make(640, 80);
  TextMask title = text_render(FONT_SERIF_BOLD, 62, "VELMORA", 14);
  int tx = (640 - title.width) / 2, ty = (80 - title.height) / 2;
  TextMask glow = mask_blur(mask_pad(title, 16), 6, 3);
  canvas_draw_mask(&c, glow, tx - 16, ty - 16, rgb8(160, 90, 20), 0.9f);
  for (int j = 0; j < title.height; j++) {
    float t = static_cast<float>(j) / title.height;
    Color col = t < 0.5f ? mix(rgb8(255, 250, 210), rgb8(240, 190, 80), t / 0.5f)
                         : mix(rgb8(150, 90, 20), rgb8(250, 210, 120), (t - 0.5f) / 0.5f);
    for (int i = 0; i < title.width; i++) canvas_blend(&c, tx + i, ty + j, col, title.at(i, j));
  }
  // Fine lines above and below.
  for (int x = 0; x < 640; x++) {
    float a = smoothstep(0, 200, std::fmin(x, 639 - x)) * 0.8f;
    canvas_blend(&c, x, 6, rgb8(200, 150, 60), a);
    canvas_blend(&c, x, 73, rgb8(200, 150, 60), a);
  }
  return c;
}

static std::string num(float v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.4f", static_cast<double>(v));
  return buf;
}

struct SceneKey {
  float time;
  float values[6];
};

static std::string anim_block(int channels, const std::vector<SceneKey>& keys) {
  std::string s = "  anim {\n    infoch " + std::to_string(channels) + "\n    keynum " +
                  std::to_string(keys.size()) + "\n";
  for (const SceneKey& k : keys) {
    s += "    key " + num(k.time);
    for (int i = 0; i < channels; i++) {
      s += ' ';
      s += num(k.values[i]);
    }
    s += " 0 0 0\n";
  }
  return s + "  }\n";
}

static void add_mesh(DataTree* tree, const std::string& name, const MeshBuild& m,
                     const std::vector<V3oMaterial>& materials, const std::vector<std::string>& textures) {
  tree_add(tree, "data/intro/lady/" + name, v3o_encode(to_v3o(m, name, materials, textures, WINDING_SCENE)));
}

static V3oMaterial env_material(const char* name, int texture) {
  V3oMaterial m;
  m.name = name;
  m.flags = 0x80;  // environment-mapped: the one class this view draws with perspective
  m.r = m.g = m.b = 200;
  m.texture = texture;
  return m;
}

// The figure: a gowned statue on a pedestal raising a ring, three orbs
// circling her, on a rippled pool floor. The world's y axis points down
// (the player's camera keeps roll 0), so heights are negative y.
static void lady_scene(DataTree* tree) {
  // The meshes are lean: the scene draws in 320 x 200 under a frame budget
  // of well under a millisecond, and environment mapping on shared, smooth
  // vertex normals makes a few hundred faces read as polished curves.
  // Floor: a pool disc with two ripples (four rings a wave, so the vertex
  // normals tilt with them), closed underneath; the pedestal hides its
  // middle, so the first ring is wide.
  std::vector<std::array<float, 2>> floor_profile = {{0, 0}};
  for (int k = 0; k <= 8; k++) {
    float r = 1.2f + k * (6.5f - 1.2f) / 8;
    floor_profile.push_back({r, -0.08f * pm::sin(2 * PI * k / 4) * smoothstep(0.9f, 2.0f, r)});
  }
  floor_profile.push_back({6.5f, 0.25f});
  floor_profile.push_back({0, 0.25f});
  MeshBuild floor = mesh_lathe(floor_profile, 20);
  add_mesh(tree, "floor.v3o", floor, {env_material("pool", 0)}, {"pool.vio"});

  MeshBuild pedestal = mesh_lathe({{0, 0.0f}, {1.0f, 0.0f}, {1.06f, -0.1f}, {0.86f, -0.24f}, {0.82f, -0.42f},
                                   {0.93f, -0.6f}, {1.0f, -0.66f}, {0.86f, -0.7f}, {0, -0.7f}},
                                  16);
  add_mesh(tree, "pedestal.v3o", pedestal, {env_material("stone", 0)}, {"stone.vio"});

  // The gown: a lathe with five pleats that widen toward the hem (four
  // segments a pleat, so the normals follow them).
  MeshBuild gown = mesh_lathe({{0, -0.7f},
                               {0.62f, -0.7f},
                               {0.67f, -0.78f},
                               {0.6f, -1.05f},
                               {0.47f, -1.55f},
                               {0.34f, -2.05f},
                               {0.245f, -2.35f},
                               {0.285f, -2.6f},
                               {0.31f, -2.84f},
                               {0.3f, -2.97f},
                               {0.16f, -3.07f},
                               {0.085f, -3.15f},
                               {0, -3.25f}},
                              20);
  for (P3& v : gown.vertices) {
    float t = smoothstep(-2.0f, -0.8f, v.y);
    float a = pm::atan2(v.z, v.x);
    float k = 1 + 0.09f * t * pm::sin(5 * a);
    v.x *= k;
    v.z *= k;
  }
  MeshBuild head = mesh_icosphere(0.26f, 1);
  mesh_scale_by(&head, 1, 1.15f, 1);
  mesh_move(&head, 0, -3.47f, 0);
  MeshBuild bun = mesh_icosphere(0.14f, 0);
  mesh_move(&bun, -0.2f, -3.58f, 0);
  auto arm = [](P3 a, P3 b, P3 c, P3 d) {
    std::vector<P3> path;
    std::vector<float> radius;
    for (int i = 0; i <= 7; i++) {
      float t = i / 7.0f, u = 1 - t;
      P3 p{u * u * u * a.x + 3 * u * u * t * b.x + 3 * u * t * t * c.x + t * t * t * d.x,
           u * u * u * a.y + 3 * u * u * t * b.y + 3 * u * t * t * c.y + t * t * t * d.y,
           u * u * u * a.z + 3 * u * u * t * b.z + 3 * u * t * t * c.z + t * t * t * d.z};
      path.push_back(p);
      radius.push_back(0.085f - 0.035f * t);
    }
    return mesh_tube(path, radius, 6);
  };
  MeshBuild raised = arm({0.02f, -2.95f, 0.28f}, {0.1f, -3.25f, 0.5f}, {0.1f, -3.75f, 0.42f}, {0.05f, -4.02f, 0.3f});
  MeshBuild resting = arm({0.02f, -2.95f, -0.28f}, {0.05f, -2.6f, -0.45f}, {0.15f, -2.3f, -0.36f}, {0.22f, -2.25f, -0.16f});
  // Gold belt and collar: thin enough on screen for a three-sided tube.
  MeshBuild belt = mesh_torus(0.25f, 0.035f, 18, 3);
  mesh_move(&belt, 0, -2.34f, 0);
  MeshBuild collar = mesh_torus(0.16f, 0.03f, 14, 3);
  mesh_move(&collar, 0, -3.04f, 0);
  MeshBuild lady;
  mesh_append(&lady, belt, 1);
  mesh_append(&lady, collar, 1);
  mesh_append(&lady, gown, 0);
  mesh_append(&lady, head, 0);
  mesh_append(&lady, raised, 0);
  mesh_append(&lady, resting, 0);
  mesh_append(&lady, bun, 1);
  add_mesh(tree, "lady.v3o", lady, {env_material("chrome", 0), env_material("gold", 1)}, {"chrome.vio", "gold.vio"});

  MeshBuild ring = mesh_torus(0.3f, 0.045f, 16, 5);
  add_mesh(tree, "ring.v3o", ring, {env_material("gold", 0)}, {"gold.vio"});
  // The orbs: twelve-pointed gold stars, an icosahedron's corners drawn out.
  MeshBuild orb = mesh_icosphere(0.15f, 1);
  for (size_t i = 0; i < 12; i++) {
    P3& v = orb.vertices[i];
    v = {v.x * 1.55f, v.y * 1.55f, v.z * 1.55f};
  }
  add_mesh(tree, "orb.v3o", orb, {env_material("gold", 0)}, {"gold.vio"});

  EnvStyle chrome{rgb8(20, 50, 140), rgb8(220, 232, 255), rgb8(120, 96, 74), rgb8(24, 18, 16),
                  rgb8(255, 240, 210), 0.55f, 0.9f, 0.05f, 0.25f, 3, rgb8(255, 255, 255), 351};
  EnvStyle gold{rgb8(120, 70, 10), rgb8(255, 232, 160), rgb8(110, 60, 14), rgb8(30, 14, 2),
                rgb8(255, 230, 170), 0.6f, -0.8f, 0.06f, 0.0f, 2, rgb8(255, 246, 210), 352};
  EnvStyle stone{rgb8(170, 160, 168), rgb8(246, 240, 232), rgb8(150, 136, 128), rgb8(70, 60, 58),
                 rgb8(120, 110, 100), 0.7f, 0.3f, 0.1f, 0.5f, 0, rgb8(255, 255, 255), 353};
  EnvStyle pool{rgb8(10, 40, 90), rgb8(90, 170, 200), rgb8(10, 30, 50), rgb8(4, 10, 20),
                rgb8(180, 220, 255), 0.4f, 2.2f, 0.05f, 0.3f, 2, rgb8(150, 210, 240), 354};
  tree_add(tree, "data/intro/lady/chrome.vio", vio_from_pixels(256, 256, envmap_render(chrome, 128)));
  tree_add(tree, "data/intro/lady/gold.vio", vio_from_pixels(256, 256, envmap_render(gold, 128)));
  tree_add(tree, "data/intro/lady/stone.vio", vio_from_pixels(256, 256, envmap_render(stone, 128)));
  tree_add(tree, "data/intro/lady/pool.vio", vio_from_pixels(256, 256, envmap_render(pool, 128)));
  tree_add(tree, "data/intro/lady/back.vio", vio_from_canvas(backdrop()));

  // The scene runs from time 1 at 0.14 per tick for about 154 units.
  const float end = 170;
  std::string v3d = "__v3d__\nfps 40\nambient 40 40 48\nmaxlight 255 255 255\nzclip 0 1000\n";
  auto still = [&](const char* file, float x, float y, float z) {
    std::vector<SceneKey> keys = {{0, {x, y, z, 0, 0, 0}}, {end, {x, y, z, 0, 0, 0}}};
    v3d += std::string("object {\n  type v3o\n  file ") + file + "\n" + anim_block(6, keys) + "}\n";
  };
  still("floor.v3o", 0, 0, 0);     // 1
  still("pedestal.v3o", 0, 0, 0);  // 2
  {                                // 3: the figure turns slowly on her pedestal
    std::vector<SceneKey> keys;
    for (int i = 0; i <= 17; i++) {
      float t = end * i / 17;
      keys.push_back({t, {0, 0, 0, 0, -2048.0f * t / end, 0}});
    }
    v3d += "object {\n  type v3o\n  file lady.v3o\n" + anim_block(6, keys) + "}\n";
  }
  {  // 4: the raised ring spins by its angle increments (its track keys only the position)
    std::vector<SceneKey> keys;
    for (int i = 0; i <= 17; i++) {
      float t = end * i / 17;
      float a = -2 * PI * (2048.0f * t / end) / 16384;
      float hx = 0.05f, hz = 0.3f;  // the hand, turned with the figure
      keys.push_back({t, {hx * pm::cos(a) + hz * pm::sin(a), -4.22f, -hx * pm::sin(a) + hz * pm::cos(a), 0, 0, 0}});
    }
    v3d += "object {\n  type v3o\n  file ring.v3o\n  angleadd 40 180 0\n" + anim_block(3, keys) + "}\n";
  }
  for (int k = 0; k < 3; k++) {  // 5..7: orbs circling the figure
    std::vector<SceneKey> keys;
    for (int i = 0; i <= 68; i++) {
      float t = end * i / 68;
      float a = 2 * PI * (t / 55.0f + k / 3.0f);
      float y = -2.3f - 0.5f * pm::sin(2 * PI * t / 40.0f + k * 2.1f);
      keys.push_back({t, {1.55f * pm::cos(a), y, 1.55f * pm::sin(a), 0, 0, 0}});
    }
    v3d += "object {\n  type v3o\n  file orb.v3o\n  angleadd 60 90 30\n" + anim_block(3, keys) + "}\n";
  }
  {  // 8: where the camera looks, moving from the gown up to the face
    std::vector<SceneKey> keys;
    for (int i = 0; i <= 8; i++) {
      float t = end * i / 8;
      float y = -1.9f - 0.7f * pm::sin(PI * t / end);
      keys.push_back({t, {0, y, 0, 0, 0, 0}});
    }
    v3d += "object {\n  type null\n" + anim_block(3, keys) + "}\n";
  }
  v3d += "light {\n  type omni\n  color 255 240 220\n  intensity 1.0\n" +
         anim_block(3, {{0, {-4, -6, -5, 0, 0, 0}}}) + "}\n";
  v3d += "light {\n  type omni\n  color 140 160 255\n  intensity 0.6\n" +
         anim_block(3, {{0, {5, -3, 4, 0, 0, 0}}}) + "}\n";
  {  // The camera circles the figure once and a quarter, dipping closer half-way.
    std::vector<SceneKey> keys;
    for (int i = 0; i <= 34; i++) {
      float t = end * i / 34;
      float a = 0.6f + 2 * PI * 1.25f * t / end;
      float r = 8.6f - 1.8f * pm::sin(PI * t / end);
      float y = -1.4f - 1.5f * pm::sin(PI * t / end * 1.5f) * 0.8f;
      keys.push_back({t, {r * pm::cos(a), y, r * pm::sin(a), 0, 0, 0}});
    }
    v3d += "camera {\n  target 8\n" + anim_block(6, keys) + "}\n";
  }
  tree_add_text(tree, "data/intro/lady/test2.v3d", v3d);
}

void content_intro(DataTree* tree) {
  tree_add(tree, "data/intro/images/velm.vio", vio_from_canvas(opening_picture()));
  tree_add(tree, "data/intro/images/ulvan2.vio", vio_from_canvas(group_picture()));
  tree_add(tree, "data/intro/images/velmora.vio", vio_from_canvas(title_strip()));
  lady_scene(tree);
}
