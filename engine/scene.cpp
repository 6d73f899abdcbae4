// The ".v3d" scene loader: a keyword grammar over the shared tokenizer that
// builds objects, lights, the camera and their key tracks.
#include "engine/scene.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <new>
#include <vector>

#include "engine/key_track.h"
#include "services/alloc.h"
#include "services/file.h"
#include "services/printable.h"
#include "services/tokenizer.h"

namespace {

constexpr const char* TOP_KEYWORDS = "object scene anim morph light camera fps ambient zclip maxlight";
constexpr const char* OBJECT_KEYWORDS =
    "type file position scale origo angles angleadd material anim parent vector_rotation";
constexpr const char* OBJECT_TYPES = "v3o vio vsnd vcam null";
constexpr int32_t OBJECT_TYPE_KINDS[] = {OBJECT_MESH, OBJECT_PICTURE, OBJECT_SOUND, OBJECT_CAMERA,
                                         OBJECT_EMPTY};
constexpr const char* LIGHT_KEYWORDS = "type position color intensity exact falloff anim";
constexpr const char* LIGHT_TYPES = "spot omni";
constexpr const char* CAMERA_KEYWORDS = "angleadd upv anim target postarget";
constexpr const char* ANIM_KEYWORDS = "infoch keynum key scale";

struct SceneLoadState {
  int error = SCENE_OK;
  char parse_message[TOKEN_BUFFER_SIZE + 64];
  char message[TOKEN_BUFFER_SIZE + 192];

