// Small fixtures for the renderer and filler suites: targets with a guard
// band, textures, materials and a filler override that records what the
// renderer hands on.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "display/output_driver.h"
#include "engine/renderer.h"

// A target whose pixels and depth sit between guard words, so a write outside
// the target shows up even without a sanitizer.
struct Canvas {
  static constexpr int GUARD = 64;
  static constexpr uint32_t GUARD_WORD = 0xDEADBEEF;
  int width, height;
  std::vector<uint32_t> pixel_store;
  std::vector<int32_t> depth_store;
  RenderTarget target;

  Canvas(int w, int h, uint32_t colour = 0, int32_t depth = DEPTH_FAR)
      : width(w),
        height(h),
        pixel_store(static_cast<size_t>(w) * h + 2 * GUARD, GUARD_WORD),
        depth_store(static_cast<size_t>(w) * h + 2 * GUARD, static_cast<int32_t>(GUARD_WORD)) {
    for (int i = 0; i < w * h; ++i) {
      pixels()[i] = colour;
      depths()[i] = depth;
    }
    target = {w, h, 0, 0, depths(), pixels()};
  }
  uint32_t* pixels() { return pixel_store.data() + GUARD; }
  int32_t* depths() { return depth_store.data() + GUARD; }
  uint32_t& at(int x, int y) { return pixels()[y * width + x]; }
  int32_t& depth_at(int x, int y) { return depths()[y * width + x]; }
  bool guards_intact() const {
    for (int i = 0; i < GUARD; ++i) {
      size_t tail = pixel_store.size() - 1 - i;
      if (pixel_store[i] != GUARD_WORD || pixel_store[tail] != GUARD_WORD) return false;
      if (depth_store[i] != static_cast<int32_t>(GUARD_WORD) ||
          depth_store[tail] != static_cast<int32_t>(GUARD_WORD))
        return false;
    }
    return true;
  }
  int count_not(uint32_t colour) {
    int n = 0;
    for (int i = 0; i < width * height; ++i) n += pixels()[i] != colour;
    return n;
  }
};

struct Texture {
  std::vector<uint32_t> texels;
  RenderTarget target;
  Texture(int w, int h, uint32_t fill = 0) : texels(static_cast<size_t>(w) * h, fill) {
    target = {w, h, 0, 0, nullptr, texels.data()};
  }
  uint32_t& at(int x, int y) { return texels[y * target.width + x]; }
};

// A material from material_create, released at the end of the scope.
struct Material {
  RenderMaterial* m;
  explicit Material(uint32_t flags) : m(material_create()) {
    m->flags = flags;
    material_update_layout(m);
  }
  ~Material() { material_destroy(m); }
  Material(const Material&) = delete;
  Material& operator=(const Material&) = delete;
  RenderMaterial* operator->() { return m; }
};

// A PixelBuffer over caller-owned storage, laid out as create_buffer makes it.
struct Buffer {
  std::vector<uint32_t> pixels;
  std::vector<int32_t> depth;
  std::vector<int32_t> rows;
  PixelBuffer b;
  Buffer(int w, int h, bool with_depth, uint8_t* shade_table = nullptr)
      : pixels(static_cast<size_t>(w) * h, 0),
        depth(with_depth ? static_cast<size_t>(w) * h : 0, DEPTH_FAR),
        rows(h) {
    for (int r = 0; r < h; ++r) rows[r] = r * w;
    b = {};
    b.width = w;
    b.height = h;
    b.centre_x = w / 2;
    b.centre_y = h / 2;
    b.clip_left = 0;
    b.clip_right = w - 1;
    b.clip_top = 0;
    b.clip_bottom = h - 1;
    b.shade_table = shade_table;
    b.pixels = pixels.data();
    b.depth = with_depth ? depth.data() : nullptr;
    b.rows = rows.data();
  }
  uint32_t& at(int x, int y) { return pixels[y * b.width + x]; }
  int count_not(uint32_t colour) const {
    int n = 0;
    for (uint32_t p : pixels) n += p != colour;
    return n;
  }
};

// What reached the filler override, one record per triangle.
struct RecordedTriangle {
  RenderTarget* target;
  const RenderMaterial* material;
  float v[3][RENDER_MAX_VERTEX_FLOATS];
};

inline std::vector<RecordedTriangle>& recorded() {
  static std::vector<RecordedTriangle> list;
  return list;
}

// Stage vertices are always RENDER_MAX_VERTEX_FLOATS long, so copying them
// whole is safe here.
inline void record_filler(RenderTarget* target, const RenderMaterial* material, const float* a,
                          const float* b, const float* c) {
  RecordedTriangle t;
  t.target = target;
  t.material = material;
  std::memcpy(t.v[0], a, sizeof t.v[0]);
  std::memcpy(t.v[1], b, sizeof t.v[1]);
  std::memcpy(t.v[2], c, sizeof t.v[2]);
  recorded().push_back(t);
}

inline uint32_t rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  return r | g << 8 | b << 16 | a << 24;
}
inline uint32_t byte_of(uint32_t word, int i) { return (word >> (8 * i)) & 255; }

// The key (material flags) of each implemented fill slot, and a filler vertex
// in that slot's layout with the same attributes everywhere.
inline uint32_t key_of_slot(int slot) {
  switch (slot) {
    case 0: return 0x40000;
    case 2: return 0x40020;
    case 6: return 0x80;
    case 7: return 0x40080;
    case 8: return 0x98;
    case 9: return 0xA0;
    case 10: return 0x2080;
    case 11: return 0x400A0;
    case 15: return 0x280;
    case 16: return 0x40280;
    case 18: return 0x2A0;
    case 20: return 0x402A0;
    case 24: return 0x1280;
    default: return 0;
  }
}

struct SlotAttributes {
  float u = 0, v = 0, u2 = 0, v2 = 0;
  float colour[3] = {1, 1, 1};
  float factor = 1;  // the per-vertex opacity (slot 10) or mix factor (slot 24)
};

struct SlotVertex {
  float f[RENDER_MAX_VERTEX_FLOATS] = {};
};

inline SlotVertex slot_vertex(int slot, float x, float y, float z, const SlotAttributes& a = {}) {
  SlotVertex v;
  v.f[0] = x;
  v.f[1] = y;
  v.f[2] = z;
  int colour_at = 3;
  if (slot >= 6) {
    v.f[3] = a.u;
    v.f[4] = a.v;
    colour_at = 5;
  }
  if (slot >= 15) {
    v.f[5] = a.u2;
    v.f[6] = a.v2;
    colour_at = 7;
  }
  for (int i = 0; i < 3; ++i) v.f[colour_at + i] = a.colour[i];
  if (slot == 10) v.f[5] = a.factor;
  if (slot == 24) v.f[7] = a.factor;
  return v;
}
