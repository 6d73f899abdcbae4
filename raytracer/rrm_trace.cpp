// Ray tracing and shading of RRM scenes.
//
// Choices where the scene data can be degenerate:
// - a camera whose target equals its position looks along +z; a view
//   direction parallel to up takes the right vector from the world axis least
//   aligned with the view, so the basis is always finite;
// - a light exactly at a hit point (distance 0) lights nothing there;
// - highlight exponents below 1 count as 1 (the broadest highlight), so an
//   object without an n_value still gets a shaped highlight;
// - colour sums saturate to 16 bits, negative components pack as 0;
// - cylinders have no routines and are never hit (nor do they cast shadows).
#include "raytracer/rrm_trace.h"

#include "display/output_driver.h"
#include "raytracer/rrm_packet.h"
#include "raytracer/rrm_vec.h"

namespace {

// Reflected direction and the hit fields shared by both kinds.
void store_hit(RrmObject* object, const RrmRay* ray, const Vec3& point, const Vec3& normal) {
  // Shadow rays and the reflected ray both start at this lifted point; from the bare surface,
  // rounding could give a tiny positive distance to the same object, so it would shadow or reflect
  // itself.
  const Vec3 lifted = rv_add(point, rv_scale(normal, RRM_SURFACE_OFFSET));
  const float nd = rv_dot(normal, ray->direction);
  // Mirrors the direction about a unit normal: direction (0.6, -0.8, 0) on normal (0, 1, 0) gives
  // nd = -0.8 and (0.6, 0.8, 0).
  const Vec3 reflected = rv_sub(ray->direction, rv_scale(normal, 2.0f * nd));
  object->hit_normal = normal;
  object->hit_point = lifted;
  object->incoming = ray->direction;
  object->reflect_origin = lifted;
  object->reflect_dir = reflected;
}

}  // namespace

// Run this after any change to position, target, up, zoom, width or height, because
// camera_primary_ray uses the derived corner and spans as they stand.
void camera_update_basis(RrmCamera* camera) {
  Vec3 view = rv_normalise(rv_sub(camera->target, camera->position));
  // Written as a negated comparison so that a NaN view takes the fallback too.
  if (!(rv_dot(view, view) > 0.0f)) view = rv_make(0.0f, 0.0f, 1.0f);
  Vec3 right = rv_normalise(rv_cross(camera->up, view));
  if (!(rv_dot(right, right) > 0.0f)) {
    const float ax = std::fabs(view.x), ay = std::fabs(view.y), az = std::fabs(view.z);
    const Vec3 axis = (ax <= ay && ax <= az) ? rv_make(1, 0, 0) : (ay <= az ? rv_make(0, 1, 0) : rv_make(0, 0, 1));
    right = rv_normalise(rv_cross(axis, view));
  }
  // With up (0, 1, 0) and view (0, 0, 1), right is (1, 0, 0) and down is (0, -1, 0), so rows run
  // from top to bottom.
  const Vec3 down = rv_normalise(rv_cross(right, view));
  // Each span is half the view plane, so with the loader's plane_scale of 2 the grid covers its
  // full width and height.
  camera->right_span = rv_scale(right, camera->width / 2.0f);
  camera->down_span = rv_scale(down, camera->height / 2.0f);
  camera->corner = rv_sub(rv_sub(rv_scale(view, camera->zoom), camera->right_span), camera->down_span);
}

RrmRay camera_primary_ray(const RrmCamera* camera, int i, int j) {
  // With width 60 and plane_scale 2, column 0 gives 0 (the left edge), column 30 gives 1 (the
  // centre) and column 59 about 1.97, just short of the right edge.
  const float sx = static_cast<float>(i) * camera->plane_scale / camera->width;
  const float sy = static_cast<float>(j) * camera->plane_scale / camera->height;
  const Vec3 through =
      rv_add(rv_add(camera->corner, rv_scale(camera->right_span, sx)), rv_scale(camera->down_span, sy));
  return RrmRay{camera->position, rv_normalise(through)};
}