  // The load in progress. The tokenizer ends the process on a malformed
  // number; when a test's fatal handler unwinds instead, these pieces stay
  // here and the next load releases them.
  bool loading = false;
  char* text = nullptr;
  TextCursor* cursor = nullptr;
  Scene* scene = nullptr;
  SceneObject* object = nullptr;  // the object or light block being read
  SceneCamera* camera = nullptr;  // the camera block being read
  const char* object_dir = nullptr;
  const char* texture_dir = nullptr;
  char token[TOKEN_BUFFER_SIZE];
  // The scene's object list in order, so that appending and finding the n-th
  // object (parents, targets) cost the same however many objects came before.
  std::vector<SceneObject*> listed;
};

SceneLoadState load_state;

void camera_free(SceneCamera* camera) {
  if (!camera) return;
  track_free(camera->track);
  counted_free(camera);
}

void release_load() {
  SceneLoadState& s = load_state;
  object_free(s.object);
  camera_free(s.camera);
  scene_free(s.scene);
  if (s.cursor) cursor_free(s.cursor);
  counted_free(s.text);
  s.object = nullptr;
  s.camera = nullptr;
  s.scene = nullptr;
  s.cursor = nullptr;
  s.text = nullptr;
  s.listed.clear();
  s.loading = false;
}

bool parse_error(const char* message) {
  load_state.error = SCENE_PARSE;
  std::snprintf(load_state.parse_message, sizeof load_state.parse_message, "%s", message);
  return false;
}

bool fail(int code) {
  load_state.error = code;
  return false;
}

// The token that ended a block's directives must close it.
bool close_block(const char* token) {
  if (token && std::strcmp(token, "}") == 0) return true;
  load_state.error = SCENE_PARSE;
  char shown[4 * TOKEN_BUFFER_SIZE];
  std::snprintf(load_state.parse_message, sizeof load_state.parse_message,
                "[PARSE] Expected '}' but found '%s'.", printable(token, shown, sizeof shown));
  return false;
}

// The next directive's number in a block's list, 0 for any other token (which
// then stays in load_state.token for close_block).
int next_directive(const char* list, const char** token) {
  *token = next_token(load_state.cursor, load_state.token);
  return keyword_index(*token, list);
}

void open_block() { expect_token(load_state.cursor, load_state.token); }  // "{", not examined

// The n-th object already in the list, 1-based; below 1 the first, beyond the list none.
SceneObject* nth_object(int32_t n) {
  const std::vector<SceneObject*>& listed = load_state.listed;
  if (listed.empty() || (n > 0 && size_t(n) > listed.size())) return nullptr;
  return listed[n < 1 ? 0 : size_t(n) - 1];
}

void read_floats(float* out, int count) {
  for (int i = 0; i < count; ++i) out[i] = read_float(load_state.cursor);
}

// An anim block builds the element's track. "infoch" creates it (releasing a
// track an earlier block or infoch made, so the last one wins); a key needs an
// infoch before it in the same block, and a channel count outside 1..32 fails.
bool parse_anim(KeyTrack** track) {
  TextCursor* c = load_state.cursor;
  open_block();
  float scale[3] = {1, 1, 1};
  int32_t channels = 0;
  const char* token;
  for (;;) {
    switch (next_directive(ANIM_KEYWORDS, &token)) {
      case 1: {  // infoch
        channels = read_int(c);
        if (channels < 1 || channels > TRACK_MAX_CHANNELS) {
          return parse_error("[PARSE] Infoch out of range.");
        }
        track_free(*track);
        *track = track_create(channels);
        if (!*track) return fail(SCENE_NO_MEMORY);
        break;
      }
      case 2:  // keynum
        read_int(c);
        break;
      case 3: {  // key
        if (channels == 0) return parse_error("[PARSE] Key before infoch.");
        const float time = read_float(c);
        float values[TRACK_MAX_CHANNELS];
        read_floats(values, channels);
        float shape[3];
        read_floats(shape, 3);
        TrackKey* key = track_key(*track, time);
        static_assert(TRACK_MAX_KEYS == 4096, "the message names the limit");
        if (!key && track_full(*track)) return parse_error("[PARSE] Too many keys in one track (at most 4096).");
        if (!key) return fail(SCENE_NO_MEMORY);
        for (int32_t i = 0; i < channels; ++i) key->values[i] = values[i];
        for (int i = 0; i < 3; ++i) key->values[i] *= scale[i];
        key->tension = shape[0];
        key->continuity = shape[1];
        key->bias = shape[2];
        break;
      }
      case 4:  // scale
        read_floats(scale, 3);
        break;
      default:
        return close_block(token);
    }
  }
}

bool parse_object() {
  SceneLoadState& s = load_state;
  SceneObject* object = object_create();
  if (!object) return fail(SCENE_NO_MEMORY);
  s.object = object;
  open_block();
  const char* token;
  for (bool more = true; more;) {
    float v[3];
    switch (next_directive(OBJECT_KEYWORDS, &token)) {
      case 1: {  // type
        const int type = keyword_index(expect_token(s.cursor, s.token), OBJECT_TYPES);
        if (type == 0) return parse_error("[PARSE] Bad or no objecttype");
        object->kind = OBJECT_TYPE_KINDS[type - 1];
        break;
      }
      case 2: {  // file
        expect_token(s.cursor, s.token);
        const size_t dir_length = s.object_dir ? std::strlen(s.object_dir) : 0;
        const size_t length = dir_length + 1 + std::strlen(s.token) + 1;
        char* path = static_cast<char*>(counted_alloc(length));
        if (!path) return fail(SCENE_NO_MEMORY);
        if (dir_length) {
          std::snprintf(path, length, "%s/%s", s.object_dir, s.token);
        } else {
          std::snprintf(path, length, "%s", s.token);
        }
        SceneObject* loaded = object_load(object, path, s.texture_dir);
        counted_free(path);
        if (!loaded) return fail(SCENE_OBJECT_FAILED);
        break;
      }
      case 3:  // position: read and ignored
        read_floats(v, 3);
        break;
      case 4:  // scale; without a mesh there is nothing to scale
        read_floats(v, 3);
        if (Mesh* mesh = object_mesh(object)) mesh_scale(mesh, v[0], v[1], v[2]);
        break;
      case 5:  // origo; likewise
        read_floats(v, 3);
        if (Mesh* mesh = object_mesh(object)) mesh_translate(mesh, v[0], v[1], v[2]);
        break;
      case 6:  // angles
      case 8:  // material
        break;
      case 7:  // angleadd
        for (int32_t& a : object->angle_add) a = read_int(s.cursor);
        break;
      case 9:
        if (!parse_anim(&object->track)) return false;
        break;
      case 10:  // parent
        object->parent_number = read_int(s.cursor);
        object->parent = nth_object(object->parent_number);
        break;
      case 11:
        object->flags += OBJECT_VECTOR_ROTATION;
        break;
      default:
        more = false;
        break;
    }
  }
  object_update_radius(object);
  s.object = nullptr;
  if (object->kind == OBJECT_MESH || object->kind == OBJECT_EMPTY) {
    SceneObject* last = s.listed.empty() ? nullptr : s.listed.back();
    try {
      s.listed.push_back(object);
    } catch (const std::bad_alloc&) {
      object_free(object);
      return fail(SCENE_NO_MEMORY);
    }
    object->prev = last;
    (last ? last->next : s.scene->objects) = object;
  } else {
    // Pictures, sounds, cameras and untyped objects join no list; nothing can
    // refer to them (parents are found in the object list), so let them go.
    object_free(object);
  }
  return close_block(token);
}

bool parse_light() {
  SceneLoadState& s = load_state;
  SceneObject* object = object_create();
  if (!object) return fail(SCENE_NO_MEMORY);
  s.object = object;
  object->kind = OBJECT_LIGHT;
  SceneLight* light = static_cast<SceneLight*>(counted_alloc(sizeof(SceneLight)));
  if (!light) return fail(SCENE_NO_MEMORY);
  object->payload = light;
  open_block();
  const char* token;
  for (bool more = true; more;) {
    float v[3];
    switch (next_directive(LIGHT_KEYWORDS, &token)) {
      case 1:  // type
        switch (keyword_index(expect_token(s.cursor, s.token), LIGHT_TYPES)) {
          case 1: light->flags += LIGHT_SPOT; break;
          case 2: light->flags += LIGHT_OMNI; break;
          default: break;
        }
        break;
      case 2:  // position: read and ignored
        read_floats(v, 3);
        break;
      case 3:  // color
        light->r = uint8_t(read_int(s.cursor));
        light->g = uint8_t(read_int(s.cursor));
        light->b = uint8_t(read_int(s.cursor));
        break;
      case 4:
        light->intensity = read_float(s.cursor) * 63;
        break;
      case 5:
        light->flags += LIGHT_EXACT;
        break;
      case 6:
        light->flags += LIGHT_FALLOFF;
        light->falloff = read_float(s.cursor);
        break;
      case 7:
        if (!parse_anim(&object->track)) return false;
        break;
      default:
        more = false;
        break;
    }
  }
  s.object = nullptr;
  object->next = s.scene->lights;
  if (object->next) object->next->prev = object;
  s.scene->lights = object;
  return close_block(token);
}

bool parse_camera() {
  SceneLoadState& s = load_state;
  SceneCamera* camera = static_cast<SceneCamera*>(counted_alloc(sizeof(SceneCamera)));
  if (!camera) return fail(SCENE_NO_MEMORY);
  s.camera = camera;
  camera->flags = CAMERA_DEFAULT;
  camera->up = {0, 10, 0};
  camera->target_number = -1;
  camera->depth_offset = 400.0f;
  open_block();
  const char* token;
  for (bool more = true; more;) {
    switch (next_directive(CAMERA_KEYWORDS, &token)) {
      case 1:
        for (int32_t& a : camera->angle_add) a = read_int(s.cursor);
        break;
      case 2:
        camera->up.x = read_float(s.cursor);
        camera->up.y = read_float(s.cursor);
        camera->up.z = read_float(s.cursor);
        break;
      case 3:
        if (!parse_anim(&camera->track)) return false;
        break;
      case 4:  // target
        camera->target_number = read_int(s.cursor);
        camera->target = nth_object(camera->target_number);
        camera->flags += CAMERA_TARGET;
        break;
      case 5:
        camera->flags += CAMERA_POSTARGET;
        break;
      default:
        more = false;
        break;
    }
  }
  if (!camera->target) camera->flags += CAMERA_FREE;
  s.camera = nullptr;
  camera_free(s.scene->camera);  // the last camera block wins
  s.scene->camera = camera;
  return close_block(token);
}

bool parse_statements() {
  SceneLoadState& s = load_state;
  next_token(s.cursor, s.token);  // the file's tag, not examined
  for (;;) {
    const char* token = next_token(s.cursor, s.token);
    switch (keyword_index(token, TOP_KEYWORDS)) {
      case 1:
        if (!parse_object()) return false;
        break;
      case 2:
      case 3:
      case 4:
        return parse_error("[PARSE] Unknown token.");
      case 5:
        if (!parse_light()) return false;
        break;
      case 6:
        if (!parse_camera()) return false;
        break;
      case 7:
        s.scene->fps = read_float(s.cursor);
        break;
      case 8:
        for (uint8_t& b : s.scene->ambient) b = uint8_t(read_int(s.cursor));
        break;
      case 9:
        s.scene->near_clip = read_float(s.cursor);
        s.scene->far_clip = read_float(s.cursor);
        break;
      case 10:
        for (uint8_t& b : s.scene->maxlight) b = uint8_t(read_int(s.cursor));
        break;
      default:
        // Any other word ends the statements; one stray word may close the file.
        if (token && next_token(s.cursor, s.token)) return parse_error("[PARSE] Expecting end of file.");
        return true;
    }
  }
}

}  // namespace

