// The scene player. Camera, lights and objects are placed in camera space from
// their tracks' current values; faces are lit with a simple cosine model on a
// 0..63 shade scale and handed to the target buffer's driver.
#include "engine/scene_player.h"

#include <cmath>

#include "display/output_driver.h"
#include "engine/key_track.h"
#include "engine/mesh.h"
#include "engine/scene.h"
#include "services/alloc.h"
#include "services/picture.h"
#include "services/sine_table.h"

namespace {

struct PlayerState {
  Scene* scene = nullptr;  // set by prepare
  bool visible = false;    // set by draw_object
  // A vertex's smooth shade depends on the vertex alone, and most vertices are
  // shared by several faces: each is lit once per draw. A vertex's shade is
  // valid while its stamp equals the draw's stamp.
  float* vertex_shades = nullptr;
  uint32_t* shade_stamps = nullptr;
  int32_t shade_capacity = 0;
  uint32_t stamp = 0;
};

PlayerState player_state;

constexpr float SCREEN_SCALE = 400.0f;
constexpr float MAX_SHADE = 63.0f;
constexpr float FULL_SHADE = 63.0f;  // plain textured faces
constexpr float ENV_SHADE = 32.0f;   // environment-mapped faces
constexpr int32_t FACE_RUN = 256;    // faces looked at together (see draw_mesh_at)

// Truncates toward zero and keeps the low 14 bits. Values beyond the integer
// range (a damaged track) wrap by their exact remainder; NaN becomes 0.
int wrap_angle(float value) {
  if (value > -2147483648.0f && value < 2147483648.0f) return int32_t(value) & ANGLE_MASK;
  if (std::isfinite(value)) return int32_t(std::fmod(value, float(ANGLE_STEPS))) & ANGLE_MASK;
  return 0;
}

// An element without a usable track stays at the origin with zero angles.
float channel(const KeyTrack* track, int index) { return track ? track->values[index] : 0.0f; }

Vec3 track_position(const KeyTrack* track) { return {channel(track, 0), channel(track, 1), channel(track, 2)}; }

Vec3 between(const Vec3& a, const Vec3& b) {
  Vec3 out;
  vec3_between(&out, a.x, a.y, a.z, b.x, b.y, b.z);
  return out;
}

float clamp_shade(float s) {
  if (s > MAX_SHADE) s = MAX_SHADE;
  return s >= 0 ? s : 0.0f;  // negative or not a number
}

float no_light_shade(const Vec3& n) {
  const Vec3 view{0, 0, -500};
  const float s = vec3_cos_angle(&view, &n) * MAX_SHADE;
  return s >= 0 ? s : 0.0f;
}

float flat_shade(const Mesh* mesh, const MeshFace& face, const Vec3& reference, const SceneObject* lights,
                 bool exact) {
  const Vec3& a = mesh->eye_vertices[face.a];
  const Vec3& b = mesh->eye_vertices[face.b];
  const Vec3& c = mesh->eye_vertices[face.c];
  const Vec3 ca = between(a, c), ba = between(a, b);
  Vec3 n;
  vec3_cross(&ca, &ba, &n);
  if (!lights) return no_light_shade(n);
  Vec3 from = reference;
  if (exact) {
    from = {(a.x + b.x + c.x) * 0.33333334f, (a.y + b.y + c.y) * 0.33333334f,
            (a.z + b.z + c.z) * 0.33333334f};
  }
  float s = 0;
  for (const SceneObject* object = lights; object; object = object->next) {
    const SceneLight* light = object_light(object);
    if (!light) continue;
    const Vec3 l = between(from, object->position);
    float f = vec3_cos_angle(&l, &n) * light->intensity;
    if (light->flags & LIGHT_FALLOFF) f -= vec3_length(&l) * light->falloff;
    if (f > 0) s += f;
  }
  return clamp_shade(s);
}

float smooth_shade(const Mesh* mesh, int32_t vertex, const SceneObject* lights) {
  const Vec3& eye = mesh->eye_vertices[vertex];
  const Vec3& normal = mesh->eye_normals[vertex];
  if (!lights) return no_light_shade(normal);
  float s = 0;
  for (const SceneObject* object = lights; object; object = object->next) {
    const SceneLight* light = object_light(object);
    if (!light) continue;
    const Vec3 l = between(eye, object->position);
    const float f = vec3_cos_angle(&l, &normal) * light->intensity;
    if (f > 0) s += f;
  }
  return clamp_shade(s);
}

// Makes room for the mesh's smooth shades and starts a new draw; false when
// no room can be had (every shade is then computed where it is needed).
bool start_shade_cache(int32_t vertex_count) {
  PlayerState& s = player_state;
  if (vertex_count > s.shade_capacity) {
    counted_free(s.vertex_shades);
    counted_free(s.shade_stamps);
    s.vertex_shades = static_cast<float*>(counted_alloc(size_t(vertex_count) * sizeof(float)));
    s.shade_stamps = static_cast<uint32_t*>(counted_alloc(size_t(vertex_count) * sizeof(uint32_t)));
    s.shade_capacity = s.vertex_shades && s.shade_stamps ? vertex_count : 0;
    s.stamp = 0;
    if (s.shade_capacity == 0) return false;
  }
  if (++s.stamp == 0) {  // the stamps wrapped: forget them all
    for (int32_t i = 0; i < s.shade_capacity; ++i) s.shade_stamps[i] = 0;
    s.stamp = 1;
  }
  return true;
}

float cached_smooth_shade(const Mesh* mesh, int32_t vertex, const SceneObject* lights, bool cached) {
  PlayerState& s = player_state;
  if (!cached) return smooth_shade(mesh, vertex, lights);
  if (s.shade_stamps[vertex] != s.stamp) {
    s.vertex_shades[vertex] = smooth_shade(mesh, vertex, lights);
    s.shade_stamps[vertex] = s.stamp;
  }
  return s.vertex_shades[vertex];
}

DriverVertex vertex_of(const Vec3& screen, float u, float v, float shade) {
  return {screen.x, screen.y, screen.z, u, v, shade};
}

// mat3_apply, written out so the vertex loop keeps it inline: the same
// products and sums in the same order.
inline Vec3 apply(const Mat3& m, const Vec3& v) {
  return {m.m[0] * v.x + m.m[1] * v.y + m.m[2] * v.z, m.m[3] * v.x + m.m[4] * v.y + m.m[5] * v.z,
          m.m[6] * v.x + m.m[7] * v.y + m.m[8] * v.z};
}

void draw_mesh_at(SceneObject* object, const Vec3& position, const Mat3& matrix) {
  Mesh* mesh = object_mesh(object);
  if (!mesh) return;  // a mesh object whose file was never given
  // Copies: the work arrays written below could alias the references for
  // all the compiler knows, which would reload them every vertex.
  const Vec3 p = position;
  const Mat3 m = matrix;
  const Vec3* vertices = mesh->vertices;
  const Vec3* normals = mesh->normals;
  Vec3* eye_vertices = mesh->eye_vertices;
  Vec3* eye_normals = mesh->eye_normals;
  Vec3* screen_vertices = mesh->screen_vertices;
  for (int32_t i = 0; i < mesh->vertex_count; ++i) {
    Vec3 eye = apply(m, vertices[i]);
    eye.x += p.x;
    eye.y += p.y;
    eye.z += p.z;
    eye_vertices[i] = eye;
    eye_normals[i] = apply(m, normals[i]);
    screen_vertices[i] = {SCREEN_SCALE * eye.x, -SCREEN_SCALE * eye.y, SCREEN_SCALE * (eye.z + 1)};
  }
  if (!player_state.visible) return;

  PixelBuffer* target = scene_player.target;
  if (!target || !target->driver) return;
  OutputDriver* driver = target->driver;
  // The triangle slots draw into the driver's current buffer: make it ours.
  if (driver->current != target) {
    if (driver->select_buffer) {
      driver->select_buffer(target);
    } else {
      driver->current = target;
    }
  }

  const Scene* scene = player_state.scene;
  const SceneObject* lights = scene ? scene->lights : nullptr;
  const SceneLight* first = object_light(lights);
  const bool exact = first && (first->flags & LIGHT_EXACT);
  const float depth = scene_player.camera ? scene_player.camera->depth_offset : 400.0f;
  const float near_z = (scene ? scene->near_clip : 0.0f) + depth;
  const float far_z = (scene ? scene->far_clip : 1000.0f) + depth;
  const Vec3 reference{p.x, p.y, p.z + depth};
  const Vec3* screen = mesh->screen_vertices;
  const bool cached = start_shade_cache(mesh->vertex_count);

  // The texture of the material last seen: faces come in runs of one material.
  int32_t texture_material = -1;
  const uint32_t* texture = nullptr;
  float half_w = 0, half_h = 0;  // the environment map's half size

  // Faces go in runs: the first pass over a run keeps, in order, the faces
  // that do not face away (and all that are not triangles) without a branch
  // on the test, which would be guessed wrong for half of them; the second
  // draws the kept ones.
  const MeshFace* faces = mesh->faces;
  const int32_t face_count = mesh->face_count;
  int32_t kept[FACE_RUN];
  for (int32_t start = 0; start < face_count; start += FACE_RUN) {
    const int32_t end = face_count - start < FACE_RUN ? face_count : start + FACE_RUN;
    int32_t count = 0;
    for (int32_t f = start; f < end; ++f) {
      const MeshFace& face = faces[f];
      bool keep = true;
      if (face.flags & FACE_TRIANGLE) {
        const Vec3& a = screen[face.a];
        const Vec3& b = screen[face.b];
        const Vec3& c = screen[face.c];
        keep = !((c.y - a.y) * (b.x - a.x) - (b.y - a.y) * (c.x - a.x) > 0);  // faces away
      }
      kept[count] = f;
      count += keep;
    }
    for (int32_t j = 0; j < count; ++j) {
      const MeshFace& face = faces[kept[j]];
      const MeshMaterial& material = mesh->materials[face.material];
      if (face.flags & FACE_TRIANGLE) {
        const int32_t index[3] = {face.a, face.b, face.c};
        const uint32_t kind = material.flags & 0x96;
        const bool textured = kind == 0x10 || kind == 0x12 || kind == 0x14 || kind == 0x80;
        if (textured) {
          // The slots read every texture as 256 x 256 texels; a face whose
          // texture failed to load (or is smaller) is not drawn.
          if (face.material != texture_material) {
            texture_material = face.material;
            texture = mesh_texture_256(mesh, face.material);
            if (texture) {
              // A texture was found, so its picture is there.
              const Picture* picture = mesh->textures[material.texture].picture;
              half_w = float(picture->width / 2);
              half_h = float(picture->height / 2);
            }
          }
          if (!texture || !driver->draw_textured_triangle) continue;
        } else if (kind == 0x02 || kind == 0x04) {
          if (!driver->draw_triangle) continue;
        } else {
          continue;
        }

        float shade[3];
        switch (kind) {
          case 0x02:
          case 0x12:
            shade[0] = shade[1] = shade[2] = flat_shade(mesh, face, reference, lights, exact);
            break;
          case 0x04:
          case 0x14:
            for (int k = 0; k < 3; ++k) shade[k] = cached_smooth_shade(mesh, index[k], lights, cached);
            break;
          case 0x10:
            shade[0] = shade[1] = shade[2] = FULL_SHADE;
            break;
          default:  // 0x80
            shade[0] = shade[1] = shade[2] = ENV_SHADE;
            break;
        }
        // Each vertex is made whole at once, not patched afterwards: the
        // call copies it again right away.
        DriverVertex v[3];
        if (!textured) {
          for (int k = 0; k < 3; ++k) v[k] = vertex_of(screen[index[k]], 0, 0, shade[k]);
          driver->draw_triangle(v[0], v[1], v[2], material.colour);
        } else if (kind != 0x80) {
          for (int k = 0; k < 3; ++k) v[k] = vertex_of(screen[index[k]], face.u[k], face.v[k], shade[k]);
          driver->draw_textured_triangle(v[0], v[1], v[2], texture);
        } else {
          // Environment mapping: the eye normal picks the texel.
          for (int k = 0; k < 3; ++k) {
            const Vec3& n = eye_normals[index[k]];
            v[k] = vertex_of(screen[index[k]], (n.x + 1) * half_w, (n.y + 1) * half_h, shade[k]);
          }
          // The environment map is drawn without the buffer's shade table.
          PixelBuffer* current = driver->current;
          uint8_t* shade_table = current ? current->shade_table : nullptr;
          if (current) current->shade_table = nullptr;
          driver->draw_textured_triangle(v[0], v[1], v[2], texture);
          if (current) current->shade_table = shade_table;
        }
      } else if (face.flags & FACE_LINE) {
        const Vec3& a = screen[face.a];
        const Vec3& b = screen[face.b];
        const bool in_range = near_z < a.z && a.z < far_z && near_z < b.z && b.z < far_z;
        if (in_range && driver->draw_line) {
          driver->draw_line(vertex_of(a, 0, 0, FULL_SHADE), vertex_of(b, 0, 0, FULL_SHADE), material.colour);
        }
      }
      // Points are depth-tested and never drawn.
    }
  }
}

}  // namespace