// Needs a unit direction. tca is the distance to the point nearest the centre, and h is the
// squared half chord: a centre 5 ahead with radius 1 gives h = 25 - 25 + 1 = 1 and a hit at 4.
// Only the near crossing is returned, so an origin inside the sphere gets a negative value, which
// callers reject.
float sphere_intersect(const RrmObject* object, const RrmRay* ray) {
  const Vec3 l = rv_sub(object->position, ray->origin);
  const float tca = rv_dot(l, ray->direction);
  if (tca <= 0.0f) return RRM_MISS;
  const float h = tca * tca - rv_dot(l, l) + object->radius_sq;
  if (h <= 0.0f) return RRM_MISS;
  return tca - std::sqrt(h);
}

// A plane behind the origin gives a negative distance other than RRM_MISS, so callers must test
// for t > 0 rather than compare with RRM_MISS.
float plane_intersect(const RrmObject* object, const RrmRay* ray) {
  const float den = rv_dot(object->normal, ray->direction);
  if (den == 0.0f) return RRM_MISS;
  return (rv_dot(object->normal, object->position) - rv_dot(object->normal, ray->origin)) / den;
}

void sphere_record_hit(RrmObject* object, const RrmRay* ray, float distance) {
  const Vec3 point = rv_add(ray->origin, rv_scale(ray->direction, distance));
  const Vec3 d = rv_sub(point, object->position);
  // The point lies one radius from the centre, so this division already gives unit length.
  const Vec3 normal{d.x / object->radius, d.y / object->radius, d.z / object->radius};
  store_hit(object, ray, point, normal);
}

void plane_record_hit(RrmObject* object, const RrmRay* ray, float distance) {
  const Vec3 point = rv_add(ray->origin, rv_scale(ray->direction, distance));
  // The normal is turned against the ray, so the lift in store_hit goes to the side the ray came
  // from and both faces of a plane can be lit.
  const Vec3 normal = rv_dot(object->normal, ray->direction) > 0.0f ? object->neg_normal : object->normal;
  store_hit(object, ray, point, normal);
}

RrmObject* rrm_nearest_hit(const RrmRay* ray, const RrmNode* objects, float* distance) {
  float best = RRM_FAR;
  RrmObject* hit = nullptr;
  for (const RrmNode* node = objects; node; node = node->next) {
    RrmObject* object = node->item;
    if (!object || !object->intersect) continue;
    const float t = object->intersect(object, ray);
    if (t > 0.0f && t < best) {
      best = t;
      hit = object;
    }
  }
  if (distance) *distance = best;
  return hit;
}

// Reads the hit scratch in the object, so record_hit must have run on it for the current ray.
void rrm_shade(const RrmObject* object, const RrmScene* scene, int16_t out[3]) {
  float sum[3] = {0.0f, 0.0f, 0.0f};
  const Vec3 point = object->hit_point;
  const Vec3 normal = object->hit_normal;
  const Vec3 reflected = object->reflect_dir;
  for (const RrmNode* node = scene->lights; node; node = node->next) {
    const RrmObject* light = node->item;
    if (!light) continue;
    const Vec3 v = rv_sub(light->position, point);
    const float dist = rv_length(v);
    if (!(dist > 0.0f)) continue;
    // The unit direction makes blocker distances directly comparable with dist, so objects beyond
    // the light cast no shadow.
    const RrmRay shadow{point, Vec3{v.x / dist, v.y / dist, v.z / dist}};

    bool blocked = false;
    for (const RrmNode* other = scene->objects; other && !blocked; other = other->next) {
      const RrmObject* blocker = other->item;
      if (!blocker || !blocker->intersect) continue;
      const float t = blocker->intersect(blocker, &shadow);
      blocked = t > 0.0f && t < dist;
    }
    if (blocked) continue;

    const float d = rv_dot(shadow.direction, normal);
    if (d > 0.0f) {
      // Diffuse light takes only the object's colour and ignores distance: colour 200, diffuse 0.5
      // and d 0.8 add 80.
      const float weight = d * object->diffuse;
      for (int k = 0; k < 3; k++) sum[k] += static_cast<float>(object->color[k]) * weight;
    }
    const float e = rv_dot(reflected, shadow.direction);
    if (e > 0.0f) {
      // The highlight takes the light's colour and weakens with distance: specular 1 at distance
      // 50 gives a factor of 2 before the power term.
      const float f = object->specular * RRM_HIGHLIGHT_SCALE / dist * rv_power(e, object->n_value);
      for (int k = 0; k < 3; k++) sum[k] += static_cast<float>(light->color[k]) * f;
    }
  }
  for (int k = 0; k < 3; k++) out[k] = rv_to_int16(sum[k]);
}

