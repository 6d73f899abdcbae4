// The portable filler family: one floating-point rasterisation over a small
// array of floats per vertex (x, z, then the slot's attributes; y apart),
// with the pixel rule of each slot.
#include "engine/fill_ansi.h"

#include <cstring>
#include <utility>

#include "engine/renderer.h"

namespace {

constexpr int MAX_FLOATS = 10;

// ---- helpers on float arrays ----

void copy(float* out, const float* in, int n) { std::memcpy(out, in, sizeof(float) * n); }

void swap_arrays(float* a, float* b, int n) {
  for (int i = 0; i < n; ++i) std::swap(a[i], b[i]);
}

void gradients(const float* start, const float* end, float d, float* out, int n) {
  for (int i = 0; i < n; ++i) out[i] = (end[i] - start[i]) / d;
}

// For the elements after x: (right - left) / (right x - left x).
void span_gradients(const float* left, const float* right, float* out, int n) {
  float width = right[0] - left[0];
  for (int i = 1; i < n; ++i) out[i] = (right[i] - left[i]) / width;
}

void add_step(float* values, const float* steps, int from, int n) {
  for (int i = from; i < n; ++i) values[i] += steps[i];
}

// The integer boundary at or above p, with p taken in 16.16.
int32_t ceiling(float p) {
  int64_t fixed = filler_truncate(p * 65536.0f);
  return static_cast<int32_t>((fixed + 65535) >> 16);
}

void prestep(float* values, const float* steps, float p, int from, int n) {
  float f = static_cast<float>(ceiling(p)) - p;
  for (int i = from; i < n; ++i) values[i] += f * steps[i];
}

// Rows or columns before the target are passed over in one step; this only
// happens for vertices the clip planes should have kept inside.
void skip(float* values, const float* steps, int64_t count, int from, int n) {
  float k = static_cast<float>(count);
  for (int i = from; i < n; ++i) values[i] += k * steps[i];
}

// ---- pixels ----

struct Fill {
  uint32_t* pixels;
  int32_t* depth;
  int32_t width;
  int32_t height;
  const RenderTarget* texture1;
  const RenderTarget* texture2;
  float colour[3];  // vertex a's colour, for the flat slots
  float alpha;      // material opacity
  float mix;        // material mix factor
  uint32_t flat_word;
};

uint32_t byte_of(uint32_t word, int channel) { return (word >> (8 * channel)) & 255; }

// Texture coordinates are clamped to the texture, so no coordinate can address
// a texel outside its pixels; inside it nothing changes.
uint32_t texel(const RenderTarget* t, float u, float v) {
  int32_t iu = filler_truncate(u);
  int32_t iv = filler_truncate(v);
  if (iu < 0) iu = 0;
  if (iu >= t->width) iu = t->width - 1;
  if (iv < 0) iv = 0;
  if (iv >= t->height) iv = t->height - 1;
  return t->pixels[static_cast<int64_t>(iv) * t->width + iu];
}

// Bytes 0-2 from three channel results (truncated, low 8 bits kept), byte 3
// from the destination.
uint32_t compose(uint32_t d, const float* ch) {
  uint32_t out = d & 0xFF000000u;
  for (int c = 0; c < 3; ++c) out |= (static_cast<uint32_t>(filler_truncate(ch[c])) & 255) << (8 * c);
  return out;
}

template <int SLOT>
uint32_t shade(const Fill& f, const float* run, uint32_t d) {
  if constexpr (SLOT == 0) {
    return f.flat_word;
  } else if constexpr (SLOT == 6) {
    uint32_t t = texel(f.texture1, run[2], run[3]);
    return (d & 0xFF000000u) | (t & 0x00FFFFFFu);
  } else {
    float ch[3];
    uint32_t t = 0, t1 = 0, t2 = 0;
    if constexpr (SLOT >= 6 && SLOT <= 11) t = texel(f.texture1, run[2], run[3]);
    if constexpr (SLOT >= 15) {
      t1 = texel(f.texture1, run[2], run[3]);
      t2 = texel(f.texture2, run[4], run[5]);
    }
    for (int c = 0; c < 3; ++c) {
      float dc = static_cast<float>(byte_of(d, c));
      float tc = static_cast<float>(byte_of(t, c));
      float a = f.alpha;
      float m = f.mix;
      float cross = static_cast<float>(byte_of(t1, c)) * m + static_cast<float>(byte_of(t2, c)) * (1 - m);
      if constexpr (SLOT == 2) ch[c] = 255 * f.colour[c] * a + dc * (1 - a);
      if constexpr (SLOT == 7) ch[c] = tc * f.colour[c];
      if constexpr (SLOT == 8) ch[c] = tc * run[4 + c];
      if constexpr (SLOT == 9) ch[c] = dc * (1 - a) + tc * a;
      if constexpr (SLOT == 10) ch[c] = dc * (1 - run[4]) + tc * run[4];
      if constexpr (SLOT == 11) ch[c] = dc * (1 - a) + a * (tc * f.colour[c]);
      if constexpr (SLOT == 15) ch[c] = cross;
      if constexpr (SLOT == 16) ch[c] = cross * f.colour[c];
      if constexpr (SLOT == 18) ch[c] = dc * (1 - a) + a * cross;
      if constexpr (SLOT == 20) ch[c] = dc * (1 - a) + a * (cross * f.colour[c]);
      if constexpr (SLOT == 24) {
        float w = run[6];
        ch[c] = static_cast<float>(byte_of(t1, c)) * w + static_cast<float>(byte_of(t2, c)) * (1 - w);
      }
    }
    return compose(d, ch);
  }
}

template <int SLOT, bool DEPTH>
void span(const Fill& f, int32_t row, const float* left, const float* right, int n) {
  float steps[MAX_FLOATS];
  float run[MAX_FLOATS];
  span_gradients(left, right, steps, n);
  copy(run, left, n);
  prestep(run, steps, left[0], 1, n);
  int64_t x = filler_truncate(left[0]);
  int64_t end = filler_truncate(right[0]);
  if (x >= end) return;
  // Columns outside the target are skipped.
  if (x < 0) {
    skip(run, steps, -x, 1, n);
    x = 0;
  }
  if (end > f.width) end = f.width;
  int64_t offset = static_cast<int64_t>(row) * f.width;
  uint32_t* pixel = f.pixels + offset;
  int32_t* depth = DEPTH ? f.depth + offset : nullptr;
  for (; x < end; ++x) {
    if constexpr (DEPTH) {
      if (static_cast<float>(depth[x]) > run[1]) {
        depth[x] = filler_truncate(run[1]);
        pixel[x] = shade<SLOT>(f, run, pixel[x]);
      }
    } else {
      pixel[x] = shade<SLOT>(f, run, pixel[x]);
    }
    add_step(run, steps, 1, n);
  }
}

// Rows first to last - 1 between two edges, both advancing by their gradients.
template <int SLOT, bool DEPTH>
void rows(const Fill& f, int32_t first, int32_t last, float* left, const float* left_step, float* right,
          const float* right_step, int n) {
  int64_t row = first;
  if (row >= last) return;
  if (row < 0) {
    int64_t count = (last < 0 ? last : 0) - row;
    skip(left, left_step, count, 0, n);
    skip(right, right_step, count, 0, n);
    row += count;
  }
  int64_t end = last < f.height ? last : f.height;
  for (; row < end; ++row) {
    span<SLOT, DEPTH>(f, static_cast<int32_t>(row), left, right, n);
    add_step(left, left_step, 0, n);
    add_step(right, right_step, 0, n);
  }
}

template <int SLOT, bool DEPTH>
void raster(const Fill& f, float v[3][MAX_FLOATS], float y[3], int n) {
  auto order = [&](int i, int j) {
    if (y[i] > y[j]) {
      swap_arrays(v[i], v[j], n);
      std::swap(y[i], y[j]);
    }
  };
  order(0, 1);
  order(0, 2);
  order(1, 2);
  if (y[0] == y[1] && v[0][0] >= v[1][0]) {
    swap_arrays(v[0], v[1], n);
    std::swap(y[0], y[1]);
  }
  if (y[2] == y[0]) return;

  float g02[MAX_FLOATS], g01[MAX_FLOATS], g12[MAX_FLOATS];
  bool upper = y[1] != y[0];
  bool lower = y[1] != y[2];
  gradients(v[0], v[2], y[2] - y[0], g02, n);
  if (upper) gradients(v[0], v[1], y[1] - y[0], g01, n);
  if (lower) gradients(v[1], v[2], y[2] - y[1], g12, n);
  // The long edge 0-2 is on the left when its x gradient is the smaller; with
  // a flat top vertex 0 is the left one after the swap above.
  bool long_left = upper ? g02[0] < g01[0] : true;

  float long_edge[MAX_FLOATS], short_edge[MAX_FLOATS];
  copy(long_edge, v[0], n);
  prestep(long_edge, g02, y[0], 0, n);
  int32_t r0 = filler_truncate(y[0]);
  int32_t r1 = filler_truncate(y[1]);
  int32_t r2 = filler_truncate(y[2]);
  if (upper) {
    copy(short_edge, v[0], n);
    prestep(short_edge, g01, y[0], 0, n);
    if (long_left) {
      rows<SLOT, DEPTH>(f, r0, r1, long_edge, g02, short_edge, g01, n);
    } else {
      rows<SLOT, DEPTH>(f, r0, r1, short_edge, g01, long_edge, g02, n);
    }
  }
  if (lower) {
    copy(short_edge, v[1], n);
    prestep(short_edge, g12, y[1], 0, n);
    if (long_left) {
      rows<SLOT, DEPTH>(f, r1, r2, long_edge, g02, short_edge, g12, n);
    } else {
      rows<SLOT, DEPTH>(f, r1, r2, short_edge, g12, long_edge, g02, n);
    }
  }
}

// The attribute array of each slot: its length and how it is built.
struct SlotShape {
  int floats;         // x, z and the attributes
  int colour_at;      // vertex offset of the flat colour, or -1
  bool texture;       // u, v at 3, 4 scaled by texture 1
  bool two_textures;  // u2, v2 at 5, 6 scaled by texture 2
  int extra_at;       // a per-vertex float appended after the coordinates, or -1
};

SlotShape shape_of(int slot) {
  switch (slot) {
    case 0: return {2, 3, false, false, -1};
    case 2: return {2, 3, false, false, -1};
    case 6: return {4, -1, true, false, -1};
    case 7: return {4, 5, true, false, -1};
    case 8: return {7, -1, true, false, -1};  // r, g, b interpolated from 5..7
    case 9: return {4, -1, true, false, -1};
    case 10: return {5, -1, true, false, 5};
    case 11: return {4, 5, true, false, -1};
    case 15: return {6, -1, true, true, -1};
    case 16: return {6, 7, true, true, -1};
    case 18: return {6, -1, true, true, -1};
    case 20: return {6, 7, true, true, -1};
    case 24: return {7, -1, true, true, 7};
    default: return {0, -1, false, false, -1};
  }
}

bool usable_texture(const RenderTarget* t) {
  return t != nullptr && t->pixels != nullptr && t->width > 0 && t->height > 0;
}

template <bool DEPTH>
void fill_slot(int slot, const Fill& f, float v[3][MAX_FLOATS], float y[3], int n) {
  switch (slot) {
    case 0: raster<0, DEPTH>(f, v, y, n); break;
    case 2: raster<2, DEPTH>(f, v, y, n); break;
    case 6: raster<6, DEPTH>(f, v, y, n); break;
    case 7: raster<7, DEPTH>(f, v, y, n); break;
    case 8: raster<8, DEPTH>(f, v, y, n); break;
    case 9: raster<9, DEPTH>(f, v, y, n); break;
    case 10: raster<10, DEPTH>(f, v, y, n); break;
    case 11: raster<11, DEPTH>(f, v, y, n); break;
    case 15: raster<15, DEPTH>(f, v, y, n); break;
    case 16: raster<16, DEPTH>(f, v, y, n); break;
    case 18: raster<18, DEPTH>(f, v, y, n); break;
    case 20: raster<20, DEPTH>(f, v, y, n); break;
    case 24: raster<24, DEPTH>(f, v, y, n); break;
    default: break;
  }
}

}  // namespace

