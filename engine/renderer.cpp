// The triangle renderer: culling, lighting, four-plane clipping, projection
// and fanning into the polygon driver's fill slots.
#include "engine/renderer.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "services/alloc.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Floats of one polygon vertex in the clipper's stage buffers.
constexpr int STRIDE = RENDER_MAX_VERTEX_FLOATS;

struct Polygon {
  int count;
  float v[RENDER_MAX_POLYGON_VERTICES][STRIDE];
};

void set_rgba(float* c, float value) {
  for (int i = 0; i < 4; ++i) c[i] = value;
}

// vec3_dot3 written out so the clipper keeps it inline: the same products
// and sums in the same order.
inline float dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Appends one vertex; false when the stage buffer is full. Vertices lying
// exactly in a plane are emitted twice by the clipping rules, so a polygon
// can ask for more than seven; such a triangle is dropped rather than
// written past the buffer. Stage vertices are always copied and
// interpolated whole (the floats past the layout start as 0 and stay 0),
// which is cheaper than copying a layout-sized part.
bool emit(Polygon* out, const float* v) {
  if (out->count >= RENDER_MAX_POLYGON_VERTICES) return false;
  std::memcpy(out->v[out->count++], v, sizeof(float) * STRIDE);
  return true;
}

// A + t (B - A), t = -a / (plane . (B - A)) over x, y, z.
bool emit_between(Polygon* out, const float* plane, const float* a_v, const float* b_v, float a) {
  if (out->count >= RENDER_MAX_POLYGON_VERTICES) return false;
  float d[STRIDE];
  for (int k = 0; k < STRIDE; ++k) d[k] = b_v[k] - a_v[k];
  float den = dot3(plane, d);
  // An edge lying in the plane has 0/0 here; it counts as inside.
  float t = den != 0 ? -a / den : 0.0f;
  float* o = out->v[out->count++];
  for (int k = 0; k < STRIDE; ++k) o[k] = a_v[k] + t * d[k];
  return true;
}

// Distances of the polygon's vertices from one plane, and where the polygon
// lies against it: PLANE_INSIDE when every distance is below 0 (clipping then
// gives the polygon unchanged: every edge emits its start vertex and nothing
// else), PLANE_OUTSIDE when every one is above 0 (clipping leaves nothing).
constexpr int PLANE_INSIDE = 1;
constexpr int PLANE_OUTSIDE = 2;

int plane_distances(const Polygon* in, const float* p, float* distance) {
  bool inside = true, outside = true;
  for (int i = 0; i < in->count; ++i) {
    distance[i] = dot3(p, in->v[i]);
    inside &= distance[i] < 0;
    outside &= distance[i] > 0;
  }
  return (inside ? PLANE_INSIDE : 0) | (outside ? PLANE_OUTSIDE : 0);
}

// Sutherland-Hodgman against one plane, each edge (A, B) emitting by its
// start vertex. False when the result would not fit.
bool clip_plane(const Polygon* in, Polygon* out, const float* p, const float* distance) {
  out->count = 0;
  for (int i = 0; i < in->count; ++i) {
    int next = i + 1 < in->count ? i + 1 : 0;
    const float* a_v = in->v[i];
    const float* b_v = in->v[next];
    float a = distance[i];
    float b = distance[next];
    bool ok = true;
    if (b - a > 0) {
      if (b < 0) {
        ok = emit(out, a_v);
      } else if (a > 0) {
      } else {
        ok = emit(out, a_v) && emit_between(out, p, a_v, b_v, a);
      }
    } else {
      if (a < 0) {
        ok = emit(out, a_v);
      } else if (b > 0) {
      } else {
        ok = emit_between(out, p, a_v, b_v, a);
      }
    }
    if (!ok) return false;
  }
  return true;
}

