// The ".v3o" loader, the texture cache and the scene object functions.
// Every count and index in a file is checked before it is used: a damaged
// file fails with "[V3O] Corrupt file", never with a stray read or write.
#include "engine/mesh.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "engine/key_track.h"
#include "services/alloc.h"
#include "services/file.h"
#include "services/picture.h"
#include "services/printable.h"

namespace {

// A node of the singly linked texture cache, keyed by the exact path string. The node owns its
// path copy and the picture; meshes only borrow the picture pointer, so mesh_free must leave it
// alone.
struct TextureCacheEntry {
  TextureCacheEntry* next;
  char* path;  // the whole path, however long
  Picture* picture;
};

// State shared by the loaders here. A failure overwrites the matching error code and a success
// never sets it back to OK, so a code tells something only after a call has reported failure.
struct MeshState {
  int error = MESH_OK;
  int object_error = OBJECT_OK;
  TextureCacheEntry* cache = nullptr;  // newest first, never emptied
  char object_message[256];
};

MeshState mesh_state;

// 4 bytes of magic, 2 of version, the name, then five 4-byte integers.
constexpr int32_t HEADER_SIZE = 58;
constexpr int32_t TEXTURE_ENTRY_SIZE = 68;
// The name field, 4 bytes of flags, 3 colour bytes and a 4-byte texture index: 75 - 11 leaves 64
// for the name. Change this together with the reads in mesh_load, because the size check there
// depends on it.
constexpr int32_t MATERIAL_ENTRY_SIZE = 75;
constexpr int32_t VERTEX_ENTRY_SIZE = 12;
constexpr int32_t FACE_MIN_SIZE = 8;  // flags and material index

// The subtraction is done in 64 bits and the position is tested first, so a position outside the
// file gives false for a count of zero too.
bool bytes_left(const MemFile* file, int64_t count) {
  return file->position >= 0 && file->position <= file->size &&
         int64_t(file->size) - file->position >= count;
}

// Reads a fixed-width field that need not be terminated in the file. The buffer must have room for
// size + 1 bytes, and the caller checks beforehand that the field is there.
void read_text(MemFile* file, char* out, int32_t size) {
  data_read(out, 1, size, file);
  out[size] = 0;
}

// "%s/%s" of dir and name when dir is non-empty, else the name; a counted block.
char* join_path(const char* dir, const char* name) {
  const size_t dir_length = dir ? std::strlen(dir) : 0;
  const size_t name_length = std::strlen(name);
  // Room for the slash is reserved even when no directory is given. The terminator is not written
  // below: both copies leave the last byte alone and rely on counted_alloc handing out zeroed
  // memory.
  char* path = static_cast<char*>(counted_alloc(dir_length + 1 + name_length + 1));
  if (!path) return nullptr;
  if (dir_length) {
    std::memcpy(path, dir, dir_length);
    path[dir_length] = '/';
    std::memcpy(path + dir_length + 1, name, name_length);
  } else {
    std::memcpy(path, name, name_length);
  }
  return path;
}

// The common way out of mesh_load: records the code, releases whatever exists so far and returns
// null for the caller to pass on. The mesh may be half built, since arrays not yet allocated are
// still null pointers in its zeroed block.
Mesh* fail(Mesh* mesh, MemFile* file, int code) {
  mesh_state.error = code;
  mesh_free(mesh);
  if (file) data_close(file);
  return nullptr;
}

bool vertex_ok(const Mesh* mesh, int32_t index) { return index >= 0 && index < mesh->vertex_count; }

// An array for the mesh read from path; a failure prints the cause line
// naming the file.
template <typename T>
bool alloc_array(T** out, int32_t count, const char* path) {
  // An empty table counts as success and leaves the pointer as it was, null in a new mesh. Code
  // using the arrays must therefore go by the counts, not by the pointers.
  if (count <= 0) return true;
  *out = static_cast<T*>(data_alloc(size_t(count) * sizeof(T), path));
  return *out != nullptr;
}

}  // namespace

