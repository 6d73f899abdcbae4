#include "tools/mkdata/content_intro.h"
#include "tools/mkdata/pmath.h"

#include <algorithm>
#include <array>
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

// The opening picture: a forest valley at dawn. Ridges of pines recede
// into the morning mist, pale and warm toward the low sun, dark teal in
// front, with shafts of light through the haze and the group's line on the
// darkest, nearest trees. Misty and light, it fades to white gracefully.
static Canvas opening_picture() {
  const int w = 640, h = 400;
  Canvas c = canvas_make(w, h);
  const float sun_x = 430, sun_y = 150;
  const Color mist = rgb8(236, 226, 204);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      float t = (y + 0.5f) / h;
      Color sky = gradient({{0, rgb8(120, 168, 186)}, {0.3f, rgb8(190, 206, 200)}, {0.45f, mist}, {1, mist}}, t);
      float d = pm::hypot(x - sun_x, (y - sun_y) * 1.3f);
      sky = sky + rgb8(255, 214, 150) * (0.55f * pm::exp(-d / 70.0f));
      c.at(x, y) = sky;
    }
  canvas_glow(&c, sun_x, sun_y, 9, rgb8(255, 250, 235), 1.2f);
  // Wisps of high cloud.
  for (int y = 0; y < 140; y++)
    for (int x = 0; x < w; x++) {
      float n = fbm(x / 160.0f, y / 18.0f, 4, 361);
      c.at(x, y) = mix(c.at(x, y), rgb8(246, 232, 220), smoothstep(0.2f, 0.65f, n) * 0.45f);
    }
  // Forest ridges, far to near: a rolling ridge line, then pines standing
  // on it (narrow spires), the ridge's foot lost in mist.
  struct Ridge {
    float base, amplitude, frequency;
    float tree_height, tree_width, spacing;
    Color colour;
    float haze;
    uint32_t seed;
  };
  const Ridge ridges[] = {
      {200, 30, 2.0f, 10, 3.0f, 4.0f, rgb8(120, 150, 150), 0.7f, 371},
      {236, 34, 2.6f, 14, 4.0f, 5.0f, rgb8(80, 120, 118), 0.55f, 373},
      {276, 30, 3.2f, 20, 5.5f, 7.0f, rgb8(46, 86, 84), 0.38f, 375},
      {322, 26, 2.4f, 30, 8.0f, 10.0f, rgb8(22, 54, 54), 0.2f, 377},
      {372, 18, 1.6f, 48, 12.0f, 15.0f, rgb8(8, 26, 28), 0.0f, 379},
  };
  for (const Ridge& r : ridges) {
    std::vector<float> top(static_cast<size_t>(w));
    for (int x = 0; x < w; x++)
      top[x] = r.base - r.amplitude * (0.5f + 0.5f * fbm(x / (w / r.frequency), 0.5f, 3, r.seed));
    // Pines: a spire of the layer's height a little above the ridge.
    std::vector<float> crown = top;
    Rng rng{r.seed + 1};
    for (float tx = -r.spacing; tx < w + r.spacing; tx += r.spacing * rng.range(0.6f, 1.3f)) {
      float th = r.tree_height * rng.range(0.6f, 1.2f), tw = r.tree_width * rng.range(0.8f, 1.2f);
      int xc = std::clamp(static_cast<int>(tx), 0, w - 1);
      float foot = top[xc] + th * 0.25f;
      for (int x = static_cast<int>(tx - tw); x <= static_cast<int>(tx + tw); x++) {
        if (x < 0 || x >= w) continue;
        float u = std::fabs(x + 0.5f - tx) / tw;
        // Tiers of branches make the spire's edge jagged.
        float tier = 0.12f * std::fabs(pm::sin((1 - u) * 9.0f + tx));
        crown[x] = std::min(crown[x], foot - th * (1 - u) * (1 - tier));
      }
    }
    for (int x = 0; x < w; x++) {
      int y0 = static_cast<int>(std::floor(crown[x]));
      for (int y = std::max(0, y0); y < h; y++) {
        float cover = y == y0 ? 1 - (crown[x] - y0) : 1.0f;
        // Light from the sun side on the crowns, mist rising at the foot
        // (measured from the ridge line, which is smooth, so the mist lies
        // in level banks).
        float below = (y - top[x]) / 60.0f;
        float toward_sun = 1 - clamp01(std::fabs(x - sun_x) / 380.0f);
        Color col = r.colour * (0.9f + 0.25f * toward_sun);
        float haze = clamp01(r.haze + 0.5f * toward_sun * r.haze + smoothstep(0.2f, 1.4f, below) * 0.6f);
        col = mix(col, mist, haze);
        canvas_blend(&c, x, y, col, cover);
      }
    }
  }
  // Shafts of light from the sun through the mist.
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      float a = pm::atan2(y - sun_y, x - sun_x);
      float d = pm::hypot(x - sun_x, y - sun_y);
      float rays = smoothstep(0.3f, 0.9f, 0.5f + 0.5f * gradient_noise(a * 9.0f, 0.5f, 381));
      float fall = y > sun_y ? pm::exp(-d / 260.0f) : 0.0f;
      c.at(x, y) = c.at(x, y) + rgb8(255, 230, 180) * (rays * fall * 0.14f);
    }
  TextMask line = text_render(FONT_SERIF_ITALIC, 26, "Ulvan presents", 3);
  canvas_draw_title(&c, line, (w - line.width) / 2, 352, rgb8(250, 238, 212), rgb8(226, 204, 160),
                    rgb8(0, 10, 10), 2, 3);
  return c;
}