ScenePlayer scene_player = {
    "Sceneplayer for .V3D files, V1.0",
    nullptr,
    nullptr,
    1.0f,
    player_set_view,
    player_prepare,
    player_draw_scene,
    player_draw_object,
    nullptr,
    nullptr,
    nullptr,
    player_draw_mesh,
    nullptr,
};

void player_set_view(PixelBuffer* buffer, SceneCamera* camera) {
  scene_player.target = buffer;
  scene_player.camera = camera;
}

void player_prepare(Scene* scene) {
  player_state.scene = scene;
  if (!scene) return;
  SceneCamera* camera = scene_player.camera;
  if (camera && camera->track) track_evaluate(camera->track, scene->time);
  for (SceneObject* o = scene->lights; o; o = o->next) {
    if (o->track) track_evaluate(o->track, scene->time);
  }
  for (SceneObject* o = scene->objects; o; o = o->next) {
    if (o->track) track_evaluate(o->track, scene->time);
  }
  if (!camera) return;

  const Vec3 p = track_position(camera->track);
  const int roll = wrap_angle(channel(camera->track, 5));
  Vec3 up{sine_table[roll], -sine_table[roll + 4096], 0};
  // A target number beyond the object list leaves the target flag without a
  // target; such a camera is built like one without it.
  if ((camera->flags & CAMERA_TARGET) && camera->target) {
    Vec3 dir = between(p, track_position(camera->target->track));
    mat3_look(&dir, &up, &camera->matrix);
  } else if (camera->flags & CAMERA_POSTARGET) {
    Vec3 dir = between(p, camera->look_at);
    mat3_look(&dir, &up, &camera->matrix);
  } else {
    mat3_rot_xyz(wrap_angle(channel(camera->track, 3)), wrap_angle(channel(camera->track, 4)), roll,
                 &camera->matrix);
  }
  for (SceneObject* o = scene->lights; o; o = o->next) {
    const Vec3 offset = between(p, track_position(o->track));
    mat3_apply(&camera->matrix, &offset, &o->position);
    o->position.z += camera->depth_offset;
  }
}