void rrm_trace_ray(const RrmRay* ray, const RrmScene* scene, int16_t out[3]) {
  int16_t acc[3] = {0, 0, 0};
  float weight = 1.0f;
  RrmRay current = *ray;
  for (int depth = 0; depth < RRM_TRACE_DEPTH; depth++) {
    float t = 0.0f;
    RrmObject* object = rrm_nearest_hit(&current, scene->objects, &t);
    // A miss on the first ray leaves black, while a miss after a reflection keeps the share
    // already gathered.
    if (!object || !object->record_hit) break;
    object->record_hit(object, &current, t);
    // With reflection 0.25 the first hit counts 0.75 and passes on a weight of 0.25, which the
    // second hit scales by its own 1 - reflection.
    const float f = (1.0f - object->reflection) * weight;
    int16_t c[3];
    rrm_shade(object, scene, c);
    // The sum goes back to 16 bits after each hit; the packet path must repeat these operations in
    // this order to give identical pixels.
    for (int k = 0; k < 3; k++) acc[k] = rv_to_int16(static_cast<float>(c[k]) * f + static_cast<float>(acc[k]));
    weight = weight * object->reflection;
    current = RrmRay{object->reflect_origin, object->reflect_dir};
  }
  for (int k = 0; k < 3; k++) out[k] = acc[k];
}

uint32_t rrm_pack_color(const int16_t color[3]) {
  uint32_t bytes[3];
  for (int k = 0; k < 3; k++) {
    const int32_t c = color[k];
    bytes[k] = c > 255 ? 255u : (c < 0 ? 0u : static_cast<uint32_t>(c));
  }
  return pixel_rgb(bytes[0], bytes[1], bytes[2]);
}

void rrm_trace_image_plain(const RrmCamera* camera, const RrmScene* scene, PixelBuffer* image) {
  if (!camera || !scene || !image || !image->pixels) return;
  for (int j = 0; static_cast<float>(j) < camera->height && j < image->height; j++) {
    uint32_t* row = image->pixels + static_cast<int64_t>(j) * image->width;
    // The float comparison lets a fractional width round up: 60.5 traces 61 columns.
    for (int i = 0; static_cast<float>(i) < camera->width && i < image->width; i++) {
      const RrmRay ray = camera_primary_ray(camera, i, j);
      int16_t c[3];
      rrm_trace_ray(&ray, scene, c);
      row[i] = rrm_pack_color(c);
    }
  }
}

void rrm_trace_image(const RrmCamera* camera, const RrmScene* scene, PixelBuffer* image) {
  if (!camera || !scene || !image || !image->pixels) return;
  // A refused scene has had nothing written, so the plain path can start from the first pixel.
  if (!rrm_trace_image_packets(camera, scene, image)) rrm_trace_image_plain(camera, scene, image);
}

void rrm_animate(RrmScene* scene, float time) {
  if (!scene) return;
  RrmCamera* camera = scene->camera;
  if (camera && camera->track) {
    track_evaluate(camera->track, time);
    const float* v = camera->track->values;
    camera->position = rv_make(v[0], v[1], v[2]);
    camera->target = rv_make(v[3], v[4], v[5]);
    // The track has just moved position and target, so without this the rays would keep the
    // previous view direction.
    camera_update_basis(camera);
  }
  for (RrmNode* node = scene->lights; node; node = node->next) {
    RrmObject* light = node->item;
    if (!light || !light->track) continue;
    track_evaluate(light->track, time);
    const float* v = light->track->values;
    light->position = rv_make(v[0], v[1], v[2]);
    for (int k = 0; k < 3; k++) light->color[k] = rv_to_int16(v[3 + k]);
  }
}