// Reads the tables in file order: textures, materials, vertices, faces. The order carries the
// checks, as a material is tested against the texture count, and a face needs its material's flags
// to know its own length.
Mesh* mesh_load(const char* path, const char* texture_dir) {
  MemFile* file = data_open(path, "rb");
  if (!file) return fail(nullptr, nullptr, MESH_CANNOT_OPEN);
  if (data_read_u32_be(file) != V3O_MAGIC) return fail(nullptr, file, MESH_BAD_MAGIC);
  if (data_read_u16_be(file) != V3O_VERSION) return fail(nullptr, file, MESH_BAD_VERSION);
  // The magic and version already took 6 bytes, so 52 must remain for the rest of the header.
  if (!bytes_left(file, HEADER_SIZE - 6)) return fail(nullptr, file, MESH_CORRUPT);

  Mesh* mesh = static_cast<Mesh*>(counted_alloc(sizeof(Mesh)));
  if (!mesh) return fail(nullptr, file, MESH_NO_MEMORY);
  read_text(file, mesh->name, MESH_NAME_SIZE);
  data_read_int32(file);  // stored, unused
  mesh->material_count = data_read_int32(file);
  mesh->texture_count = data_read_int32(file);
  mesh->face_count = data_read_int32(file);
  mesh->vertex_count = data_read_int32(file);

  // Counts are checked against what the rest of the file can hold before
  // anything is allocated, so a damaged header cannot ask for gigabytes.
  const int64_t materials = mesh->material_count, textures = mesh->texture_count;
  const int64_t faces = mesh->face_count, vertices = mesh->vertex_count;
  // The 64-bit copies matter here: 2,000,000,000 vertices of 12 bytes make 24,000,000,000, too
  // much for a 32-bit product. Negative counts are refused first, because one could cancel out a
  // large positive count in the sum.
  if (materials < 0 || textures < 0 || faces < 0 || vertices < 0 ||
      !bytes_left(file, textures * TEXTURE_ENTRY_SIZE + materials * MATERIAL_ENTRY_SIZE +
                            vertices * VERTEX_ENTRY_SIZE + faces * FACE_MIN_SIZE)) {
    mesh->material_count = mesh->texture_count = mesh->face_count = mesh->vertex_count = 0;
    return fail(mesh, file, MESH_CORRUPT);
  }

  // The eye and screen arrays are only allocated here, one element per vertex like the normals;
  // loading does not fill them.
  const int32_t v = mesh->vertex_count;
  if (!alloc_array(&mesh->materials, mesh->material_count, path) ||
      !alloc_array(&mesh->textures, mesh->texture_count, path) || !alloc_array(&mesh->vertices, v, path) ||
      !alloc_array(&mesh->normals, v, path) || !alloc_array(&mesh->eye_vertices, v, path) ||
      !alloc_array(&mesh->eye_normals, v, path) || !alloc_array(&mesh->screen_vertices, v, path) ||
      !alloc_array(&mesh->faces, mesh->face_count, path)) {
    return fail(mesh, file, MESH_NO_MEMORY);
  }

  for (int32_t i = 0; i < mesh->texture_count; ++i) {
    MeshTexture& texture = mesh->textures[i];
    read_text(file, texture.name, MESH_TEXT_SIZE);
    data_read_int32(file);  // stored, unused
    char* texture_path = join_path(texture_dir, texture.name);
    if (!texture_path) return fail(mesh, file, MESH_NO_MEMORY);
    texture.picture = texture_cache_get(texture_path);  // a missing texture is no error
    // The cache keeps its own copy of the path, so this one can go whether or not the picture was
    // found.
    counted_free(texture_path);
  }

  for (int32_t i = 0; i < mesh->material_count; ++i) {
    MeshMaterial& material = mesh->materials[i];
    read_text(file, material.name, MESH_TEXT_SIZE);
    material.flags = uint32_t(data_read_int32(file));
    // Three separate statements fix the order of the reads; inside one expression the compiler
    // could call them in any order. Bytes 0x11, 0x22, 0x33 give the colour 0x332211, red lowest.
    const uint32_t r = data_read_byte(file);
    const uint32_t g = data_read_byte(file);
    const uint32_t b = data_read_byte(file);
    material.colour = r | (g << 8) | (b << 16);
    material.texture = data_read_int32(file);
    // Only textured and environment-mapped materials use their texture index,
    // so only theirs must point into the texture table.
    if ((material.flags & (MATERIAL_TEXTURED | MATERIAL_ENVMAP)) &&
        (material.texture < 0 || material.texture >= mesh->texture_count)) {
      return fail(mesh, file, MESH_CORRUPT);
    }
  }

  for (int32_t i = 0; i < v; ++i) {
    mesh->vertices[i].x = data_read_float(file);
    mesh->vertices[i].y = data_read_float(file);
    mesh->vertices[i].z = data_read_float(file);
  }

  for (int32_t i = 0; i < mesh->face_count; ++i) {
    MeshFace& face = mesh->faces[i];
    // The check on the counts allowed only 8 bytes per face, but indices and texture coordinates
    // take more. Two faces may pass it with 16 bytes, yet a first plain triangle alone uses 20, so
    // each face is checked again.
    if (!bytes_left(file, FACE_MIN_SIZE)) return fail(mesh, file, MESH_CORRUPT);
    face.flags = uint32_t(data_read_int32(file));
    face.material = data_read_int32(file);
    if (face.material < 0 || face.material >= mesh->material_count) {
      return fail(mesh, file, MESH_CORRUPT);
    }
    bool ok = true;
    // The first matching flag wins: point, then line, then triangle. A face with none of them has
    // no index data in the file and keeps its zero indices.
    if (face.flags & FACE_POINT) {
      if (!bytes_left(file, 4)) return fail(mesh, file, MESH_CORRUPT);
      face.a = data_read_int32(file);
      ok = vertex_ok(mesh, face.a);
    } else if (face.flags & FACE_LINE) {
      if (!bytes_left(file, 8)) return fail(mesh, file, MESH_CORRUPT);
      face.a = data_read_int32(file);
      face.b = data_read_int32(file);
      ok = vertex_ok(mesh, face.a) && vertex_ok(mesh, face.b);
    } else if (face.flags & FACE_TRIANGLE) {
      const bool textured = mesh->materials[face.material].flags & MATERIAL_TEXTURED;
      // Three indices take 12 bytes; a textured triangle adds three u and three v floats, 24 more.
      // The material's flag decides this, not the face's, so a wrong answer would shift every
      // later face.
      if (!bytes_left(file, textured ? 36 : 12)) return fail(mesh, file, MESH_CORRUPT);
      face.a = data_read_int32(file);
      face.b = data_read_int32(file);
      face.c = data_read_int32(file);
      ok = vertex_ok(mesh, face.a) && vertex_ok(mesh, face.b) && vertex_ok(mesh, face.c);
      if (textured) {
        for (float& u : face.u) u = data_read_float(file);
        for (float& t : face.v) t = data_read_float(file);
      }
    }
    if (!ok) return fail(mesh, file, MESH_CORRUPT);
  }

  data_close(file);
  // Needs the vertices and faces complete and their indices checked, hence last.
  mesh_compute_normals(mesh);
  return mesh;
}

