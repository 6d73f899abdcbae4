// Shared fixtures of the geometry suites: meshes, pictures and scene texts
// written into the test's scratch directory.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "services/picture.h"
#include "tests/support/scratch_dir.h"
#include "tools/writers/v3o_writer.h"
#include "tools/writers/vio_writer.h"

// Hand-made bytes, independent of the writer.
struct ByteBuilder {
  std::vector<uint8_t> bytes;

  ByteBuilder& raw(std::initializer_list<uint8_t> list) {
    bytes.insert(bytes.end(), list);
    return *this;
  }
  ByteBuilder& le32(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(v >> (8 * i)));
    return *this;
  }
  ByteBuilder& f32(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return le32(bits);
  }
  ByteBuilder& text(const char* s, size_t field) {
    const size_t n = std::strlen(s);
    for (size_t i = 0; i < field; ++i) bytes.push_back(i < n ? uint8_t(s[i]) : 0);
    return *this;
  }
};

inline void put_le32(std::vector<uint8_t>& bytes, size_t offset, uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes[offset + i] = uint8_t(v >> (8 * i));
}

// Header offsets of the counts.
constexpr size_t V3O_MATERIALS_AT = 42, V3O_TEXTURES_AT = 46, V3O_FACES_AT = 50, V3O_VERTICES_AT = 54;

inline V3oMaterial material(uint32_t flags, uint8_t r = 0, uint8_t g = 0, uint8_t b = 0, int32_t texture = 0) {
  V3oMaterial m;
  m.name = "material";
  m.flags = flags;
  m.r = r, m.g = g, m.b = b;
  m.texture = texture;
  return m;
}

inline V3oFace triangle(int32_t a, int32_t b, int32_t c, int32_t material = 0) {
  V3oFace f;
  f.flags = 4;
  f.material = material;
  f.a = a, f.b = b, f.c = c;
  return f;
}

// One triangle facing -z (toward a camera looking along +z) in the z = 0
// plane, one material.
inline V3oMesh single_triangle(uint32_t material_flags = 0x02) {
  V3oMesh mesh;
  mesh.name = "triangle";
  mesh.materials = {material(material_flags, 10, 20, 30)};
  mesh.vertices = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  mesh.faces = {triangle(0, 1, 2)};
  return mesh;
}

inline void write_mesh(const std::string& path, const V3oMesh& mesh) { write_bytes(path, v3o_encode(mesh)); }

// An rgba picture whose pixel i holds seed + i.
inline void write_picture(const std::string& path, int width, int height, uint32_t seed = 0) {
  VioImage image;
  image.width = width;
  image.height = height;
  image.flags = PICTURE_RGBA;
  image.rgba.resize(size_t(width) * size_t(height));
  for (size_t i = 0; i < image.rgba.size(); ++i) image.rgba[i] = seed + uint32_t(i);
  write_bytes(path, vio_encode(image));
}

inline void write_text(const std::string& path, const std::string& text) { write_bytes(path, bytes_of(text)); }