// The colour of one point: every point light's ambient, diffuse and
// eighth-power specular term, attenuated, plus the emissive colour.
void light_point(const Renderer* r, const RenderMaterial* m, const float* point, const float* normal,
                 const float* colours_from, float* out) {
  const MaterialLayout& l = m->layout;
  const float* ambient = l.ambient_offset >= 0 ? colours_from + l.ambient_offset : m->ambient;
  const float* diffuse = l.diffuse_offset >= 0 ? colours_from + l.diffuse_offset : m->diffuse;
  const float* specular = l.specular_offset >= 0 ? colours_from + l.specular_offset : m->specular;
  const float* emissive = l.emissive_offset >= 0 ? colours_from + l.emissive_offset : m->emissive;
  float total[3] = {0, 0, 0};
  int count = r->light_count < RENDER_MAX_LIGHTS ? r->light_count : RENDER_MAX_LIGHTS;
  static const float minus_z[3] = {0, 0, -1};
  for (int i = 0; i < count; ++i) {
    const RenderLight* light = r->lights[i];
    if (light == nullptr || (light->type & 3) != 1) continue;
    float big_l[3];
    vec3_sub(point, &light->position.x, big_l);
    float squared = vec3_dot3(big_l, big_l);
    if (squared > light->range) continue;
    float dist = std::sqrt(squared);
    float unit[3];
    vec3_normalized(big_l, unit);
    float h[3];
    vec3_sub(minus_z, unit, h);
    vec3_normalized(h, h);
    float lambert = -vec3_dot3(unit, normal);
    float hn = vec3_dot3(h, normal);
    float hn8 = 0;
    if (hn > 0) {
      float hn2 = hn * hn;
      float hn4 = hn2 * hn2;
      hn8 = hn4 * hn4;
    }
    float attenuation = 1.0f / (light->c1 * dist + light->c0 + light->c2 * dist * dist);
    for (int c = 0; c < 3; ++c) {
      float v = light->ambient[c] * ambient[c];
      if (lambert > 0) v += lambert * light->diffuse[c] * diffuse[c];
      if (hn > 0) v += hn8 * light->specular[c] * specular[c];
      total[c] += v * attenuation;
    }
  }
  for (int c = 0; c < 3; ++c) out[c] = total[c] + emissive[c];
}

}  // namespace

void material_update_layout(RenderMaterial* m) {
  MaterialLayout& l = m->layout;
  uint32_t f = m->flags;
  int offset = 3;
  for (int i = 0; i < 5; ++i) {
    if (f & (MATERIAL_TEXTURE1 << i)) {
      l.texture_offset[i] = offset;
      offset += 2;
    } else {
      l.texture_offset[i] = -1;
    }
  }
  for (int i = 0; i < 2; ++i) {
    if (f & (MATERIAL_EXTRA1 << i)) {
      l.extra_offset[i] = offset;
      offset += 1;
    } else {
      l.extra_offset[i] = -1;
    }
  }
  l.attribute_count = offset - 3;
  int lighting_start = offset;
  auto take3 = [&](uint32_t bit) {
    if (!(f & bit)) return -1;
    int at = offset;
    offset += 3;
    return at;
  };
  l.normal_offset = take3(MATERIAL_LIT);
  l.ambient_offset = take3(MATERIAL_VERTEX_AMBIENT);
  l.diffuse_offset = take3(MATERIAL_VERTEX_DIFFUSE);
  l.specular_offset = take3(MATERIAL_VERTEX_SPECULAR);
  l.emissive_offset = take3(MATERIAL_VERTEX_EMISSIVE);
  l.lighting_count = offset - lighting_start;
  l.flags = f;
}

int material_vertex_floats(const RenderMaterial* m) {
  return 3 + m->layout.attribute_count + m->layout.lighting_count;
}

RenderMaterial* material_create() {
  auto* m = static_cast<RenderMaterial*>(tracked_alloc(sizeof(RenderMaterial)));
  if (m == nullptr) return nullptr;
  std::memset(m, 0, sizeof *m);
  m->flags = MATERIAL_CULL_FRONT;
  m->one = 1;
  m->opacity = 1.0f;
  set_rgba(m->ambient, 0.1f);
  set_rgba(m->diffuse, 1.0f);
  set_rgba(m->specular, 1.0f);
  set_rgba(m->emissive, 0.0f);
  m->shininess = 8;
  m->mix = 1.0f;
  material_update_layout(m);
  return m;
}