// The group picture, revealed over a white screen: a chrome logo on a pale
// card engraved with fine wavy lines, its edges fading to white so the
// wipe's edge stays soft. The lines run into the top-left corner, which the
// swirl settles last, so the reveal keeps moving until it ends.
static Canvas group_picture() {
  const int w = 480, h = 320;
  Canvas c = canvas_make(w, h);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      float n = fbm(x / 90.0f, y / 90.0f, 4, 341);
      c.at(x, y) = mix(rgb8(214, 222, 240), rgb8(240, 226, 236), 0.5f + 0.5f * n);
    }
  // Engraving: two families of wavy lines, 7 pixels apart, crossing.
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      float a = (y + 6.0f * pm::sin(x / 19.0f) + 3.0f * pm::sin(x / 7.0f + y / 23.0f)) / 7.0f;
      float b = (x + 6.0f * pm::sin(y / 17.0f) + 3.0f * pm::sin(y / 9.0f - x / 29.0f)) / 7.0f;
      float la = 1.0f - smoothstep(0.0f, 0.22f, std::fabs(a - std::floor(a) - 0.5f));
      float lb = 1.0f - smoothstep(0.0f, 0.22f, std::fabs(b - std::floor(b) - 0.5f));
      c.at(x, y) = mix(c.at(x, y), rgb8(120, 132, 190), std::fmax(la, lb) * 0.55f);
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
      float ex = std::fmin(x - 16, 447 - x) / 14.0f, ey = std::fmin(y - 16, 287 - y) / 12.0f;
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
    s += "    key ";
    s += num(k.time);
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

// One ring of the figure's body: its height above the ground (the world's
// y axis points down, so the mesh has y = -h), its half-width across the
// shoulders' line (x) and its half-depth (z), how far it leans forward, and
// how much of the gown's folds, the bust and the hair it carries.
struct BodyRing {
  float h, rx, rz, forward;
  float folds, bust, hair;
};

