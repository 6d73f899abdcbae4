// The raytracer's scene: the RrmScene record with its camera, lights and
// objects, and the loader of ".rrm" text files. The realtime raytracing part
// loads its scene here; the content builder parses the scenes it traces.
#pragma once
#include <cstdint>

#include "engine/key_track.h"
#include "engine/vecmath.h"

enum RrmKind : int32_t { RRM_SPHERE = 0, RRM_PLANE = 1, RRM_LIGHT = 2, RRM_CYLINDER = 3 };

enum RrmError : int32_t {
  RRM_NO_ERROR = 0,
  RRM_ERROR_OPEN = 1,
  RRM_ERROR_MEMORY = 2,
  RRM_ERROR_PARSE = 3,
};

// Light type bits (added, never cleared).
constexpr int32_t RRM_LIGHT_SPOT = 1;
constexpr int32_t RRM_LIGHT_OMNI = 2;

struct RrmRay {
  Vec3 origin;
  Vec3 direction;  // unit length
};

struct RrmObject;
// Distance along the ray to the object, or -1 for no hit.
using RrmIntersect = float (*)(const RrmObject* object, const RrmRay* ray);
// Stores the hit fields for a hit at distance along the ray.
using RrmRecordHit = void (*)(RrmObject* object, const RrmRay* ray, float distance);

// One record for renderable objects and for lights.
struct RrmObject {
  int32_t id;
  int32_t kind;
  RrmIntersect intersect;   // null for lights and cylinders
  RrmRecordHit record_hit;  // null for lights and cylinders
  Vec3 position;
  int16_t color[3];
  float diffuse;
  float reflection;
  float specular;
  int32_t n_value;
  // Scratch of the tracer, rewritten at every hit.
  Vec3 hit_normal;
  Vec3 hit_point;
  Vec3 incoming;
  Vec3 reflect_origin;
  Vec3 reflect_dir;
  KeyTrack* track;  // evaluated for lights only: position, then colour
  float falloff;
  float intensity;
  int32_t light_flags;
  float radius;
  float radius_sq;
  Vec3 normal;      // unit length (or zero when the file gave a zero vector)
  Vec3 neg_normal;
};

struct RrmNode {
  RrmObject* item;
  RrmNode* next;
};

struct RrmCamera {
  Vec3 position;
  Vec3 target;
  Vec3 up;
  float zoom;
  float width;   // ray columns, and the view-plane width
  float height;  // ray rows, and the view-plane height
  float plane_scale;
  Vec3 corner;      // derived: top-left of the view plane, relative to the eye
  Vec3 right_span;  // derived
  Vec3 down_span;   // derived
  KeyTrack* track;  // channels 0-2 position, 3-5 target
};

struct RrmScene {
  int16_t bgcolor[3];  // stored only
  float ambient;       // stored only
  RrmCamera* camera;   // null when the file has no camera block
  RrmNode* lights;     // reverse file order
  RrmNode* objects;    // reverse file order
};

// Reads and parses a scene file through the data layer; null on failure, with
// the reason for rrm_error_text. Malformed numbers and a text that ends where
// a number or word is due end the process through the tokenizer.
RrmScene* rrm_load(const char* path);
// Parses a zero-terminated scene text already in memory (the text stays the
// caller's); null on failure, like rrm_load.
RrmScene* rrm_parse_text(const char* text);
// "[RRM] ..." for the last failed load.
const char* rrm_error_text();
// The text of an error code ("[RRM] Unable to open file" for RRM_ERROR_OPEN);
// a parse error carries the last parse message.
const char* rrm_code_text(int32_t code);
// Releases a scene with its camera, lights, objects and tracks; null is
// ignored. The parts never release theirs; tests and tools do.
void rrm_free(RrmScene* scene);