void material_destroy(RenderMaterial* material) { tracked_free(material); }

Renderer* renderer_create(RenderTarget* target, float view_width, float view_height, float focal,
                          uint32_t flags) {
  auto* r = static_cast<Renderer*>(tracked_alloc(sizeof(Renderer)));
  if (r == nullptr) return nullptr;
  std::memset(r, 0, sizeof *r);
  r->flags = flags & 3;
  r->one = 1;
  r->target = target;
  r->near_value = 40.0f;
  r->far_value = FLT_MAX;
  if (flags & 4) {
    r->default_material = material_create();
    if (r->default_material == nullptr) {
      tracked_free(r);
      return nullptr;
    }
  }
  renderer_set_projection(r, view_width, view_height, focal, flags);
  return r;
}

void renderer_destroy(Renderer* renderer) {
  if (renderer == nullptr) return;
  material_destroy(renderer->default_material);
  tracked_free(renderer);
}

int renderer_set_projection(Renderer* r, float view_width, float view_height, float focal, uint32_t) {
  if (r == nullptr) return 0;
  float width = r->target != nullptr ? static_cast<float>(r->target->width) : 0.0f;
  float height = r->target != nullptr ? static_cast<float>(r->target->height) : 0.0f;
  r->focal = focal;
  r->view_width = view_width;
  r->view_height = view_height;
  r->x_scale = (width / view_width) * focal;
  r->y_scale = focal * (height / view_height);
  r->centre_x = width * 0.5f;
  r->centre_y = height * 0.5f;
  float f = focal + 0.5f;
  const float normals[4][3] = {
      {-f, 0, -view_width / 2}, {f, 0, -view_width / 2}, {0, f, -view_height / 2}, {0, -f, -view_height / 2}};
  for (int i = 0; i < 4; ++i) vec3_normalized(normals[i], &r->planes[i].x);
  return 1;
}

void renderer_project(const Renderer* r, float* out, const float* in) {
  float x = in[0], y = in[1], z = in[2];
  float reciprocal = 1.0f / (r->focal + z);
  out[0] = r->centre_x + x * r->x_scale * reciprocal;
  out[1] = r->centre_y - y * r->y_scale * reciprocal;
  out[2] = z;
}

