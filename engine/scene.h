// Animated scenes from ".v3d" text files: mesh and empty objects, point
// lights and one camera, each moved by a key track. The intro loads its scene
// here; the scene player evaluates and draws it.
#pragma once
#include <cstdint>

#include "engine/mesh.h"
#include "engine/vecmath.h"

struct KeyTrack;

// Light flags (added up by the file's directives).
constexpr uint32_t LIGHT_OMNI = 0x01;
constexpr uint32_t LIGHT_SPOT = 0x02;
constexpr uint32_t LIGHT_EXACT = 0x04;    // flat faces are lit from their centroid
constexpr uint32_t LIGHT_FALLOFF = 0x08;

// The payload of a light object (kind 5).
struct SceneLight {
  uint32_t flags;
  uint8_t r, g, b;  // stored, not used by the player
  float falloff;
  float intensity;  // the file's value times 63
};

// Camera flags.
constexpr uint32_t CAMERA_FREE = 0x02;       // added at the end of a block without a target
constexpr uint32_t CAMERA_TARGET = 0x04;     // looks at its target object
constexpr uint32_t CAMERA_DEFAULT = 0x08;    // set at creation
constexpr uint32_t CAMERA_POSTARGET = 0x10;  // looks at look_at

struct SceneCamera {
  uint32_t flags;
  Vec3 look_at;  // (0, 0, 0); nothing in the file sets it
  Vec3 up;       // "upv", (0, 10, 0); stored, not used by the player
  Mat3 matrix;   // rebuilt by the player's prepare
  KeyTrack* track;
  SceneObject* target;
  int32_t angle_add[3];  // stored, not used by the player
  int32_t target_number;
  float depth_offset;  // 400
  int32_t reserved;
};

struct Scene {
  SceneCamera* camera;   // the file's last camera block, or null
  SceneObject* objects;  // mesh and empty objects, in file order
  SceneObject* lights;   // light objects, in reverse file order
  uint8_t ambient[3];    // stored for the caller
  uint8_t maxlight[3];   // stored for the caller
  int32_t reserved;
  float time;  // set by the caller before each prepare
  float fps;   // 40, stored for the caller
  float far_clip;
  float near_clip;
};

enum SceneError {
  SCENE_OK = 0,
  SCENE_CANNOT_OPEN = 1,
  SCENE_NO_MEMORY = 2,
  SCENE_PARSE = 3,
  SCENE_OBJECT_FAILED = 4,
};

// Loads a scene; ".v3o" names are prefixed by object_dir ("%s/%s") when it is
// non-empty, and texture_dir goes to the mesh loader. Null on any error, with
// nothing kept. A malformed number or a missing value ends the process through
// the tokenizer (a fatal handler that does not return leaves the pieces of the
// cut-short load to be released by the next scene_load).
Scene* scene_load(const char* path, const char* object_dir, const char* texture_dir);
// Releases the scene with its objects, lights, camera, tracks and meshes.
void scene_free(Scene* scene);
const char* scene_error_text();
int scene_error_code();

inline SceneLight* object_light(const SceneObject* object) {
  return object && object->kind == OBJECT_LIGHT ? static_cast<SceneLight*>(object->payload) : nullptr;
}