// The statue: one smooth closed surface from the hem of the gown to the
// crown of the head (a deformed surface of revolution, so every vertex is
// shared and the vertex normals follow the whole sculpted shape), with two
// tapered arms, one raised to hold the ring above her head, one resting at
// her waist. She faces +z. Three materials: the marble of the body and the
// gown (0), a gold girdle (1) and her bronze hair (2).
static MeshBuild figure() {
  const BodyRing rings[] = {
      {0.70f, 0.58f, 0.56f, 0, 1.0f, 0, 0},     {0.78f, 0.64f, 0.62f, 0, 1.0f, 0, 0},
      {1.00f, 0.59f, 0.56f, 0, 0.95f, 0, 0},    {1.30f, 0.51f, 0.47f, 0, 0.8f, 0, 0},
      {1.62f, 0.44f, 0.39f, 0.01f, 0.6f, 0, 0}, {1.92f, 0.38f, 0.31f, 0.01f, 0.4f, 0, 0},
      {2.14f, 0.33f, 0.255f, 0.01f, 0.2f, 0, 0}, {2.30f, 0.265f, 0.205f, 0.01f, 0.05f, 0, 0},
      {2.40f, 0.245f, 0.195f, 0.012f, 0, 0, 0}, {2.60f, 0.28f, 0.215f, 0.03f, 0, 0.8f, 0}, {2.76f, 0.305f, 0.21f, 0.03f, 0, 1.0f, 0},
      {2.87f, 0.335f, 0.19f, 0.015f, 0, 0.3f, 0}, {2.96f, 0.36f, 0.17f, 0, 0, 0, 0},
      {3.03f, 0.33f, 0.15f, 0, 0, 0, 0},        {3.10f, 0.23f, 0.125f, 0, 0, 0, 0},
      {3.16f, 0.1f, 0.095f, 0.005f, 0, 0, 0},   {3.23f, 0.078f, 0.083f, 0.012f, 0, 0, 0},
      {3.29f, 0.085f, 0.097f, 0.03f, 0, 0, 0.2f}, {3.36f, 0.122f, 0.14f, 0.04f, 0, 0, 0.6f},
      {3.44f, 0.145f, 0.163f, 0.032f, 0, 0, 1.0f}, {3.52f, 0.153f, 0.17f, 0.02f, 0, 0, 1.0f},
      {3.60f, 0.148f, 0.163f, 0.0f, 0, 0, 1.0f},  {3.67f, 0.128f, 0.142f, -0.015f, 0, 0, 1.0f},
      {3.73f, 0.092f, 0.102f, -0.025f, 0, 0, 1.0f}, {3.77f, 0.042f, 0.05f, -0.025f, 0, 0, 1.0f},
  };
  const int count = static_cast<int>(sizeof rings / sizeof rings[0]);
  const int segments = 20;
  // A unit lathe closed by a pole at the crown, each ring then shaped in
  // place. The hem stands on the pedestal, where nobody sees under it.
  std::vector<std::array<float, 2>> profile;
  for (const BodyRing& r : rings) profile.push_back({1, -r.h});
  profile.push_back({0, -3.79f});
  MeshBuild body = mesh_lathe(profile, segments);
  auto bump = [](float a, float centre, float width) {
    float d = std::remainder(a - centre, 2 * PI) / width;
    return pm::exp(-d * d);
  };
  for (P3& v : body.vertices) {
    if (v.x == 0 && v.z == 0) continue;  // a pole
    int k = 0;
    while (k + 1 < count && std::fabs(-v.y - rings[k].h) > 1e-4f) k++;
    const BodyRing& r = rings[k];
    float a = pm::atan2(v.z, v.x);
    // Folds of the gown: five deep pleats, turned a little so they fall
    // between the legs' lines.
    float scale = 1 + 0.075f * r.folds * pm::sin(5 * a + 0.6f);
    float x = r.rx * pm::cos(a) * scale, z = r.rz * pm::sin(a) * scale + r.forward;
    // The bust: two soft swellings at the front.
    z += r.bust * 0.045f * (bump(a, PI / 2 - 0.5f, 0.42f) + bump(a, PI / 2 + 0.5f, 0.42f));
    // Hair gathered into a knot at the back of the head; the face stays bare.
    z -= r.hair * 0.075f * bump(a, -PI / 2, 0.7f) * smoothstep(3.35f, 3.6f, r.h);
    v = {x, v.y, z};
  }
  // Materials by ring: the girdle at the waist, the hair round the back and
  // over the crown of the head.
  for (size_t t = 0; t < body.triangles.size(); t++) {
    P3 c{0, 0, 0};
    for (int i : body.triangles[t]) c = {c.x + body.vertices[i].x / 3, c.y + body.vertices[i].y / 3, c.z + body.vertices[i].z / 3};
    float h = -c.y;
    int material = 0;
    if (h > 2.28f && h < 2.43f) material = 1;
    if (h > 3.58f || (h > 3.38f && c.z < 0.02f)) material = 2;
    body.materials[t] = material;
  }
  // Arms: tapered tubes through Catmull-Rom splines of shoulder, elbow,
  // wrist and hand.
  auto arm = [](const std::vector<P3>& joints, const std::vector<float>& widths) {
    std::vector<P3> path;
    std::vector<float> radius;
    const int per = 2;
    const int spans = static_cast<int>(joints.size()) - 1;
    for (int sgm = 0; sgm < spans; sgm++)
      for (int i = 0; i < per || (sgm == spans - 1 && i == per); i++) {
        float t = static_cast<float>(i) / per;
        P3 p0 = joints[std::max(0, sgm - 1)], p1 = joints[sgm], p2 = joints[sgm + 1],
           p3 = joints[std::min(spans, sgm + 2)];
        auto cr = [t](float a, float b, float c, float d) {
          return 0.5f * (2 * b + (c - a) * t + (2 * a - 5 * b + 4 * c - d) * t * t + (3 * b - a - 3 * c + d) * t * t * t);
        };
        path.push_back({cr(p0.x, p1.x, p2.x, p3.x), cr(p0.y, p1.y, p2.y, p3.y), cr(p0.z, p1.z, p2.z, p3.z)});
        radius.push_back(widths[sgm] + (widths[sgm + 1] - widths[sgm]) * t);
      }
    return mesh_tube(path, radius, 6);
  };
  MeshBuild raised = arm({{0.27f, -2.98f, 0.0f}, {0.45f, -3.32f, 0.05f}, {0.33f, -3.80f, 0.08f}, {0.27f, -3.96f, 0.08f}},
                         {0.085f, 0.062f, 0.045f, 0.03f});
  MeshBuild resting = arm({{-0.27f, -2.98f, 0.0f}, {-0.41f, -2.58f, -0.02f}, {-0.24f, -2.32f, 0.19f}, {-0.08f, -2.30f, 0.24f}},
                          {0.085f, 0.062f, 0.045f, 0.035f});
  MeshBuild lady;
  mesh_append(&lady, body);
  mesh_append(&lady, raised, 0);
  mesh_append(&lady, resting, 0);
  return lady;
}

