// Fixture data for the three-dimensional parts: procedural pictures, simple
// meshes and the texts the parts parse.
#include "tests/effects3d/fx3d_data.h"

#include <cmath>
#include <cstdio>

namespace {

// Red goes in the low byte, then green, then blue. Each channel keeps only its low 8 bits, so 256
// would become 0 instead of stopping at 255; callers have to keep their values in range.
constexpr uint32_t rgb(int r, int g, int b) {
  return uint32_t(r & 255) | (uint32_t(g & 255) << 8) | (uint32_t(b & 255) << 16);
}

// A soft environment map: a bright spot on a blue-violet ramp.
uint32_t envmap_colour(int x, int y) {
  const float dx = (x - 100) / 128.0f, dy = (y - 90) / 128.0f;
  const float spot = std::exp(-(dx * dx + dy * dy) * 6.0f);
  const int r = int(40 + 60 * (y / 255.0f) + 155 * spot);
  const int g = int(60 + 80 * (x / 255.0f) + 155 * spot);
  const int b = int(140 + 60 * std::sin(x * 0.05f) + 55 * spot);
  // The clamps matter because rgb wraps. At the spot's centre, (100, 90), the channels come to
  // 216, 246 and 137.
  return rgb(r > 255 ? 255 : r, g > 255 ? 255 : g, b > 255 ? 255 : b);
}

uint32_t stone_colour(int x, int y) {
  const int v = ((x / 32 + y / 32) & 1) ? 200 : 110;
  return rgb(v, v - 20 + (x & 15), v - 40 + (y & 15));
}

uint32_t water_background(int x, int y) {
  // Pebbles: rings and stripes so the ripples' shifts are easy to see.
  const float d = std::sqrt(float((x - 160) * (x - 160) + (y - 84) * (y - 84)));
  // The division binds before the mask, so this tells whether the number of the 12 pixel wide ring
  // is odd. At distance 30, 30 / 12 = 2 gives 0.
  const int ring = int(d) / 12 & 1;
  // The subtraction belongs only to the last branch: blue is a flat 60 in odd rings and runs from
  // 170 down to 107 in the others.
  return rgb(ring ? 200 : 90, 120 + (x & 63), ring ? 60 : 170 - (y & 63));
}

uint32_t kivra_background(int x, int y) {
  const int stripe = ((x + 2 * y) / 24) & 1;
  return rgb(stripe ? 30 : 60, 40 + y, stripe ? 120 : 90 + x / 4);
}

uint32_t horizon_colour(int x, int y) {
  // Sky gradient over a row of hills.
  const float hill = 70 + 8 * std::sin(x * 0.05f) + 5 * std::sin(x * 0.13f + 1);
  if (y > hill) return rgb(60, 90 + (x & 31), 40);
  return rgb(120 + y, 140 + y, 230);
}

uint32_t lila_colour(int x, int y) {
  const int a = int(128 + 100 * std::sin(x * 0.1f) * std::cos(y * 0.07f));
  return rgb(150 + a / 3, 60 + a / 4, 170 + a / 4);
}

uint32_t border_colour(int x, int y) { return rgb(40 + y, 30 + (x / 5 & 63), 90 + y); }

uint32_t title_colour(int x, int y) {
  const bool letter = ((x / 40) & 1) && y > 20 && y < 60;
  return letter ? rgb(240, 200, 60) : rgb(20, 10, 40 + y);
}

// Multiplying before dividing keeps the integer ramp: column 320 gives 81600 / 640 = 127, where x
// / 640 first would be 0 in every column.
uint32_t opening_colour(int x, int y) { return rgb(x * 255 / 640, y * 255 / 400, 128); }

uint32_t group_colour(int x, int y) {
  const int cx = x - 240, cy = y - 160;
  const bool disc = cx * cx + cy * cy < 120 * 120;
  return disc ? rgb(220, 60 + (y & 63), 60) : rgb(30 + (x & 31), 30, 80 + (y & 63));
}

// A blocky text-like mask: index 0 for ink, 1 (transparent) around it.
VioImage credit_mask(int width, int height, int seed) {
  std::vector<uint8_t> indices(size_t(width) * height, 1);
  for (int y = 8; y < height - 8; ++y)
    for (int x = 8; x < width - 8; ++x) {
      // Cells are 10 by 10 pixels and two of the five remainders are ink. With seed 0, pixel (10,
      // 10) gives 7 + 3 = 10, remainder 0, ink; (20, 10) gives 17, remainder 2, transparent. The
      // seed shifts the pattern.
      const int cell = (x / 10 * 7 + y / 10 * 3 + seed) % 5;
      if (cell < 2) indices[size_t(y) * width + x] = 0;
    }
  return index_picture(width, height, indices);
}

V3oMesh with_env_material(V3oMesh mesh) {
  V3oMaterial material;
  material.name = "chrome";
  material.flags = 0x80;
  material.texture = 0;
  // The parts bring their own environment maps; the mesh still names one so
  // that its material's texture index points into its table.
  mesh.textures = {"envmap.vio"};
  mesh.materials = {material};
  return mesh;
}

}  // namespace

