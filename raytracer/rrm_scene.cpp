// The RRM loader: a keyword-driven reader over the shared tokenizer.
//
// Choices for malformed files:
// - a key before any infoch, or an infoch outside 1..32, fails the load with
//   a parse message (there is no track to hold such keys);
// - an anim, infoch or camera given again replaces the earlier one, which is
//   released rather than left behind;
// - a failed load releases everything it had built.
// Records that are being built are reachable from the loader state, so that a
// load cut short by a fatal handler that does not end the process (tests and
// fuzzers install one) is cleaned up at the start of the next load.
#include "raytracer/rrm_scene.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "raytracer/rrm_trace.h"
#include "raytracer/rrm_vec.h"
#include "services/alloc.h"
#include "services/file.h"
#include "services/printable.h"
#include "services/tokenizer.h"

namespace {

constexpr int MESSAGE_SIZE = 256;  // 255 characters and the 0

const char* const TOP_KEYS = "object light camera ambient bgcolor";
const char* const OBJECT_KEYS = "type position color diffuse specular reflection n_value radius anim id normal";
const char* const OBJECT_KINDS = "sphere plane cylinder";
const char* const LIGHT_KEYS = "type position color intensity falloff anim";
const char* const LIGHT_KINDS = "spot omni";
const char* const CAMERA_KEYS = "width height zoom anim";
const char* const ANIM_KEYS = "infoch keynum key scale";

struct RrmLoaderState {
  int32_t error_code;
  char parse_message[MESSAGE_SIZE];
  char error_text[8 + MESSAGE_SIZE];
  // What a load in progress holds.
  RrmScene* scene;
  char* text;  // owned copy (rrm_load) or null (rrm_parse_text)
  TextCursor* cursor;
  RrmObject* pending_object;
  RrmCamera* pending_camera;
};

RrmLoaderState loader = {};

void free_object(RrmObject* object) {
  if (!object) return;
  track_free(object->track);
  counted_free(object);
}

void free_camera(RrmCamera* camera) {
  if (!camera) return;
  track_free(camera->track);
  counted_free(camera);
}

void free_list(RrmNode* node) {
  while (node) {
    RrmNode* next = node->next;
    free_object(node->item);
    counted_free(node);
    node = next;
  }
}

// Releases whatever the current (or an interrupted) load holds.
void release_load() {
  rrm_free(loader.scene);
  free_object(loader.pending_object);
  free_camera(loader.pending_camera);
  if (loader.cursor) cursor_free(loader.cursor);
  counted_free(loader.text);
  loader.scene = nullptr;
  loader.pending_object = nullptr;
  loader.pending_camera = nullptr;
  loader.cursor = nullptr;
  loader.text = nullptr;
}

bool fail(int32_t code) {
  loader.error_code = code;
  return false;
}

// The message is cut to 255 characters, so a long token cannot overrun it.
bool fail_parse(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vsnprintf(loader.parse_message, sizeof loader.parse_message, format, args);
  va_end(args);
  return fail(RRM_ERROR_PARSE);
}

bool expect_closing(const char* token) {
  if (strcmp(token, "}") == 0) return true;
  char shown[4 * TOKEN_BUFFER_SIZE];
  return fail_parse("[PARSE] Expected '}' but found '%s'.", printable(token, shown, sizeof shown));
}

Vec3 read_vector(TextCursor* cursor) {
  const float x = read_float(cursor);
  const float y = read_float(cursor);
  const float z = read_float(cursor);
  return rv_make(x, y, z);
}

void read_color(TextCursor* cursor, int16_t color[3]) {
  for (int k = 0; k < 3; k++) color[k] = static_cast<int16_t>(read_int(cursor));
}

// anim { infoch n  keynum k  key time v1..vn tension continuity bias  scale x y z }
bool parse_anim(TextCursor* cursor, KeyTrack** track) {
  char token[TOKEN_BUFFER_SIZE];
  match_word(cursor, "{");
  for (;;) {
    const int entry = keyword_index(next_token(cursor, token), ANIM_KEYS);
    if (entry == 0) break;
    switch (entry) {
      case 1: {  // infoch
        const int32_t channels = read_int(cursor);
        if (channels < 1 || channels > TRACK_MAX_CHANNELS)
          return fail_parse("[PARSE] Bad channel count %d for infoch (1 to 32).", static_cast<int>(channels));
        track_free(*track);
        *track = track_create(channels);
        if (!*track) return fail(RRM_ERROR_MEMORY);
        break;
      }
      case 2:  // keynum: the keys count themselves
        read_int(cursor);
        break;
      case 3: {  // key
        if (!*track) return fail_parse("[PARSE] Key before infoch.");
        const float time = read_float(cursor);
        TrackKey* key = track_key(*track, time);
        if (!key && track_full(*track))
          return fail_parse("[PARSE] Too many keys in one track (at most %d).", static_cast<int>(TRACK_MAX_KEYS));
        if (!key) return fail(RRM_ERROR_MEMORY);
        for (int32_t i = 0; i < (*track)->channels; i++) key->values[i] = read_float(cursor);
        key->tension = read_float(cursor);
        key->continuity = read_float(cursor);
        key->bias = read_float(cursor);
        break;
      }
      case 4:  // scale: read and ignored
        read_vector(cursor);
        break;
    }
  }
  return expect_closing(token);
}

bool link_node(RrmNode** list, RrmObject* object) {
  RrmNode* node = static_cast<RrmNode*>(counted_alloc(sizeof(RrmNode)));
  if (!node) return false;
  node->item = object;
  node->next = *list;
  *list = node;
  return true;
}

bool parse_object(TextCursor* cursor, RrmScene* scene) {
  RrmObject* object = static_cast<RrmObject*>(counted_alloc(sizeof(RrmObject)));
  if (!object) return fail(RRM_ERROR_MEMORY);
  loader.pending_object = object;
  bool typed = false;
  char token[TOKEN_BUFFER_SIZE];
  match_word(cursor, "{");
  for (;;) {
    const int entry = keyword_index(next_token(cursor, token), OBJECT_KEYS);
    if (entry == 0) break;
    switch (entry) {
      case 1: {  // type
        char word[TOKEN_BUFFER_SIZE];
        switch (keyword_index(expect_token(cursor, word), OBJECT_KINDS)) {
          case 1:
            object->kind = RRM_SPHERE;
            object->intersect = sphere_intersect;
            object->record_hit = sphere_record_hit;
            break;
          case 2:
            object->kind = RRM_PLANE;
            object->intersect = plane_intersect;
            object->record_hit = plane_record_hit;
            break;
          case 3:
            object->kind = RRM_CYLINDER;
            object->intersect = nullptr;
            object->record_hit = nullptr;
            break;
          default:
            return fail_parse("[PARSE] Bad or no objecttype");
        }
        typed = true;
        break;
      }
      case 2: object->position = read_vector(cursor); break;
      case 3: read_color(cursor, object->color); break;
      case 4: object->diffuse = read_float(cursor); break;
      case 5: object->specular = read_float(cursor); break;
      case 6: object->reflection = read_float(cursor); break;
      case 7: object->n_value = read_int(cursor); break;
      case 8:
        object->radius = read_float(cursor);
        object->radius_sq = object->radius * object->radius;
        break;
      case 9:
        if (!parse_anim(cursor, &object->track)) return false;
        break;
      case 10: object->id = read_int(cursor); break;
      case 11: {
        // A zero normal stays zero: such a plane is never hit.
        const Vec3 n = read_vector(cursor);
        object->normal = rv_normalise(n);
        object->neg_normal = rv_normalise(rv_make(-n.x, -n.y, -n.z));
        break;
      }
    }
  }
  if (!expect_closing(token)) return false;
  if (!typed) return fail_parse("[PARSE] Bad or no objecttype");
  if (!link_node(&scene->objects, object)) return fail(RRM_ERROR_MEMORY);
  loader.pending_object = nullptr;
  return true;
}

bool parse_light(TextCursor* cursor, RrmScene* scene) {
  RrmObject* light = static_cast<RrmObject*>(counted_alloc(sizeof(RrmObject)));
  if (!light) return fail(RRM_ERROR_MEMORY);
  loader.pending_object = light;
  light->kind = RRM_LIGHT;
  char token[TOKEN_BUFFER_SIZE];
  match_word(cursor, "{");
  for (;;) {
    const int entry = keyword_index(next_token(cursor, token), LIGHT_KEYS);
    if (entry == 0) break;
    switch (entry) {
      case 1: {  // type: other words are ignored
        char word[TOKEN_BUFFER_SIZE];
        const int kind = keyword_index(expect_token(cursor, word), LIGHT_KINDS);
        if (kind == 1) light->light_flags |= RRM_LIGHT_SPOT;
        if (kind == 2) light->light_flags |= RRM_LIGHT_OMNI;
        break;
      }
      case 2: light->position = read_vector(cursor); break;
      case 3: read_color(cursor, light->color); break;
      case 4: light->intensity = read_float(cursor); break;
      case 5: light->falloff = read_float(cursor); break;
      case 6:
        if (!parse_anim(cursor, &light->track)) return false;
        break;
    }
  }
  // The light is in the scene before its closing token is looked at.
  if (!link_node(&scene->lights, light)) return fail(RRM_ERROR_MEMORY);
  loader.pending_object = nullptr;
  return expect_closing(token);
}

bool parse_camera(TextCursor* cursor, RrmScene* scene) {
  RrmCamera* camera = static_cast<RrmCamera*>(counted_alloc(sizeof(RrmCamera)));
  if (!camera) return fail(RRM_ERROR_MEMORY);
  loader.pending_camera = camera;
  camera->target = rv_make(0.0f, 0.0f, 1.0f);
  camera->up = rv_make(0.0f, 1.0f, 0.0f);
  camera->zoom = 200.0f;
  camera->width = 60.0f;
  camera->height = 60.0f;
  camera->plane_scale = 2.0f;
  char token[TOKEN_BUFFER_SIZE];
  match_word(cursor, "{");
  for (;;) {
    const int entry = keyword_index(next_token(cursor, token), CAMERA_KEYS);
    if (entry == 0) break;
    switch (entry) {
      case 1: camera->width = read_float(cursor); break;
      case 2: camera->height = read_float(cursor); break;
      case 3: camera->zoom = read_float(cursor); break;
      case 4:
        if (!parse_anim(cursor, &camera->track)) return false;
        break;
    }
  }
  free_camera(scene->camera);
  scene->camera = camera;
  loader.pending_camera = nullptr;
  camera_update_basis(camera);
  return expect_closing(token);
}

bool parse_scene(TextCursor* cursor, RrmScene* scene) {
  match_word(cursor, "__rrm__");  // the header is consumed whatever it says
  char token[TOKEN_BUFFER_SIZE];
  for (;;) {
    bool ok = true;
    switch (keyword_index(next_token(cursor, token), TOP_KEYS)) {
      case 0: {
        // One stray token after the statements is let through; a second is
        // an error.
        if (!next_token(cursor, token)) return true;
        char shown[4 * TOKEN_BUFFER_SIZE];
        printf("tok: %s\n", printable(token, shown, sizeof shown));
        return fail_parse("[PARSE] Expecting end of file.");
      }
      case 1: ok = parse_object(cursor, scene); break;
      case 2: ok = parse_light(cursor, scene); break;
      case 3: ok = parse_camera(cursor, scene); break;
      case 4: scene->ambient = read_float(cursor); break;
      case 5: read_color(cursor, scene->bgcolor); break;
    }
    if (!ok) return false;
  }
}

// Parses the text the loader state points at; on success hands the scene
// over and releases the rest.
RrmScene* parse_loaded_text(const char* text) {
  loader.cursor = cursor_new(text);
  const bool ok = parse_scene(loader.cursor, loader.scene);
  if (!ok) {
    release_load();
    return nullptr;
  }
  RrmScene* scene = loader.scene;
  loader.scene = nullptr;
  release_load();
  return scene;
}

}  // namespace