Scene* scene_load(const char* path, const char* object_dir, const char* texture_dir) {
  SceneLoadState& s = load_state;
  if (s.loading) release_load();
  s.loading = true;
  s.object_dir = object_dir;
  s.texture_dir = texture_dir;

  int32_t size = 0;
  uint8_t* bytes = static_cast<uint8_t*>(load_whole(path, &size));
  if (!bytes) {
    s.error = SCENE_CANNOT_OPEN;
    release_load();
    return nullptr;
  }
  // The tokenizer wants a terminated text: one byte more, zero.
  s.text = static_cast<char*>(data_alloc(size_t(size) + 1, path));
  if (s.text) std::memcpy(s.text, bytes, size_t(size));
  counted_free(bytes);
  s.scene = static_cast<Scene*>(counted_alloc(sizeof(Scene)));
  if (!s.text || !s.scene) {
    s.error = SCENE_NO_MEMORY;
    release_load();
    return nullptr;
  }
  for (uint8_t& b : s.scene->maxlight) b = 128;
  s.scene->fps = 40.0f;
  s.scene->far_clip = 1000.0f;
  s.cursor = cursor_new(s.text);

  const bool ok = parse_statements();
  Scene* scene = nullptr;
  if (ok) {
    scene = s.scene;
    s.scene = nullptr;
  }
  release_load();
  return scene;
}

void scene_free(Scene* scene) {
  if (!scene) return;
  for (SceneObject* list : {scene->objects, scene->lights}) {
    while (list) {
      SceneObject* next = list->next;
      object_free(list);
      list = next;
    }
  }
  camera_free(scene->camera);
  counted_free(scene);
}

int scene_error_code() { return load_state.error; }

const char* scene_error_text() {
  SceneLoadState& s = load_state;
  switch (s.error) {
    case SCENE_OK: return "[V3D] No error";
    case SCENE_CANNOT_OPEN: return "[V3D] Unable to open file";
    case SCENE_NO_MEMORY: return "[V3D] Unable to allocate memory";
    case SCENE_PARSE:
      std::snprintf(s.message, sizeof s.message, "[V3D] %.*s", int(sizeof s.parse_message - 1), s.parse_message);
      return s.message;
    case SCENE_OBJECT_FAILED:
      std::snprintf(s.message, sizeof s.message, "[V3D] - %s.", object_error_text());
      return s.message;
    default: return "[V3D] Unknown error!";
  }
}