void write_mesh(const std::string& path, const V3oMesh& mesh) { write_bytes(path, v3o_encode(mesh)); }

// Each pixel holds its own index, row * width + column, so a copied value tells which pixel it
// came from: in a 320 wide picture, 645 is column 5 of row 2.
VioImage counting_picture(int width, int height) {
  VioImage image;
  image.width = width;
  image.height = height;
  image.flags = 0x04;
  image.rgba.resize(size_t(width) * height);
  for (size_t i = 0; i < image.rgba.size(); ++i) image.rgba[i] = uint32_t(i);
  return image;
}

// Makes rings * sides vertices and twice as many faces: 12 by 6 gives 72 and 144. Ring i, side j
// is vertex i * sides + j, and the face loop relies on that order.
V3oMesh torus_mesh(int rings, int sides, float major, float minor) {
  V3oMesh mesh;
  mesh.name = "torus";
  for (int i = 0; i < rings; ++i)
    for (int j = 0; j < sides; ++j) {
      const double u = 2 * M_PI * i / rings, v = 2 * M_PI * j / sides;
      const double r = major + minor * std::cos(v);
      mesh.vertices.push_back(float(r * std::cos(u)));
      mesh.vertices.push_back(float(r * std::sin(u)));
      mesh.vertices.push_back(float(minor * std::sin(v)));
    }
  for (int i = 0; i < rings; ++i)
    for (int j = 0; j < sides; ++j) {
      // The modulo joins the last ring to the first, and below the last side to the first, so the
      // seams need no duplicate vertices.
      const int a = i * sides + j, b = ((i + 1) % rings) * sides + j;
      const int c = ((i + 1) % rings) * sides + (j + 1) % sides, d = i * sides + (j + 1) % sides;
      V3oFace f1;
      // Both triangles of the quad run anticlockwise seen from outside, so their normals point
      // outward by the right-hand rule; swapping two corners would turn them inward.
      f1.a = a, f1.b = b, f1.c = c;
      V3oFace f2;
      f2.a = a, f2.b = c, f2.c = d;
      mesh.faces.push_back(f1);
      mesh.faces.push_back(f2);
    }
  return with_env_material(mesh);
}

V3oMesh sphere_mesh(int stacks, int slices, float radius) {
  V3oMesh mesh;
  mesh.name = "sphere";
  // One row more than there are stacks, because the faces use row i + 1 and the poles don't wrap
  // round as the torus rings do. All vertices of a pole row lie at one point, so one triangle per
  // slice there has no area.
  for (int i = 0; i <= stacks; ++i)
    for (int j = 0; j < slices; ++j) {
      const double t = M_PI * i / stacks, p = 2 * M_PI * j / slices;
      mesh.vertices.push_back(float(radius * std::sin(t) * std::cos(p)));
      mesh.vertices.push_back(float(radius * std::cos(t)));
      mesh.vertices.push_back(float(radius * std::sin(t) * std::sin(p)));
    }
  for (int i = 0; i < stacks; ++i)
    for (int j = 0; j < slices; ++j) {
      const int a = i * slices + j, b = (i + 1) * slices + j;
      const int c = (i + 1) * slices + (j + 1) % slices, d = i * slices + (j + 1) % slices;
      V3oFace f1;
      // The order differs from the torus because the stacks run down from the positive y pole;
      // here a, c, b is what points the normal outward.
      f1.a = a, f1.b = c, f1.c = b;
      V3oFace f2;
      f2.a = a, f2.b = d, f2.c = c;
      mesh.faces.push_back(f1);
      mesh.faces.push_back(f2);
    }
  return with_env_material(mesh);
}

void write_credits_data() {
  const char* names[6] = {"team", "coding", "graphics", "music", "velmora", "ulvan"};
  const int widths[6] = {230, 307, 241, 176, 361, 231};
  // The index picks both name and width and is also the mask's seed, so the two arrays have to
  // stay in step.
  for (int i = 0; i < 6; ++i)
    write_picture(std::string("data/credits/images/") + names[i] + ".vio", credit_mask(widths[i], 72, i));
  write_picture("data/credits/ulvan_bo.vio", rgba_picture(640, 80, border_colour));
  write_picture("data/credits/images/lila.vio", rgba_picture(256, 256, lila_colour));
}

void write_water_data(MeshDetail detail) {
  // The show's torus has 2304 faces: 48 rings of 24 sides.
  const V3oMesh torus = detail == MeshDetail::full ? torus_mesh(48, 24, 40, 16) : torus_mesh(12, 6, 40, 16);
  write_mesh("data/water/objects/torus.v3o", torus);
  write_picture("data/water/images/envmap.vio", rgba_picture(256, 256, envmap_colour));
  write_picture("data/water/images/bgpic.vio", rgba_picture(320, 168, water_background));
}