// Accepts a half-built mesh from fail. Pictures stay in the texture cache, where other meshes may
// be using them.
void mesh_free(Mesh* mesh) {
  if (!mesh) return;
  counted_free(mesh->materials);
  counted_free(mesh->textures);
  counted_free(mesh->faces);
  counted_free(mesh->vertices);
  counted_free(mesh->normals);
  counted_free(mesh->eye_vertices);
  counted_free(mesh->eye_normals);
  counted_free(mesh->screen_vertices);
  counted_free(mesh);
}

int mesh_error_code() { return mesh_state.error; }

const char* mesh_error_text() {
  switch (mesh_state.error) {
    case MESH_OK: return "[V3O] No error";
    case MESH_CANNOT_OPEN: return "[V3O] Unable to open file";
    case MESH_NO_MEMORY: return "[V3O] Unable to allocate memory";
    case MESH_BAD_MAGIC: return "[V3O] Not a V3O files";
    case MESH_BAD_VERSION: return "[V3O] Wrong file version";
    case MESH_CORRUPT: return "[V3O] Corrupt file";
    default: return "[V3O] Unknown error!";
  }
}

void mesh_translate(Mesh* mesh, float dx, float dy, float dz) {
  for (int32_t i = 0; i < mesh->vertex_count; ++i) {
    mesh->vertices[i].x += dx;
    mesh->vertices[i].y += dy;
    mesh->vertices[i].z += dz;
  }
}

