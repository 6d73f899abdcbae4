// Procedural meshes for the show's 3D parts: tori, a torus knot, surfaces of
// revolution, swept tubes and rippled discs, all with shared vertices so the
// engine's vertex normals come out smooth, and their conversion to ".v3o".
// Triangles are kept counter-clockwise seen from outside ((b-a)x(c-a)
// outward); to_v3o orders them for the part that draws them.
#pragma once
#include <array>
#include <string>
#include <vector>

#include "tools/writers/v3o_writer.h"

struct P3 {
  float x, y, z;
};

struct MeshBuild {
  std::vector<P3> vertices;
  std::vector<std::array<int, 3>> triangles;
  std::vector<int> materials;  // per triangle
};

// Which way the drawing code wants a face wound:
// WINDING_SCENE  - the scene player and the engine's normals: (c-a)x(b-a) outward.
// WINDING_DIRECT - parts that test (b-a)x(c-a) themselves (the exploding
//                  objects); the engine's normals then point inward, which the
//                  environment maps of those parts are drawn for.
enum MeshWinding { WINDING_SCENE, WINDING_DIRECT };

void mesh_append(MeshBuild* mesh, const MeshBuild& other, int material = -1);
void mesh_move(MeshBuild* mesh, float dx, float dy, float dz);
void mesh_scale_by(MeshBuild* mesh, float sx, float sy, float sz);
float mesh_build_radius(const MeshBuild& mesh);

// Torus around the y axis: ring radius R, tube radius r.
MeshBuild mesh_torus(float R, float r, int major, int minor);
// Tube of radius r around a (p, q) torus knot of radius R with swell `swell`.
MeshBuild mesh_torus_knot(int p, int q, float R, float swell, float r, int segments, int sides);
// Surface of revolution around the y axis: profile (radius, y) from one pole
// to the other; a radius of 0 makes a single pole vertex.
MeshBuild mesh_lathe(const std::vector<std::array<float, 2>>& profile, int segments);
MeshBuild mesh_sphere(float r, int rings, int segments);
// Tube of radius radius[i] swept along the points, closed with pole vertices.
MeshBuild mesh_tube(const std::vector<P3>& path, const std::vector<float>& radius, int sides);
// A sphere from a subdivided icosahedron: 20 * 4^level faces, every vertex
// alike, so it reads round with the fewest faces. Its first twelve vertices
// are the icosahedron's corners.
MeshBuild mesh_icosphere(float r, int level);
// A sphere displaced by `amount` * |sin(k theta) sin(k phi)| spikes.
MeshBuild mesh_star_ball(float r, float amount, int lobes, int rings, int segments);

V3oMesh to_v3o(const MeshBuild& mesh, const std::string& name, const std::vector<V3oMaterial>& materials,
               const std::vector<std::string>& textures, MeshWinding winding);
