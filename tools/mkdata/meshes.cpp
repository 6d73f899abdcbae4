/*
 * Builds shapes as lists of shared vertices with triangles that index them, then flattens a
 * finished mesh into the engine's format. Most shapes are rings of vertices placed by angle and
 * joined to the neighbouring ring, while the icosphere splits the faces of a solid instead. The
 * triangle and material lists run in parallel, and the generators fill in material 0. Parts can
 * then be scaled, moved and merged by mesh_append, which may assign a material number, before
 * to_v3o picks the final corner order. No state is kept between calls.
 */
#include "tools/mkdata/meshes.h"
#include "tools/mkdata/pmath.h"

#include <algorithm>
#include <cmath>
#include <utility>

static constexpr float PI = 3.14159265358979f;

static P3 sub(P3 a, P3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
static P3 add(P3 a, P3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
static P3 mul(P3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
static P3 cross(P3 a, P3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
static float dot(P3 a, P3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// A zero vector comes back as zero instead of being divided by its length.
static P3 norm(P3 a) {
  float l = std::sqrt(dot(a, a));
  return l > 0 ? mul(a, 1 / l) : P3{0, 0, 0};
}

// A material of 0 or more overrides that of every appended triangle; a negative one keeps the
// numbers from other.
void mesh_append(MeshBuild* mesh, const MeshBuild& other, int material) {
  // Taken before the insert, because the appended triangles count from their own vertex 0. With 10
  // vertices already present, {0, 1, 2} becomes {10, 11, 12}.
  int base = static_cast<int>(mesh->vertices.size());
  mesh->vertices.insert(mesh->vertices.end(), other.vertices.begin(), other.vertices.end());
  for (size_t i = 0; i < other.triangles.size(); i++) {
    auto t = other.triangles[i];
    mesh->triangles.push_back({t[0] + base, t[1] + base, t[2] + base});
    mesh->materials.push_back(material >= 0 ? material : other.materials[i]);
  }
}

void mesh_move(MeshBuild* mesh, float dx, float dy, float dz) {
  for (P3& v : mesh->vertices) v = add(v, {dx, dy, dz});
}

// Scales about the origin, so the order relative to mesh_move matters. Triangles are not rewound:
// an odd number of negative factors would turn the surface inside out.
void mesh_scale_by(MeshBuild* mesh, float sx, float sy, float sz) {
  for (P3& v : mesh->vertices) v = {v.x * sx, v.y * sy, v.z * sz};
}

// Measures from the origin, not from the mesh's centre, so moving the mesh changes the result. An
// empty mesh gives 0.
float mesh_build_radius(const MeshBuild& mesh) {
  float r = 0;
  for (const P3& v : mesh.vertices) r = std::fmax(r, std::sqrt(dot(v, v)));
  return r;
}

// Splits along the a-c diagonal and adds one material entry for each triangle, keeping both lists
// the same length.
static void quad(MeshBuild* m, int a, int b, int c, int d) {
  // a-b-c-d counter-clockwise seen from outside
  m->triangles.push_back({a, b, c});
  m->triangles.push_back({a, c, d});
  m->materials.push_back(0);
  m->materials.push_back(0);
}

// A closed mesh encloses a positive volume when its faces are counter-clockwise
// seen from outside; flip them all otherwise.
static void orient_outward(MeshBuild* m) {
  double volume = 0;
  for (auto t : m->triangles) {
    P3 a = m->vertices[t[0]], b = m->vertices[t[1]], c = m->vertices[t[2]];
    // Each term is six times the signed volume of the tetrahedron from the origin to the face.
    // Only the sign of the sum is used, and all faces flip together, so they must already agree
    // with each other.
    volume += dot(a, cross(b, c));
  }
  if (volume < 0)
    for (auto& t : m->triangles) std::swap(t[1], t[2]);
}

// A closed grid: rows x cols vertices wrapping in both directions; position(i, j).
template <typename F>
static MeshBuild closed_grid(int rows, int cols, F position) {
  MeshBuild m;
  for (int i = 0; i < rows; i++)
    for (int j = 0; j < cols; j++) m.vertices.push_back(position(i, j));
  for (int i = 0; i < rows; i++)
    for (int j = 0; j < cols; j++) {
      // The modulo joins the last row and column to the first without duplicate seam vertices. In
      // a 3 x 4 grid, i = 2, j = 3 gives the quad 11, 3, 0, 8.
      int i1 = (i + 1) % rows, j1 = (j + 1) % cols;
      quad(&m, i * cols + j, i1 * cols + j, i1 * cols + j1, i * cols + j1);
    }
  return m;
}

MeshBuild mesh_torus(float R, float r, int major, int minor) {
  MeshBuild m = closed_grid(major, minor, [&](int i, int j) {
    float u = 2 * PI * i / major, v = 2 * PI * j / minor;
    float rr = R + r * pm::cos(v);
    return P3{rr * pm::cos(u), r * pm::sin(v), -rr * pm::sin(u)};
  });
  orient_outward(&m);
  return m;
}

// A tube along a closed curve, frames carried along by parallel transport and
// twisted back at the end so the seam closes without a kink.
template <typename F>
static MeshBuild closed_tube(int segments, int sides, F curve, float tube_r) {
  std::vector<P3> c(segments), t(segments), n(segments), b(segments);
  for (int i = 0; i < segments; i++) c[i] = curve(static_cast<float>(i) / segments);
  // The tangent runs from the previous point to the next one, wrapping at the ends; adding
  // segments - 1 keeps the index from going negative.
  for (int i = 0; i < segments; i++) t[i] = norm(sub(c[(i + 1) % segments], c[(i + segments - 1) % segments]));
  // The seed must not be parallel to the tangent, or the cross product below would vanish, so a
  // steep first tangent uses x instead of y.
  P3 seed = std::fabs(t[0].y) < 0.9f ? P3{0, 1, 0} : P3{1, 0, 0};
  n[0] = norm(cross(cross(t[0], seed), t[0]));
  // Removes from the previous normal its part along the new tangent, so the frame turns no more
  // than the curve forces it to.
  for (int i = 1; i < segments; i++) n[i] = norm(sub(n[i - 1], mul(t[i], dot(n[i - 1], t[i]))));
  // Twist that the transport accumulated over the loop.
  P3 last = norm(sub(n[segments - 1], mul(t[0], dot(n[segments - 1], t[0]))));
  // Signed angle about t[0] from the normal carried once round the loop to the one it started
  // with.
  float twist = pm::atan2(dot(cross(last, n[0]), t[0]), dot(last, n[0]));
  for (int i = 0; i < segments; i++) {
    // Spreads the correction evenly: with a twist of 0.8 over 100 segments, ring 25 turns by 0.2.
    // Ring 0 stays put, and the last ring is one step short of the full twist, which the seam
    // quads cover.
    float a = twist * i / segments;
    P3 bi = cross(t[i], n[i]);
    n[i] = add(mul(n[i], pm::cos(a)), mul(bi, pm::sin(a)));
    // Recomputed because n[i] has just been rotated; bi belongs to the old normal.
    b[i] = cross(t[i], n[i]);
  }
  return closed_grid(segments, sides, [&](int i, int j) {
    float v = -2 * PI * j / sides;
    return add(c[i], add(mul(n[i], tube_r * pm::cos(v)), mul(b[i], tube_r * pm::sin(v))));
  });
}

MeshBuild mesh_torus_knot(int p, int q, float R, float swell, float r, int segments, int sides) {
  MeshBuild m = closed_tube(segments, sides, [&](float s) {
    float phi = 2 * PI * s;
    float rr = R + swell * pm::cos(q * phi);
    return P3{rr * pm::cos(p * phi), swell * pm::sin(q * phi), rr * pm::sin(p * phi)};
  }, r);
  orient_outward(&m);
  return m;
}

MeshBuild mesh_lathe(const std::vector<std::array<float, 2>>& profile, int segments) {
  MeshBuild m;
  // Index of the first vertex for each profile point. It cannot be computed as i * segments, since
  // a pole adds one vertex and a ring adds segments.
  std::vector<int> first(profile.size());
  for (size_t i = 0; i < profile.size(); i++) {
    first[i] = static_cast<int>(m.vertices.size());
    float rad = profile[i][0], y = profile[i][1];
    if (rad <= 0) {
      m.vertices.push_back({0, y, 0});
      continue;
    }
    for (int j = 0; j < segments; j++) {
      float a = 2 * PI * j / segments;
      m.vertices.push_back({rad * pm::cos(a), y, rad * pm::sin(a)});
    }
  }
  for (size_t i = 0; i + 1 < profile.size(); i++) {
    bool pole0 = profile[i][0] <= 0, pole1 = profile[i + 1][0] <= 0;
    // Rising y with the angle turning from +x to +z: (a, next ring, ...) faces outward.
    bool up = profile[i + 1][1] > profile[i][1];
    for (int j = 0; j < segments; j++) {
      int j1 = (j + 1) % segments;
      int a = pole0 ? first[i] : first[i] + j, b = pole0 ? first[i] : first[i] + j1;
      int c = pole1 ? first[i + 1] : first[i + 1] + j1, d = pole1 ? first[i + 1] : first[i + 1] + j;
      auto tri = [&](int x, int y, int z) {
        // At a pole two corners coincide and one of the two triangles is dropped. With 8 segments
        // and a pole at vertex 0, j = 0 skips (0, 0, 2) and keeps (0, 2, 1).
        if (x == y || y == z || x == z) return;
        if (up)
          m.triangles.push_back({x, z, y});
        else
          m.triangles.push_back({x, y, z});
        m.materials.push_back(0);
      };
      tri(a, b, c);
      tri(a, c, d);
    }
  }
  orient_outward(&m);
  return m;
}

MeshBuild mesh_sphere(float r, int rings, int segments) {
  std::vector<std::array<float, 2>> profile;
  for (int i = 0; i <= rings; i++) {
    float a = PI * i / rings;
    // The end radii are set to exactly 0 because mesh_lathe recognises a pole by that; a tiny
    // rounding remainder would make a full ring there. Heights rise from -r to r.
    profile.push_back({i == 0 || i == rings ? 0.0f : r * pm::sin(a), -r * pm::cos(a)});
  }
  return mesh_lathe(profile, segments);
}

// Needs at least two points, since a single one has no direction, and a radius for each point.
MeshBuild mesh_tube(const std::vector<P3>& path, const std::vector<float>& radius, int sides) {
  MeshBuild m;
  size_t n = path.size();
  std::vector<P3> t(n), nn(n);
  for (size_t i = 0; i < n; i++)
    t[i] = norm(sub(path[i + 1 < n ? i + 1 : i], path[i > 0 ? i - 1 : i]));
  P3 seed = std::fabs(t[0].y) < 0.9f ? P3{0, 1, 0} : P3{1, 0, 0};
  nn[0] = norm(cross(cross(t[0], seed), t[0]));
  for (size_t i = 1; i < n; i++) nn[i] = norm(sub(nn[i - 1], mul(t[i], dot(nn[i - 1], t[i]))));
  int start_pole = static_cast<int>(m.vertices.size());
  // The pole sits 0.6 of the end radius beyond the path, so the tube closes with a blunt cone and
  // is longer than its path.
  m.vertices.push_back(sub(path[0], mul(t[0], radius[0] * 0.6f)));
  for (size_t i = 0; i < n; i++) {
    P3 b = cross(t[i], nn[i]);
    for (int j = 0; j < sides; j++) {
      float v = -2 * PI * j / sides;
      m.vertices.push_back(add(path[i], add(mul(nn[i], radius[i] * pm::cos(v)), mul(b, radius[i] * pm::sin(v)))));
    }
  }
  int end_pole = static_cast<int>(m.vertices.size());
  m.vertices.push_back(add(path[n - 1], mul(t[n - 1], radius[n - 1] * 0.6f)));
  // The leading 1 skips the start pole, and the modulo lets callers pass j + 1 at the seam: with 6
  // sides, ring(2, 6) is vertex 13.
  auto ring = [&](size_t i, int j) { return 1 + static_cast<int>(i) * sides + (j % sides); };
  for (size_t i = 0; i + 1 < n; i++)
    for (int j = 0; j < sides; j++) quad(&m, ring(i, j), ring(i + 1, j), ring(i + 1, j + 1), ring(i, j + 1));
  for (int j = 0; j < sides; j++) {
    m.triangles.push_back({start_pole, ring(0, j + 1), ring(0, j)});
    m.materials.push_back(0);
    m.triangles.push_back({end_pole, ring(n - 1, j), ring(n - 1, j + 1)});
    m.materials.push_back(0);
  }
  orient_outward(&m);
  return m;
}

MeshBuild mesh_icosphere(float r, int level) {
  MeshBuild m;
  const float t = (1 + std::sqrt(5.0f)) / 2;
  const float base[12][3] = {{-1, t, 0}, {1, t, 0}, {-1, -t, 0}, {1, -t, 0}, {0, -1, t}, {0, 1, t},
                             {0, -1, -t}, {0, 1, -t}, {t, 0, -1}, {t, 0, 1}, {-t, 0, -1}, {-t, 0, 1}};
  for (const auto& v : base) m.vertices.push_back(norm({v[0], v[1], v[2]}));
  m.triangles = {{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11}, {1, 5, 9}, {5, 11, 4},
                 {11, 10, 2}, {10, 7, 6}, {7, 1, 8},   {3, 9, 4},  {3, 4, 2},   {3, 2, 6}, {3, 6, 8},
                 {3, 8, 9},  {4, 9, 5},  {2, 4, 11},  {6, 2, 10}, {8, 6, 7},   {9, 8, 1}};
  for (int l = 0; l < level; l++) {
    std::vector<std::array<int, 3>> next;
    std::vector<std::pair<std::pair<int, int>, int>> midpoints;  // small meshes: a linear search will do
    auto middle = [&](int a, int b) {
      // Ordering the pair lets both triangles on an edge find the same midpoint, whichever way
      // they run along it, so the vertex stays shared.
      std::pair<int, int> key{std::min(a, b), std::max(a, b)};
      for (const auto& [k, v] : midpoints)
        if (k == key) return v;
      int index = static_cast<int>(m.vertices.size());
      // Normalising pushes the midpoint out to the unit sphere; without it the subdivided faces
      // would stay flat.
      m.vertices.push_back(norm(mul(add(m.vertices[a], m.vertices[b]), 0.5f)));
      midpoints.push_back({key, index});
      return index;
    };
    for (auto tri : m.triangles) {
      int ab = middle(tri[0], tri[1]), bc = middle(tri[1], tri[2]), ca = middle(tri[2], tri[0]);
      // Three corner triangles and a central one, all in the parent's winding. Two levels turn 20
      // faces into 320.
      next.push_back({tri[0], ab, ca});
      next.push_back({tri[1], bc, ab});
      next.push_back({tri[2], ca, bc});
      next.push_back({ab, bc, ca});
    }
    m.triangles = next;
  }
  for (P3& v : m.vertices) v = mul(v, r);
  m.materials.assign(m.triangles.size(), 0);
  orient_outward(&m);
  return m;
}

MeshBuild mesh_star_ball(float r, float amount, int lobes, int rings, int segments) {
  // Starts from radius 1 so that -v.y is the cosine of the angle from the bottom pole; r is
  // applied with the displacement. The clamp below keeps rounding from leaving the range of acos.
  MeshBuild m = mesh_sphere(1, rings, segments);
  for (P3& v : m.vertices) {
    float theta = pm::acos(std::fmax(-1.0f, std::fmin(1.0f, -v.y)));
    float phi = pm::atan2(v.z, v.x);
    float s = std::fabs(pm::sin(lobes * theta) * pm::sin(lobes * phi));
    // The bump grows with the square of s: with amount 0.5, s = 0.5 gives 1.125 r and s = 1 gives
    // 1.5 r.
    float k = r * (1 + amount * s * s);
    v = mul(v, k);
  }
  return m;
}

V3oMesh to_v3o(const MeshBuild& mesh, const std::string& name, const std::vector<V3oMaterial>& materials,
               const std::vector<std::string>& textures, MeshWinding winding) {
  V3oMesh out;
  out.name = name;
  out.textures = textures;
  out.materials = materials;
  for (const P3& v : mesh.vertices) {
    out.vertices.push_back(v.x);
    out.vertices.push_back(v.y);
    out.vertices.push_back(v.z);
  }
  for (size_t i = 0; i < mesh.triangles.size(); i++) {
    V3oFace f;
    f.flags = 4;
    // Used as it stands, so it must fit the materials list passed in, and the mesh needs one entry
    // per triangle.
    f.material = mesh.materials[i];
    auto t = mesh.triangles[i];
    f.a = t[0];
    // Swapping two corners reverses the face: {0, 1, 2} is written as 0, 2, 1 for the scene and
    // unchanged for direct drawing.
    if (winding == WINDING_SCENE) {
      f.b = t[2];
      f.c = t[1];
    } else {
      f.b = t[1];
      f.c = t[2];
    }
    out.faces.push_back(f);
  }
  return out;
}