void write_env_objects_data(MeshDetail detail) {
  // The show's objects have 5040 and 1368 faces.
  if (detail == MeshDetail::full) {
    write_mesh("data/kivra/objects/obj2.v3o", torus_mesh(84, 30, 160, 70));
    write_mesh("data/kivra/objects/obj0.v3o", sphere_mesh(19, 36, 300));
  } else {
    // These have 12 * 6 * 2 = 144 and 6 * 8 * 2 = 96 faces but keep the radii of the full objects,
    // so they take up about the same space in the view.
    write_mesh("data/kivra/objects/obj2.v3o", torus_mesh(12, 6, 160, 70));
    write_mesh("data/kivra/objects/obj0.v3o", sphere_mesh(6, 8, 300));
  }
  write_picture("data/kivra/images/envmap.vio", rgba_picture(256, 256, envmap_colour));
  write_picture("data/kivra/images/bgpic.vio", rgba_picture(320, 120, kivra_background));
}

std::string worm_key_text(int keys) {
  std::string text = std::to_string(keys) + "\n";
  char number[64];
  for (int i = 0; i < keys; ++i) {
    for (int t = 0; t < 9; ++t) {
      const double phase = 0.9 * i + 0.7 * t;
      // A key is nine points with z from -10 to 10 in steps of 2.5; key 0 starts with 0.000 1.000
      // -10.000. The 0.9 * i term shifts the wave from one key to the next.
      snprintf(number, sizeof number, "%.3f %.3f %.3f  ", 5.0 * std::sin(phase), 2.0 * std::cos(1.3 * phase) - 1.0,
               -10.0 + 2.5 * t);
      text += number;
    }
    text += "\n";
  }
  return text;
}

void write_worm_data() {
  write_picture("data/mask/bghora.vio", rgba_picture(320, 90, horizon_colour));
  write_text("data/mask/keylist.dat", worm_key_text(16));
}

void write_intro_data(MeshDetail detail) {
  write_picture("data/intro/images/velmora.vio", rgba_picture(640, 80, title_colour));
  write_picture("data/intro/images/velm.vio", rgba_picture(640, 400, opening_colour));
  write_picture("data/intro/images/ulvan2.vio", rgba_picture(480, 320, group_colour));
  write_picture("data/intro/lady/back.vio", rgba_picture(256, 256, stone_colour));
  write_picture("data/intro/lady/chrome.vio", rgba_picture(256, 256, envmap_colour));
  const bool full = detail == MeshDetail::full;
  V3oMesh orb = full ? sphere_mesh(34, 70, 1.0f) : sphere_mesh(6, 8, 1.0f);
  V3oMesh ring = full ? torus_mesh(60, 36, 1.8f, 0.25f) : torus_mesh(12, 6, 1.8f, 0.25f);
  for (V3oMesh* mesh : {&orb, &ring}) {
    // Both meshes come from with_env_material naming envmap.vio, while the picture written beside
    // them here is chrome.vio. That function also gives them the one material changed below.
    mesh->textures = {"chrome.vio"};
    mesh->materials[0].texture = 0;
  }
  write_mesh("data/intro/lady/orb.v3o", orb);
  write_mesh("data/intro/lady/ring.v3o", ring);
  // The script has to agree with the files written above and with itself: orb.v3o and ring.v3o are
  // the mesh names, keynum is the number of key lines that follow, and a key has infoch + 4
  // numbers, 10 for 6 and 7 for 3.
  write_text("data/intro/lady/test2.v3d",
             "__v3d__\n"
             "fps 40\n"
             "object {\n  type v3o\n  file orb.v3o\n  anim {\n    infoch 6\n    keynum 2\n"
             "    key 0 0 0 0 0 0 0 0 0 0\n    key 100 0 0 0 0 8192 0 0 0 0\n  }\n}\n"
             "object {\n  type v3o\n  file ring.v3o\n  angleadd 40 90 0\n  anim {\n    infoch 3\n    keynum 1\n"
             "    key 0 0 0 0 0 0 0\n  }\n}\n"
             "object {\n  type null\n  anim {\n    infoch 3\n    keynum 1\n    key 0 0 0 0 0 0 0\n  }\n}\n"
             "camera {\n  target 3\n  anim {\n    infoch 6\n    keynum 2\n"
             "    key 0 -2 1.5 -4 0 0 0 0 0 0\n    key 100 2 -1.5 -4 0 0 0 0 0 0\n  }\n}\n");
}

void write_all_data() {
  write_credits_data();
  write_water_data(MeshDetail::full);
  write_env_objects_data(MeshDetail::full);
  write_worm_data();
  write_intro_data(MeshDetail::full);
}