void player_draw_scene(Scene* scene) {
  if (!scene) return;
  for (SceneObject* o = scene->objects; o; o = o->next) player_draw_object(o);
}

void player_draw_object(SceneObject* object) {
  const SceneCamera* camera = scene_player.camera;
  if (!camera) return;  // nothing to place the object against
  const Vec3 t = track_position(object->track);
  const SceneObject* parent = object->parent;
  if (parent) {
    mat3_apply(&parent->matrix, &t, &object->position);
    object->position.x += parent->position.x;
    object->position.y += parent->position.y;
    object->position.z += parent->position.z;
  } else {
    const Vec3 offset = between(track_position(camera->track), t);
    mat3_apply(&camera->matrix, &offset, &object->position);
  }
  if (object->kind != OBJECT_MESH) return;
  player_state.visible = (object->flags & OBJECT_VISIBLE) != 0;

  // The increments go back into the track's current values: channels the
  // track does not cover keep growing (a spin), keyed ones get an offset.
  int angle[3] = {0, 0, 0};
  if (KeyTrack* track = object->track) {
    for (int k = 0; k < 3; ++k) {
      angle[k] = wrap_angle(float(object->angle_add[k]) + track->values[3 + k]);
      track->values[3 + k] = float(angle[k]);
    }
  }
  Mat3 rotation;
  mat3_rot_xyz(angle[0], angle[1], angle[2], &rotation);
  mat3_mul(parent ? &parent->matrix : &camera->matrix, &rotation, &object->matrix);
  draw_mesh_at(object, object->position, object->matrix);
}

void player_draw_mesh(SceneObject* object, const Vec3* position, int ax, int ay, int az) {
  mat3_rot_xyz(ax & ANGLE_MASK, ay & ANGLE_MASK, az & ANGLE_MASK, &object->matrix);
  const Vec3 p = *position;
  draw_mesh_at(object, p, object->matrix);
}
