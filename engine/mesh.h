// Polygon meshes from ".v3o" files, the process-wide texture cache they share,
// and the SceneObject record that the scene loader, the scene player and the 3D
// effects position, animate and draw.
#pragma once
#include <cstdint>

#include "engine/vecmath.h"

struct Picture;
struct KeyTrack;

constexpr uint32_t V3O_MAGIC = 0x56334F00;  // "V3O\0", read big-endian
constexpr uint16_t V3O_VERSION = 0x0125;
constexpr int MESH_NAME_SIZE = 32;
constexpr int MESH_TEXT_SIZE = 64;  // material and texture names in the file

// Material flags; only these four bits are ever examined.
constexpr uint32_t MATERIAL_FLAT = 0x02;
constexpr uint32_t MATERIAL_SMOOTH = 0x04;
constexpr uint32_t MATERIAL_TEXTURED = 0x10;  // triangles carry u, v in the file
constexpr uint32_t MATERIAL_ENVMAP = 0x80;

// Face flags, tested in this order.
constexpr uint32_t FACE_POINT = 0x01;
constexpr uint32_t FACE_LINE = 0x02;
constexpr uint32_t FACE_TRIANGLE = 0x04;

struct MeshMaterial {
  char name[MESH_TEXT_SIZE + 1];  // always terminated
  uint32_t flags;
  uint32_t colour;  // red in the low byte, then green, blue; top byte 0
  int32_t texture;  // index into textures; checked at load for textured materials
};

struct MeshTexture {
  char name[MESH_TEXT_SIZE + 1];
  Picture* picture;  // owned by the texture cache, or null when it failed to load
};

struct MeshFace {
  uint32_t flags;
  int32_t material;  // checked at load
  int32_t a, b, c;   // vertex indices the face's flags give, checked at load; others 0
  float u[3], v[3];
};

struct Mesh {
  char name[MESH_NAME_SIZE + 1];
  int32_t material_count;
  int32_t texture_count;
  int32_t face_count;
  int32_t vertex_count;
  MeshMaterial* materials;
  MeshTexture* textures;
  MeshFace* faces;
  Vec3* vertices;  // object space
  Vec3* normals;   // unit vertex normals
  // Work arrays the scene player fills each time it draws the mesh.
  Vec3* eye_vertices;
  Vec3* eye_normals;
  Vec3* screen_vertices;
};

// Error codes of the mesh module (mesh_error_text gives their texts).
enum MeshError {
  MESH_OK = 0,
  MESH_CANNOT_OPEN = 1,
  MESH_NO_MEMORY = 2,
  MESH_BAD_MAGIC = 3,
  MESH_BAD_VERSION = 4,
  // The file ends before its tables do, a count is negative or larger than
  // the file could hold, or an index points outside its table.
  MESH_CORRUPT = 5,
};

// Loads a mesh; texture names are looked up under texture_dir ("%s/%s") when it
// is non-empty. Null on failure, with nothing kept; the error code stays set
// until the next failure.
Mesh* mesh_load(const char* path, const char* texture_dir);
// Releases the mesh and its arrays (textures belong to the cache); null is ignored.
void mesh_free(Mesh* mesh);
const char* mesh_error_text();
int mesh_error_code();

void mesh_translate(Mesh* mesh, float dx, float dy, float dz);
void mesh_scale(Mesh* mesh, float sx, float sy, float sz);
float mesh_radius(const Mesh* mesh);  // largest vertex distance; 0 without vertices
// Smooth normals from the current vertices (area-weighted face normals).
void mesh_compute_normals(Mesh* mesh);
// The rgba pixels of a material's texture when they can be read as 256 x 256
// texels (at least 65536 pixels), else null: the triangle slots read every
// texture that way, so a missing or smaller picture must never reach them.
const uint32_t* mesh_texture_256(const Mesh* mesh, int32_t material);

// The cached picture for exactly this path (case-sensitive), loading and
// caching it on first use; null when it cannot be loaded (nothing is cached
// then). The cache is never emptied.
Picture* texture_cache_get(const char* path);

// Scene object kinds.
constexpr int32_t OBJECT_MESH = 1;     // "v3o"
constexpr int32_t OBJECT_PICTURE = 2;  // "vio"
constexpr int32_t OBJECT_CAMERA = 3;   // "vcam"
constexpr int32_t OBJECT_SOUND = 4;    // "vsnd"
constexpr int32_t OBJECT_LIGHT = 5;
constexpr int32_t OBJECT_EMPTY = 6;    // "null"

constexpr uint32_t OBJECT_VISIBLE = 0x02;
constexpr uint32_t OBJECT_VECTOR_ROTATION = 0x04;  // stored, never examined

struct SceneObject {
  int32_t kind;
  uint32_t flags;
  SceneObject* prev;  // links in the scene's object or light list
  SceneObject* next;
  SceneObject* parent;
  float radius;
  KeyTrack* track;  // null when the scene gave the element no usable track
  Mat3 matrix;      // orientation in camera space, rebuilt every frame
  Vec3 position;    // position in camera space, rebuilt every frame
  float unused_scale;
  int32_t angle_add[3];
  int32_t parent_number;  // 1-based, -1 when none was given
  // The Mesh for every kind but lights (null until a mesh is loaded), the
  // SceneLight for kind 5.
  void* payload;
};

enum ObjectError {
  OBJECT_OK = 0,
  OBJECT_NO_MEMORY = 2,
  OBJECT_MESH_FAILED = 4,
};

// A zero-filled object of kind 0, visible, radius 1, parent number -1; null
// (object error 2) when memory runs out.
SceneObject* object_create();
// Kind 1 loads the mesh (object error 4 and null on failure; a mesh loaded
// earlier is released first); kind 2 only prints its loading line; any other
// kind prints the mismatch line. Returns the object otherwise.
SceneObject* object_load(SceneObject* object, const char* path, const char* texture_dir);
void object_update_radius(SceneObject* object);
const char* object_error_text();
int object_error_code();
// Releases the object, its track and its mesh or light payload; null is ignored.
void object_free(SceneObject* object);

// The object's mesh when it is a mesh object that has one, else null.
inline Mesh* object_mesh(const SceneObject* object) {
  return object && object->kind == OBJECT_MESH ? static_cast<Mesh*>(object->payload) : nullptr;
}
