// Writes ".v3o" meshes in the loader's layout: a big-endian magic and version,
// little-endian counts (materials, textures, faces, vertices), then the tables
// in the order textures, materials, vertices, faces.
#include "tools/writers/v3o_writer.h"

#include <cstdio>
#include <cstring>

#include "tools/writers/atomic_file.h"

namespace {

constexpr uint32_t V3O_MAGIC = 0x56334F00;  // "V3O\0"
constexpr uint16_t V3O_VERSION = 0x0125;

struct Out {
  std::vector<uint8_t> bytes;

  void u8(uint8_t v) { bytes.push_back(v); }
  void u16_be(uint16_t v) {
    u8(uint8_t(v >> 8));
    u8(uint8_t(v));
  }
  void u32_be(uint32_t v) {
    u16_be(uint16_t(v >> 16));
    u16_be(uint16_t(v));
  }
  void u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) u8(uint8_t(v >> (8 * i)));
  }
  void i32(int32_t v) { u32(uint32_t(v)); }
  void f32(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    u32(bits);
  }
  // Zero-padded field; a longer text is cut to the field (no terminator then).
  void text(const std::string& s, size_t field) {
    for (size_t i = 0; i < field; ++i) u8(i < s.size() ? uint8_t(s[i]) : 0);
  }
};

}  // namespace

std::vector<uint8_t> v3o_encode(const V3oMesh& mesh) {
  Out out;
  out.u32_be(V3O_MAGIC);
  out.u16_be(V3O_VERSION);
  out.text(mesh.name, 32);
  out.i32(0);  // stored, unused by the loader
  out.i32(int32_t(mesh.materials.size()));
  out.i32(int32_t(mesh.textures.size()));
  out.i32(int32_t(mesh.faces.size()));
  out.i32(int32_t(mesh.vertices.size() / 3));
  for (const std::string& name : mesh.textures) {
    out.text(name, 64);
    out.i32(0);
  }
  for (const V3oMaterial& m : mesh.materials) {
    out.text(m.name, 64);
    out.u32(m.flags);
    out.u8(m.r);
    out.u8(m.g);
    out.u8(m.b);
    out.i32(m.texture);
  }
  for (size_t i = 0; i + 3 <= mesh.vertices.size(); i += 3) {
    out.f32(mesh.vertices[i]);
    out.f32(mesh.vertices[i + 1]);
    out.f32(mesh.vertices[i + 2]);
  }
  for (const V3oFace& f : mesh.faces) {
    out.u32(f.flags);
    out.i32(f.material);
    if (f.flags & 1) {
      out.i32(f.a);
    } else if (f.flags & 2) {
      out.i32(f.a);
      out.i32(f.b);
    } else if (f.flags & 4) {
      out.i32(f.a);
      out.i32(f.b);
      out.i32(f.c);
      // Texture coordinates follow only when the face's material is textured; a
      // material index outside the table (a deliberately damaged fixture) has none.
      const bool textured = f.material >= 0 && size_t(f.material) < mesh.materials.size() &&
                            (mesh.materials[size_t(f.material)].flags & 0x10);
      if (textured) {
        for (float u : f.u) out.f32(u);
        for (float v : f.v) out.f32(v);
      }
    }
  }
  return out.bytes;
}

bool v3o_write_file(const V3oMesh& mesh, const std::string& path) {
  const std::vector<uint8_t> bytes = v3o_encode(mesh);
  return atomic_write(path, bytes.data(), bytes.size(), nullptr);
}