// Normals are left as they were. After uneven factors they no longer fit the surface until
// mesh_compute_normals runs again.
void mesh_scale(Mesh* mesh, float sx, float sy, float sz) {
  for (int32_t i = 0; i < mesh->vertex_count; ++i) {
    mesh->vertices[i].x *= sx;
    mesh->vertices[i].y *= sy;
    mesh->vertices[i].z *= sz;
  }
}

// Measured from the mesh's own origin, not from the middle of its vertices, so mesh_translate can
// change it. An empty mesh gives 0.
float mesh_radius(const Mesh* mesh) {
  float radius = 0;
  for (int32_t i = 0; i < mesh->vertex_count; ++i) {
    const float length = vec3_length(&mesh->vertices[i]);
    if (length > radius) radius = length;
  }
  return radius;
}

// Sums the face normals at each vertex, divides by the number of contributions and normalises. Can
// be run again after vertices change, as it starts from fresh sums.
void mesh_compute_normals(Mesh* mesh) {
  struct Accumulator {
    float x, y, z;
    int32_t count;
  };
  const int32_t v = mesh->vertex_count;
  if (v <= 0) return;
  // Used without a null test and added to with +=, so the block must arrive valid and zeroed.
  Accumulator* sums = static_cast<Accumulator*>(counted_alloc_or_exit(size_t(v) * sizeof(Accumulator)));
  for (int32_t i = 0; i < mesh->face_count; ++i) {
    const MeshFace& face = mesh->faces[i];
    // Every face counts, whatever its flags; its unset index fields are 0.
    // Indices outside the vertex table (a mesh a caller changed) are skipped.
    if (!vertex_ok(mesh, face.a) || !vertex_ok(mesh, face.b) || !vertex_ok(mesh, face.c)) continue;
    const Vec3& a = mesh->vertices[face.a];
    const Vec3& b = mesh->vertices[face.b];
    const Vec3& c = mesh->vertices[face.c];
    Vec3 ca, ba, n;
    vec3_between(&ca, a.x, a.y, a.z, c.x, c.y, c.z);
    vec3_between(&ba, a.x, a.y, a.z, b.x, b.y, b.z);
    vec3_cross(&ca, &ba, &n);  // not normalised: larger faces weigh more
    // A point face has b and c both 0, so its two edges are equal and it adds a zero vector,
    // though the counts still rise. Dividing by the count changes the length of the sum, not its
    // direction.
    for (int32_t index : {face.a, face.b, face.c}) {
      sums[index].x += n.x;
      sums[index].y += n.y;
      sums[index].z += n.z;
      sums[index].count += 1;
    }
  }
  for (int32_t i = 0; i < v; ++i) {
    // A vertex no face uses gets 0/0: undefined, and never read.
    const float count = float(sums[i].count);
    Vec3 n{sums[i].x / count, sums[i].y / count, sums[i].z / count};
    vec3_normalize(&n);
    mesh->normals[i] = n;
  }
  counted_free(sums);
}

// Returns pixels fit for the 256 x 256 fills, or null. The index is checked again because
// mesh_load accepts any texture index on materials that are neither textured nor
// environment-mapped.
const uint32_t* mesh_texture_256(const Mesh* mesh, int32_t material) {
  if (!mesh || material < 0 || material >= mesh->material_count) return nullptr;
  const int32_t index = mesh->materials[material].texture;
  if (index < 0 || index >= mesh->texture_count) return nullptr;
  const Picture* picture = mesh->textures[index].picture;
  if (!picture || !picture->rgba || picture->width <= 0 || picture->height <= 0) return nullptr;
  // Only the total matters, as the fills address 65536 texels in a row: 512 x 128 passes, 128 x
  // 256 has 32768 and is refused. The 64-bit product cannot overflow.
  if (int64_t(picture->width) * picture->height < 256 * 256) return nullptr;
  return picture->rgba;
}

