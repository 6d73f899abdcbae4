// Writes ".v3o" meshes: header, texture, material, vertex and face tables.
// Triangle faces carry u, v when their material has the textured flag 0x10.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct V3oMaterial {
  std::string name;
  uint32_t flags = 0;  // 0x02 flat, 0x04 smooth, 0x10 textured, 0x80 environment-mapped
  uint8_t r = 0, g = 0, b = 0;
  int32_t texture = 0;
};

struct V3oFace {
  uint32_t flags = 4;  // 1 point, 2 line, 4 triangle
  int32_t material = 0;
  int32_t a = 0, b = 0, c = 0;
  float u[3] = {}, v[3] = {};
};

struct V3oMesh {
  std::string name;
  std::vector<std::string> textures;  // file names
  std::vector<V3oMaterial> materials;
  std::vector<float> vertices;        // x, y, z per vertex
  std::vector<V3oFace> faces;
};

std::vector<uint8_t> v3o_encode(const V3oMesh& mesh);
bool v3o_write_file(const V3oMesh& mesh, const std::string& path);