void ansi_family_fill(int slot, bool depth_tested, RenderTarget* target, const RenderMaterial* material,
                      const float* a, const float* b, const float* c) {
  SlotShape shape = shape_of(slot);
  if (shape.floats == 0 || target == nullptr || material == nullptr) return;
  if (target->pixels == nullptr || target->width <= 0 || target->height <= 0) return;
  if (depth_tested && target->depth == nullptr) return;
  if (!filler_finite_xy(a, b, c)) return;
  Fill f = {};
  f.pixels = target->pixels;
  f.depth = target->depth;
  f.width = target->width;
  f.height = target->height;
  f.alpha = material->opacity;
  f.mix = material->mix;
  if (shape.texture) {
    f.texture1 = material->textures[1];
    if (!usable_texture(f.texture1)) return;
  }
  if (shape.two_textures) {
    f.texture2 = material->textures[2];
    if (!usable_texture(f.texture2)) return;
  }
  if (shape.colour_at >= 0) {
    for (int i = 0; i < 3; ++i) f.colour[i] = a[shape.colour_at + i];
  }
  if (slot == 0) {
    uint32_t word = 0;  // the fourth byte of a flat pixel is 0
    for (int i = 0; i < 3; ++i) {
      float value = f.colour[i];
      if (depth_tested && value > 1) value = 1;
      word |= (static_cast<uint32_t>(filler_truncate(255 * value)) & 255) << (8 * i);
    }
    f.flat_word = word;
  }

  const float* in[3] = {a, b, c};
  float v[3][MAX_FLOATS];
  float y[3];
  for (int k = 0; k < 3; ++k) {
    const float* p = in[k];
    y[k] = p[1];
    v[k][0] = p[0];
    v[k][1] = p[2];
    int at = 2;
    if (shape.texture) {
      v[k][at++] = p[3] * static_cast<float>(f.texture1->width);
      v[k][at++] = p[4] * static_cast<float>(f.texture1->height);
    }
    if (shape.two_textures) {
      v[k][at++] = p[5] * static_cast<float>(f.texture2->width);
      v[k][at++] = p[6] * static_cast<float>(f.texture2->height);
    }
    if (slot == 8) {
      for (int i = 0; i < 3; ++i) v[k][at++] = p[5 + i];
    }
    if (shape.extra_at >= 0) v[k][at++] = p[shape.extra_at];
  }
  if (depth_tested) {
    fill_slot<true>(slot, f, v, y, shape.floats);
  } else {
    fill_slot<false>(slot, f, v, y, shape.floats);
  }
}

constinit const PolygonDriver ansi_driver =
    make_ansi_family<false>("ansi", "ANSI (arbitary tsize) software polygondrawer", 0x8000);