// The returned picture belongs to the cache and must not be freed by the caller. Failed loads are
// not remembered, so a missing file is tried again at the next lookup.
Picture* texture_cache_get(const char* path) {
  for (TextureCacheEntry* entry = mesh_state.cache; entry; entry = entry->next) {
    if (std::strcmp(entry->path, path) == 0) return entry->picture;
  }
  Picture* picture = picture_load(path);
  if (!picture) return nullptr;
  const size_t length = std::strlen(path);
  TextureCacheEntry* entry = static_cast<TextureCacheEntry*>(counted_alloc(sizeof(TextureCacheEntry)));
  char* copy = static_cast<char*>(counted_alloc(length + 1));
  if (!entry || !copy) {
    // Without an entry the picture would be loaded again on every lookup; give
    // it up, which reads as a texture that could not be loaded.
    counted_free(entry);
    counted_free(copy);
    picture_free(picture);
    return nullptr;
  }
  std::memcpy(copy, path, length);
  entry->path = copy;
  entry->picture = picture;
  // Linked in only once the entry is complete, so the list never holds a node without path or
  // picture.
  entry->next = mesh_state.cache;
  mesh_state.cache = entry;
  return picture;
}

// The fields not set here rely on the zeroed block; object_free, for one, reads the track and
// payload pointers.
SceneObject* object_create() {
  SceneObject* object = static_cast<SceneObject*>(counted_alloc(sizeof(SceneObject)));
  if (!object) {
    mesh_state.object_error = OBJECT_NO_MEMORY;
    return nullptr;
  }
  object->flags = OBJECT_VISIBLE;
  object->radius = 1.0f;
  object->unused_scale = 1.0f;
  object->parent_number = -1;
  return object;
}

// The kind must be set before the call, since it selects the loader. Only a mesh object gets a
// payload; the other cases print a line and return the object unchanged.
SceneObject* object_load(SceneObject* object, const char* path, const char* texture_dir) {
  switch (object->kind) {
    case OBJECT_MESH: {
      Mesh* mesh = mesh_load(path, texture_dir);
      if (!mesh) {
        mesh_state.object_error = OBJECT_MESH_FAILED;
        return nullptr;
      }
      // Freed only after the new mesh has loaded, so a failed load leaves the object with its old
      // one. The radius is not touched; object_update_radius does that.
      mesh_free(static_cast<Mesh*>(object->payload));  // a second "file" replaces the first
      object->payload = mesh;
      return object;
    }
    case OBJECT_PICTURE: {
      char shown[4 * DATA_PATH_MAX];
      std::printf("  \xFE Loading vio:%s.. =)\n", printable(path, shown, sizeof shown));
      return object;
    }
    default:
      std::printf("[!] Error: Type missmath!\n");
      return object;
  }
}

// An object without a mesh keeps the radius it has.
void object_update_radius(SceneObject* object) {
  if (const Mesh* mesh = object_mesh(object)) object->radius = mesh_radius(mesh);
}

int object_error_code() { return mesh_state.object_error; }

const char* object_error_text() {
  switch (mesh_state.object_error) {
    case OBJECT_OK: return "[OBJECT] No error";
    case OBJECT_NO_MEMORY: return "[OBJECT] Unable to allocate memory";
    case OBJECT_MESH_FAILED:
      // Built at the time of the call from the current mesh error, for instance "[OBJECT] - [V3O]
      // Corrupt file.". The buffer is shared, so the next such call overwrites the text.
      std::snprintf(mesh_state.object_message, sizeof mesh_state.object_message, "[OBJECT] - %s.",
                    mesh_error_text());
      return mesh_state.object_message;
    default: return "[OBJECT] Unknown error!";
  }
}

void object_free(SceneObject* object) {
  if (!object) return;
  track_free(object->track);
  // A light's payload is a single block, while any other payload is released as a Mesh with its
  // arrays. A kind with a different payload needs its own branch here.
  if (object->kind == OBJECT_LIGHT) {
    counted_free(object->payload);
  } else {
    mesh_free(static_cast<Mesh*>(object->payload));
  }
  counted_free(object);
}