namespace {

// Where a triangle lies against the clip planes: bit i of inside when all
// three points lie strictly inside plane i (plane . p < 0), of outside when
// all three lie strictly outside it (> 0); NaN counts as neither. A plane
// the polygon lies inside leaves it as it is (every edge emits its start
// vertex and nothing else); one it lies outside leaves nothing.
struct PlaneSides {
  int inside, outside;
};

inline PlaneSides plane_sides(const Renderer* r, const float* p0, const float* p1, const float* p2) {
  const Vec3* planes = r->planes;
#if defined(__SSE2__)
  // The four planes in the four lanes, the same products and sums per lane
  // as dot3 makes them.
  const __m128 nx = _mm_setr_ps(planes[0].x, planes[1].x, planes[2].x, planes[3].x);
  const __m128 ny = _mm_setr_ps(planes[0].y, planes[1].y, planes[2].y, planes[3].y);
  const __m128 nz = _mm_setr_ps(planes[0].z, planes[1].z, planes[2].z, planes[3].z);
  const __m128 zero = _mm_setzero_ps();
  __m128 inside = _mm_castsi128_ps(_mm_set1_epi32(-1));
  __m128 outside = inside;
  const float* points[3] = {p0, p1, p2};
  for (const float* p : points) {
    const __m128 d = _mm_add_ps(_mm_add_ps(_mm_mul_ps(nx, _mm_set1_ps(p[0])), _mm_mul_ps(ny, _mm_set1_ps(p[1]))),
                                _mm_mul_ps(nz, _mm_set1_ps(p[2])));
    inside = _mm_and_ps(inside, _mm_cmplt_ps(d, zero));
    outside = _mm_and_ps(outside, _mm_cmpgt_ps(d, zero));
  }
  return {_mm_movemask_ps(inside), _mm_movemask_ps(outside)};
#else
  PlaneSides sides = {0, 0};
  for (int i = 0; i < 4; ++i) {
    const float* n = &planes[i].x;
    const float d[3] = {dot3(n, p0), dot3(n, p1), dot3(n, p2)};
    if (d[0] < 0 && d[1] < 0 && d[2] < 0) sides.inside |= 1 << i;
    if (d[0] > 0 && d[1] > 0 && d[2] > 0) sides.outside |= 1 << i;
  }
  return sides;
#endif
}

// renderer_project of a point whose z is still eye-relative: out gets the
// screen x, y and the camera-space z (out may be in).
inline void project_eye_relative(const Renderer* r, float focal, const float* in, float* out) {
  const float x = in[0], y = in[1], z = in[2] - focal;
  const float reciprocal = 1.0f / (focal + z);
  out[0] = r->centre_x + x * r->x_scale * reciprocal;
  out[1] = r->centre_y - y * r->y_scale * reciprocal;
  out[2] = z;
}

// The first floats of a stage vertex from a caller's vertex: the common
// sizes as fixed copies, so that no library call is made for them.
inline void copy_floats(float* out, const float* in, int count) {
  switch (count) {
    case 3:
      std::memcpy(out, in, sizeof(float) * 3);
      break;
    case 5:
      std::memcpy(out, in, sizeof(float) * 5);
      break;
    default:
      for (int k = 0; k < count; ++k) out[k] = in[k];
      break;
  }
}

// SKIP_INSIDE hands a triangle that lies inside all four planes straight on,
// drops one that lies outside the first plane it is not inside, leaves a
// polygon that lies inside one plane as it is instead of copying it through
// that plane's clipping, and drops one that lies outside it; all give what
// clipping gives. The plain form (renderer_draw_triangle_plain) clips through
// every plane and is the reference the fast one is tested against.
template <bool SKIP_INSIDE>
int draw_triangle(Renderer* r, RenderMaterial* material, float* p0, float* p1, float* p2) {
  if (r == nullptr || p0 == nullptr || p1 == nullptr || p2 == nullptr) return 0;
  float focal = r->focal;
  if (p0[2] < -focal && p1[2] < -focal && p2[2] < -focal) return 0;

  RenderMaterial* m = material != nullptr ? material : r->default_material;
  if (m == nullptr) return -1;
  // The layout follows the flags of the material used, the default one
  // included, so that the size checks below always see the right layout; it
  // is recomputed only when the flags differ from the ones it was made for.
  if (m->layout.flags != m->flags) material_update_layout(m);
  const MaterialLayout& layout = m->layout;
  if (material_vertex_floats(m) > RENDER_MAX_VERTEX_FLOATS) return 0;
  uint32_t flags = m->flags;

  if (!(flags & MATERIAL_DOUBLE_SIDED)) {
    float e1[3], e2[3], n[3];
    vec3_sub(p1, p0, e1);
    vec3_sub(p2, p0, e2);
    vec3_cross3(e1, e2, n);
    const float eye_p0[3] = {p0[0], p0[1], p0[2] + focal};
    float d = vec3_dot3(n, eye_p0);
    if (d > 0 && (flags & MATERIAL_CULL_BACK)) return 0;
    if (d <= 0 && (flags & MATERIAL_CULL_FRONT)) return 0;
  }

  bool lit = (flags & MATERIAL_LIT) != 0;
  if (lit) {
    int normal = layout.normal_offset;
    if (flags & MATERIAL_SMOOTH) {
      float* vertices[3] = {p0, p1, p2};
      float colours[3][3];
      for (int i = 0; i < 3; ++i)
        light_point(r, m, vertices[i], vertices[i] + normal, vertices[i], colours[i]);
      for (int i = 0; i < 3; ++i) std::memcpy(vertices[i] + normal, colours[i], sizeof colours[i]);
    } else {
      float centroid[3];
      vec3_add(p0, p1, centroid);
      vec3_add(centroid, p2, centroid);
      vec3_scale(1.0f / 3.0f, centroid, centroid);
      float colour[3];
      light_point(r, m, centroid, p0 + normal, p0, colour);
      std::memcpy(p0 + normal, colour, sizeof colour);
      std::memcpy(p1 + normal, colour, sizeof colour);
      std::memcpy(p2 + normal, colour, sizeof colour);
    }
  }

  // Through the callers' arrays (one array may be given twice).
  p0[2] += focal;
  p1[2] += focal;
  p2[2] += focal;

  // Two stage buffers ping-pong through the four planes. A stage vertex
  // holds its floats and zeros up to the stride.
  Polygon stage[2];
  Polygon* in = &stage[0];
  Polygon* out = &stage[1];
  const float* sources[3] = {p0, p1, p2};
  const bool flat_colour = !lit && (flags & MATERIAL_FLAT_COLOUR);
  const int copied = flat_colour ? layout.attribute_count + 3 : 3 + layout.attribute_count + (lit ? 3 : 0);

  // The first plane that does not leave the triangle as it is: where the
  // triangle lies wholly outside it, nothing is drawn; from there on it is
  // clipped plane by plane.
  int first_plane = 0;
  if (SKIP_INSIDE) {
    const PlaneSides sides = plane_sides(r, p0, p1, p2);
    while (first_plane < 4 && (sides.inside >> first_plane & 1)) ++first_plane;
    if (first_plane < 4 && (sides.outside >> first_plane & 1)) return 0;
  }
  if (first_plane == 4) {
    // The triangle as clipping and projection would leave it, made in one
    // pass: projected x, y and camera-space z, the rest as copied.
    for (int i = 0; i < 3; ++i) {
      float* v = in->v[i];
      const float* s = sources[i];
      std::memset(v, 0, sizeof(float) * STRIDE);
      project_eye_relative(r, focal, s, v);
      for (int k = 3; k < copied; ++k) v[k] = s[k];
      if (flat_colour) {
        v[copied] = m->diffuse[0];
        v[copied + 1] = m->diffuse[1];
        v[copied + 2] = m->diffuse[2];
      }
    }
    if (PolygonFiller filler = r->filler_override) {
      filler(r->target, m, in->v[0], in->v[1], in->v[2]);
    } else {
      polygon_dispatch(r->target, m, in->v[0], in->v[1], in->v[2]);
    }
    return 1;
  }

  for (int i = 0; i < 3; ++i) {
    float* v = in->v[i];
    std::memset(v, 0, sizeof(float) * STRIDE);
    copy_floats(v, sources[i], copied);
    if (flat_colour) std::memcpy(v + copied, m->diffuse, sizeof(float) * 3);
  }
  in->count = 3;

  for (int plane = first_plane; plane < 4; ++plane) {
    const float* p = &r->planes[plane].x;
    float distance[RENDER_MAX_POLYGON_VERTICES];
    const int side = plane_distances(in, p, distance);
    if (SKIP_INSIDE && (side & PLANE_INSIDE)) continue;
    if (SKIP_INSIDE && (side & PLANE_OUTSIDE)) return 0;
    if (!clip_plane(in, out, p, distance)) return 0;
    if (out->count < 3) return 0;
    Polygon* t = in;
    in = out;
    out = t;
  }

  int n = in->count;
  for (int i = 0; i < n; ++i) project_eye_relative(r, focal, in->v[i], in->v[i]);

  RenderTarget* target = r->target;
  if (PolygonFiller filler = r->filler_override) {
    for (int k = 1; k <= n - 2; ++k) filler(target, m, in->v[0], in->v[k], in->v[k + 1]);
  } else {
    for (int k = 1; k <= n - 2; ++k) polygon_dispatch(target, m, in->v[0], in->v[k], in->v[k + 1]);
  }
  return n - 2;
}

}  // namespace

int renderer_draw_triangle(Renderer* r, RenderMaterial* material, float* p0, float* p1, float* p2) {
  return draw_triangle<true>(r, material, p0, p1, p2);
}

int renderer_draw_triangle_plain(Renderer* r, RenderMaterial* material, float* p0, float* p1, float* p2) {
  return draw_triangle<false>(r, material, p0, p1, p2);
}
