// The direct affine texture mappers. Pixel (i, r) is sampled at its centre
// (i + 0.5, r + 0.5): a row is drawn when its centre lies in [top y, bottom y)
// and a pixel when its centre lies in [left x, right x), so triangles that
// share an edge neither overlap nor leave a gap.
#include "engine/fill_direct.h"

#include <cmath>
#include <utility>

#include "display/output_driver.h"
#include "engine/polygon_driver.h"

namespace {

inline uint32_t to_fixed(float f) { return static_cast<uint32_t>(filler_truncate(f * 65536.0f)); }

// The first integer n with n + 0.5 >= a 16.16 value.
inline int64_t first_centre(uint32_t fixed) {
  return (static_cast<int64_t>(static_cast<int32_t>(fixed)) - 32768 + 65535) >> 16;
}

struct Corner {
  float x, y, z, u, v;
};

// An edge's x in 16.16 at the centre of row `row0`, and its step per row.
struct Edge {
  int64_t row0;
  uint32_t x0;
  uint32_t step;
};

Edge make_edge(const Corner& top, const Corner& bottom, int64_t row0) {
  float slope = (bottom.x - top.x) / (bottom.y - top.y);
  float centre = static_cast<float>(row0) + 0.5f;
  return {row0, to_fixed(top.x + (centre - top.y) * slope), to_fixed(slope)};
}

// x at row r, stepped from the edge's first row (32-bit wrap like the steps).
inline uint32_t edge_x(const Edge& e, int64_t row) {
  return e.x0 + static_cast<uint32_t>(row - e.row0) * e.step;
}

template <bool DEPTH>
void fill(PixelBuffer* b, const DriverVertex* p0, const DriverVertex* p1, const DriverVertex* p2,
          const uint32_t* texture) {
  if (b == nullptr || p0 == nullptr || p1 == nullptr || p2 == nullptr || texture == nullptr) return;
  if (b->pixels == nullptr || b->width <= 0 || b->height <= 0) return;
  if (DEPTH && b->depth == nullptr) return;
  // The clip rectangle, kept inside the buffer.
  int64_t left = b->clip_left > 0 ? b->clip_left : 0;
  int64_t right = b->clip_right < b->width - 1 ? b->clip_right : b->width - 1;
  int64_t top = b->clip_top > 0 ? b->clip_top : 0;
  int64_t bottom = b->clip_bottom < b->height - 1 ? b->clip_bottom : b->height - 1;
  if (left > right || top > bottom) return;
  const int64_t size = static_cast<int64_t>(b->width) * b->height;

  Corner c[3] = {{p0->x, p0->y, p0->z, p0->u, p0->v},
                 {p1->x, p1->y, p1->z, p1->u, p1->v},
                 {p2->x, p2->y, p2->z, p2->u, p2->v}};
  if (c[0].y > c[1].y) std::swap(c[0], c[1]);
  if (c[0].y > c[2].y) std::swap(c[0], c[2]);
  if (c[1].y > c[2].y) std::swap(c[1], c[2]);
  const Corner &a = c[0], &m = c[1], &z = c[2];
  float dx1 = m.x - a.x, dy1 = m.y - a.y, dx2 = z.x - a.x, dy2 = z.y - a.y;
  float area = dx1 * dy2 - dx2 * dy1;
  if (area == 0 || !std::isfinite(area) || z.y == a.y) return;  // degenerate, or a vertex not finite
  // Plane gradients of u, v and z per pixel in x and y.
  auto gx = [&](float q0, float q1, float q2) { return ((q1 - q0) * dy2 - (q2 - q0) * dy1) / area; };
  auto gy = [&](float q0, float q1, float q2) { return (dx1 * (q2 - q0) - dx2 * (q1 - q0)) / area; };
  float dudx = gx(a.u, m.u, z.u), dudy = gy(a.u, m.u, z.u);
  float dvdx = gx(a.v, m.v, z.v), dvdy = gy(a.v, m.v, z.v);
  float dzdx = gx(a.z, m.z, z.z), dzdy = gy(a.z, m.z, z.z);
  uint32_t du = to_fixed(dudx), dv = to_fixed(dvdx), dz = to_fixed(dzdx);

  int64_t row_top = first_centre(to_fixed(a.y));
  int64_t row_mid = first_centre(to_fixed(m.y));
  int64_t row_end = first_centre(to_fixed(z.y));
  // The long edge is on the left when the middle vertex lies to its right.
  bool long_left = area > 0;
  Edge long_edge = make_edge(a, z, row_top);
  Edge upper = {}, lower = {};
  if (m.y > a.y) upper = make_edge(a, m, row_top);
  if (z.y > m.y) lower = make_edge(m, z, row_mid);

  int64_t first = row_top > top ? row_top : top;
  int64_t end = row_end < bottom + 1 ? row_end : bottom + 1;
  for (int64_t r = first; r < end; ++r) {
    int64_t offset = b->rows != nullptr ? b->rows[r] : r * b->width;
    if (offset < 0 || offset + b->width > size) continue;  // a damaged row table
    const Edge& short_edge = r < row_mid ? upper : lower;
    uint32_t xa = edge_x(long_edge, r);
    uint32_t xb = edge_x(short_edge, r);
    if (!long_left) std::swap(xa, xb);
    int64_t x = first_centre(xa);
    int64_t x_end = first_centre(xb);
    if (x < left) x = left;
    if (x_end > right + 1) x_end = right + 1;
    if (x >= x_end) continue;
    // Each span starts from the plane of u, v (and z) at its first pixel
    // centre, so nothing drifts down a tall triangle; along the span the
    // values step in 16.16.
    float px = static_cast<float>(x) + 0.5f - a.x;
    float py = static_cast<float>(r) + 0.5f - a.y;
    uint32_t u = to_fixed(a.u + px * dudx + py * dudy);
    uint32_t v = to_fixed(a.v + px * dvdx + py * dvdy);
    uint32_t zf = DEPTH ? to_fixed(a.z + px * dzdx + py * dzdy) : 0;
    uint32_t* pixel = b->pixels + offset;
    int32_t* depth = DEPTH ? b->depth + offset : nullptr;
    for (; x < x_end; ++x) {
      uint32_t index = ((static_cast<uint32_t>(static_cast<int32_t>(v) >> 16) & 255) << 8) +
                       (static_cast<uint32_t>(static_cast<int32_t>(u) >> 16) & 255);
      if constexpr (DEPTH) {
        if (static_cast<int32_t>(zf) < depth[x]) {
          depth[x] = static_cast<int32_t>(zf);
          pixel[x] = texture[index];
        }
        zf += dz;
      } else {
        pixel[x] = texture[index];
      }
      u += du;
      v += dv;
    }
  }
}

}  // namespace

void direct_textured_triangle(PixelBuffer* buffer, const DriverVertex* p0, const DriverVertex* p1,
                              const DriverVertex* p2, const uint32_t* texture) {
  fill<false>(buffer, p0, p1, p2, texture);
}

void direct_textured_triangle_depth(PixelBuffer* buffer, const DriverVertex* p0, const DriverVertex* p1,
                                    const DriverVertex* p2, const uint32_t* texture) {
  fill<true>(buffer, p0, p1, p2, texture);
}