RrmScene* rrm_parse_text(const char* text) {
  release_load();
  if (!text) return fail(RRM_ERROR_OPEN), nullptr;
  loader.scene = static_cast<RrmScene*>(counted_alloc(sizeof(RrmScene)));
  if (!loader.scene) return fail(RRM_ERROR_MEMORY), nullptr;
  return parse_loaded_text(text);
}

RrmScene* rrm_load(const char* path) {
  release_load();
  loader.scene = static_cast<RrmScene*>(counted_alloc(sizeof(RrmScene)));
  if (!loader.scene) return fail(RRM_ERROR_MEMORY), nullptr;
  int32_t size = 0;
  uint8_t* data = static_cast<uint8_t*>(load_whole(path, &size));
  if (!data || size < 0) {
    counted_free(data);
    release_load();
    return fail(RRM_ERROR_OPEN), nullptr;
  }
  // The text needs a terminating 0 after the file's bytes.
  loader.text = static_cast<char*>(data_alloc(static_cast<size_t>(size) + 1, path));
  if (!loader.text) {
    counted_free(data);
    release_load();
    return fail(RRM_ERROR_MEMORY), nullptr;
  }
  memcpy(loader.text, data, static_cast<size_t>(size));
  counted_free(data);
  return parse_loaded_text(loader.text);
}

const char* rrm_error_text() { return rrm_code_text(loader.error_code); }

const char* rrm_code_text(int32_t code) {
  switch (code) {
    case RRM_NO_ERROR: return "[RRM] No error";
    case RRM_ERROR_OPEN: return "[RRM] Unable to open file";
    case RRM_ERROR_MEMORY: return "[RRM] Unable to allocate memory";
    case RRM_ERROR_PARSE:
      snprintf(loader.error_text, sizeof loader.error_text, "[RRM] %s", loader.parse_message);
      return loader.error_text;
    default: return "[RRM] Unknown error!";
  }
}

void rrm_free(RrmScene* scene) {
  if (!scene) return;
  free_camera(scene->camera);
  free_list(scene->lights);
  free_list(scene->objects);
  counted_free(scene);
}