// The raised hand, in the figure's own space; the ring rests on it.
static constexpr float HAND_X = 0.27f, HAND_Y = -3.96f, HAND_Z = 0.08f;

// The statue of marble on a pedestal, holding up a spinning gold ring, with
// three gold stars circling her, on a rippled pool floor. The world's y axis
// points down (the player's camera keeps roll 0), so heights are negative y.
static void lady_scene(DataTree* tree) {
  // The meshes are lean: the scene draws in 320 x 200 under a frame budget
  // of well under a millisecond. The statue's materials are lit-sphere maps,
  // so her shared vertex normals shade her smoothly; the gold and the pool
  // are mirror maps.
  // Floor: a pool disc with two ripples (four rings a wave, so the vertex
  // normals tilt with them), closed underneath; the pedestal hides its
  // middle, so the first ring is wide.
  std::vector<std::array<float, 2>> floor_profile = {{0, 0}};
  for (int k = 0; k <= 6; k++) {
    float r = 1.2f + k * (6.5f - 1.2f) / 6;
    floor_profile.push_back({r, -0.08f * pm::sin(2 * PI * k / 3) * smoothstep(0.9f, 2.0f, r)});
  }
  floor_profile.push_back({6.5f, 0.25f});
  floor_profile.push_back({0, 0.25f});
  MeshBuild floor = mesh_lathe(floor_profile, 16);
  add_mesh(tree, "floor.v3o", floor, {env_material("pool", 0)}, {"pool.vio"});

  MeshBuild pedestal = mesh_lathe({{0, 0.0f}, {1.0f, 0.0f}, {1.06f, -0.1f}, {0.86f, -0.24f}, {0.84f, -0.46f},
                                   {1.0f, -0.64f}, {0.9f, -0.7f}, {0, -0.7f}},
                                  14);
  add_mesh(tree, "pedestal.v3o", pedestal, {env_material("stone", 0)}, {"stone.vio"});

  add_mesh(tree, "lady.v3o", figure(), {env_material("marble", 0), env_material("gold", 1), env_material("hair", 2)},
           {"marble.vio", "gold.vio", "hair.vio"});

  MeshBuild ring = mesh_torus(0.3f, 0.04f, 16, 4);
  add_mesh(tree, "ring.v3o", ring, {env_material("gold", 0)}, {"gold.vio"});
  // The orbs: twelve-pointed gold stars, an icosahedron's corners drawn out.
  MeshBuild orb = mesh_icosphere(0.15f, 1);
  for (size_t i = 0; i < 12; i++) {
    P3& v = orb.vertices[i];
    v = {v.x * 1.55f, v.y * 1.55f, v.z * 1.55f};
  }
  add_mesh(tree, "orb.v3o", orb, {env_material("gold", 0)}, {"gold.vio"});

  // Warm key light from the upper left, a cool fill from the lower right and
  // a pale rim, as on a statue lit in a gallery at night.
  MatcapStyle marble{rgb8(232, 226, 214), rgb8(26, 26, 40),   rgb8(236, 214, 184), -0.6f, -0.6f, -0.45f,
                     rgb8(60, 76, 130),   0.75f, 0.35f, -0.2f, 0.15f, rgb8(110, 120, 190), 3.5f,
                     rgb8(120, 110, 96),  28.0f};
  MatcapStyle hair = marble;
  hair.base = rgb8(150, 96, 50);
  hair.specular = rgb8(150, 110, 60);
  hair.shininess = 12.0f;
  MatcapStyle stone = marble;
  stone.base = rgb8(150, 150, 168);
  stone.specular = rgb8(40, 40, 40);
  EnvStyle gold{rgb8(120, 70, 10), rgb8(255, 232, 160), rgb8(110, 60, 14), rgb8(30, 14, 2),
                rgb8(255, 230, 170), 0.6f, -0.8f, 0.06f, 0.0f, 2, rgb8(255, 246, 210), 352};
  EnvStyle pool{rgb8(10, 40, 90), rgb8(90, 170, 200), rgb8(10, 30, 50), rgb8(4, 10, 20),
                rgb8(180, 220, 255), 0.4f, 2.2f, 0.05f, 0.3f, 2, rgb8(150, 210, 240), 354};
  tree_add(tree, "data/intro/lady/marble.vio", vio_from_pixels(256, 256, matcap_render(marble)));
  tree_add(tree, "data/intro/lady/hair.vio", vio_from_pixels(256, 256, matcap_render(hair)));
  tree_add(tree, "data/intro/lady/stone.vio", vio_from_pixels(256, 256, matcap_render(stone)));
  tree_add(tree, "data/intro/lady/gold.vio", vio_from_pixels(256, 256, envmap_render(gold, 128)));
  tree_add(tree, "data/intro/lady/pool.vio", vio_from_pixels(256, 256, envmap_render(pool, 128)));
  tree_add(tree, "data/intro/lady/back.vio", vio_from_canvas(backdrop()));

  // The scene runs from time 1 at 0.14 per tick; its keys go on well past
  // the length of its section, so a longer section still moves.
  const float end = 420;
  std::string v3d = "__v3d__\nfps 40\nambient 40 40 48\nmaxlight 255 255 255\nzclip 0 1000\n";
  auto still = [&](const char* file, float x, float y, float z) {
    std::vector<SceneKey> keys = {{0, {x, y, z, 0, 0, 0}}, {end, {x, y, z, 0, 0, 0}}};
    v3d += std::string("object {\n  type v3o\n  file ") + file + "\n" + anim_block(6, keys) + "}\n";
  };
  // She turns slowly on her pedestal: a turn in 8 units of 16384 per scene unit.
  auto turn = [](float t) { return -2048.0f * t / 170.0f; };
  const int steps = 84;
  still("floor.v3o", 0, 0, 0);     // 1
  still("pedestal.v3o", 0, 0, 0);  // 2
  {                                // 3: the figure
    std::vector<SceneKey> keys;
    for (int i = 0; i <= steps; i++) {
      float t = end * i / steps;
      keys.push_back({t, {0, 0, 0, 0, turn(t), 0}});
    }
    v3d += "object {\n  type v3o\n  file lady.v3o\n" + anim_block(6, keys) + "}\n";
  }
  {  // 4: the raised ring spins by its angle increments (its track keys only the position)
    std::vector<SceneKey> keys;
    for (int i = 0; i <= steps; i++) {
      float t = end * i / steps;
      float a = 2 * PI * turn(t) / 16384;  // the figure's turn, the hand with it
      keys.push_back({t, {HAND_X * pm::cos(a) + HAND_Z * pm::sin(a), HAND_Y - 0.27f,
                          -HAND_X * pm::sin(a) + HAND_Z * pm::cos(a), 0, 0, 0}});
    }
    v3d += "object {\n  type v3o\n  file ring.v3o\n  angleadd 40 180 0\n" + anim_block(3, keys) + "}\n";
  }
  for (int k = 0; k < 3; k++) {  // 5..7: orbs circling the figure
    std::vector<SceneKey> keys;
    for (int i = 0; i <= 2 * steps; i++) {
      float t = end * i / (2 * steps);
      float a = 2 * PI * (t / 55.0f + k / 3.0f);
      float y = -2.3f - 0.5f * pm::sin(2 * PI * t / 40.0f + k * 2.1f);
      keys.push_back({t, {1.55f * pm::cos(a), y, 1.55f * pm::sin(a), 0, 0, 0}});
    }
    v3d += "object {\n  type v3o\n  file orb.v3o\n  angleadd 60 90 30\n" + anim_block(3, keys) + "}\n";
  }
  // The camera circles the statue and comes closer to look at her face, and
  // back; it always looks level, at its own height, so the tiled backdrop
  // (scrolled by the look's vertical part) keeps still and its stars stay
  // points under the view's four-phase refresh.
  auto approach = [](float t) { return 0.5f - 0.5f * pm::cos(2 * PI * t / 210.0f); };
  auto look_height = [&](float t) { return -2.0f - 0.8f * approach(t); };
  {  // 8: where the camera looks
    std::vector<SceneKey> keys;
    for (int i = 0; i <= steps; i++) {
      float t = end * i / steps;
      keys.push_back({t, {0, look_height(t), 0, 0, 0, 0}});
    }
    v3d += "object {\n  type null\n" + anim_block(3, keys) + "}\n";
  }
  v3d += "light {\n  type omni\n  color 255 240 220\n  intensity 1.0\n" +
         anim_block(3, {{0, {-4, -6, -5, 0, 0, 0}}}) + "}\n";
  v3d += "light {\n  type omni\n  color 140 160 255\n  intensity 0.6\n" +
         anim_block(3, {{0, {5, -3, 4, 0, 0, 0}}}) + "}\n";
  {
    std::vector<SceneKey> keys;
    for (int i = 0; i <= steps; i++) {
      float t = end * i / steps;
      float a = 0.6f + 2 * PI * t / 150.0f;
      float r = 8.8f - 3.3f * approach(t);
      keys.push_back({t, {r * pm::cos(a), look_height(t), r * pm::sin(a), 0, 0, 0}});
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
