// The environment-mapped objects part: the path, the growth and the bursts,
// the background, the objects and the wobbling reflection strip.
#include "effects3d/env_objects.h"

#include <cmath>
#include <cstdio>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "display/output_driver.h"
#include "effects3d/part_support.h"
#include "engine/key_track.h"
#include "engine/mesh.h"
#include "services/alloc.h"
#include "services/picture.h"
#include "services/sine_table.h"

namespace {

constexpr int VW = ENV_VIEW_WIDTH;
constexpr int VH = ENV_VIEW_HEIGHT;
constexpr int SH = ENV_STRIP_HEIGHT;
constexpr float BURST_LENGTH = 96.0f;

struct PathKey {
  float time, x, y, z;
};
const PathKey PATH_KEYS[] = {
    {0, 512, 0, 1200},    {10, 384, 0, 1000},   {20, 256, 0, 900},     {30, 128, 0, 800},
    {40, 0, 0, 900},      {50, -192, 0, 1100},  {60, -256, 0, 1200},   {70, -180, 0, 1341},
    {80, 0, 0, 1400},     {90, 180, 0, 1341},   {100, 256, 0, 1200},   {110, 0, 0, 1000},
    {120, -256, 0, 1200}, {130, -512, 0, 1400}, {140, -768, 0, 1600},  {150, -1024, 0, 1800},
};

EnvObjectsState state = [] {
  EnvObjectsState s{};
  s.large_on = 1;
  s.last_clock = -1.0f;
  return s;
}();

void release_object(EnvObject& object) {
  object_free(object.object);
  counted_free(object.faces);
  object = {};
}

void release() {
  if (state.driver) {
    state.driver->free_buffer(state.view);
    state.driver->free_buffer(state.strip);
    state.driver->free_buffer(state.panel);
  }
  state.view = state.strip = state.panel = nullptr;
  release_object(state.large);
  release_object(state.small);
  picture_free(state.envmap);
  picture_free(state.background);
  state.envmap = state.background = nullptr;
  track_free(state.path);
  state.path = nullptr;
}

int fail(const char* message) {
  if (message) fputs(message, stdout);
  release();
  return 0;
}

SceneObject* load_object(const char* path, float scale) {
  SceneObject* object = object_create();
  if (!object) return nullptr;
  object->kind = OBJECT_MESH;
  if (!object_load(object, path, "./")) {
    object_free(object);
    return nullptr;
  }
  Mesh* mesh = object_mesh(object);
  mesh_scale(mesh, scale, scale, scale);
  return object;
}

Vec3 unit_or_zero(Vec3 v) {
  const float length = vec3_length(&v);
  if (!(length > 0.0f) || !std::isfinite(length)) return {0.0f, 0.0f, 0.0f};
  return {v.x / length, v.y / length, v.z / length};
}

// The face records of the scaled mesh. A face without area gets no burst
// direction and a vertex used only by such faces no normal, so that no NaN
// reaches the triangle slots.
bool build_faces(EnvObject& object) {
  Mesh* mesh = object_mesh(object.object);
  mesh_compute_normals(mesh);
  // Faces without indices of their own name vertex 0, which an empty mesh lacks.
  const int32_t count = mesh->vertex_count > 0 ? mesh->face_count : 0;
  object.faces = static_cast<EnvFace*>(counted_alloc(size_t(count > 0 ? count : 1) * sizeof(EnvFace)));
  if (!object.faces) return false;
  object.face_count = count;
  for (int32_t f = 0; f < count; ++f) {
    const MeshFace& face = mesh->faces[f];
    EnvFace& out = object.faces[f];
    const int32_t index[3] = {face.a, face.b, face.c};
    for (int k = 0; k < 3; ++k) {
      out.p[k] = mesh->vertices[index[k]];
      out.w[k] = out.p[k];
      out.n[k] = unit_or_zero(mesh->normals[index[k]]);
    }
    Vec3 e1, e2, n;
    vec3_between(&e1, out.p[0].x, out.p[0].y, out.p[0].z, out.p[1].x, out.p[1].y, out.p[1].z);
    vec3_between(&e2, out.p[0].x, out.p[0].y, out.p[0].z, out.p[2].x, out.p[2].y, out.p[2].z);
    vec3_cross(&e1, &e2, &n);
    out.fn = unit_or_zero(n);
  }
  return true;
}

void build_tables() {
  float z = 1200.0f, increment = 20.0f;
  for (int i = 0; i < SH; ++i) {
    const float e = 800.0f / (800.0f - z);
    state.start_x[i] = 80.0f * e + 160.0f;
    state.step[i] = (320.0f - 2.0f * state.start_x[i]) / 320.0f;
    state.source_row[SH - 1 - i] = fx_trunc(60.0f * e + 126.0f);
    z += increment;
    increment += 1.2f;
  }
  for (int k = 0; k < 256; ++k) {
    state.wobble_x[k] = int32_t((std::cos(k * M_PI / 32.0) + 1.0) * 4.0);
    state.wobble_y[k] = int32_t((std::sin(k * M_PI / 32.0) + 1.0) * 4.0) * VW;
    state.burst[k] = float(std::sin(k * M_PI / 256.0) * 256.0);
  }
}

KeyTrack* build_path() {
  KeyTrack* track = track_create(6);
  if (!track) return nullptr;
  for (const PathKey& k : PATH_KEYS) {
    TrackKey* key = track_key(track, k.time);
    if (!key) {
      track_free(track);
      return nullptr;
    }
    key->values[0] = k.x;
    key->values[1] = k.y;
    key->values[2] = k.z;
  }
  return track;
}

int part_load(DemoContext* context) {
  build_sine_table();
  state.driver = context->driver;
  OutputDriver* driver = state.driver;
  state.large.object = load_object("data/kivra/objects/obj2.v3o", 0.75f);
  if (!state.large.object) {
    printf("error: %s\n", object_error_text());
    return fail(nullptr);
  }
  state.small.object = load_object("data/kivra/objects/obj0.v3o", 0.25f);
  if (!state.small.object) {
    printf("error: %s\n", object_error_text());
    return fail(nullptr);
  }
  state.envmap = picture_load("data/kivra/images/envmap.vio");
  if (!state.envmap) return fail("unable to load images/envmap.vio\n");
  // Pictures smaller than what is read from them count as having no usable
  // record: the map is read as 256 x 256 texels, the background as 320 x 120.
  if (!picture_has_rgba(state.envmap, TEXTURE_PIXELS)) return fail("unable to locate 32bit RGBA record in envmap.vio\n");
  state.background = picture_load("data/kivra/images/bgpic.vio");
  if (!state.background) return fail("unable to load images/bgpic.vio\n");
  if (!picture_has_rgba(state.background, ENV_BACKGROUND_PIXELS))
    return fail("unable to locate 32bit RGBA record in bgpic.vio\n");

  build_tables();
  state.path = build_path();
  if (!state.path) return fail(nullptr);

  state.view = driver->create_buffer(VW, VH);
  if (!state.view) return fail("Unable to create buffer!\n");
  state.view->depth = static_cast<int32_t*>(counted_alloc(size_t(VW) * VH * sizeof(int32_t)));
  if (!state.view->depth) return fail("Unable to create zbuffer!\n");
  state.strip = driver->create_buffer(VW, SH);
  state.panel = driver->create_buffer(640, 80);
  if (!state.strip || !state.panel) return fail("Unable to create buffer!\n");
  driver->select_buffer(state.panel);
  driver->clear(ENV_PANEL_COLOUR);
  driver->select_buffer(state.view);
  state.grow = 0.0f;
  state.view->shade_table = nullptr;
  if (!build_faces(state.large) || !build_faces(state.small)) return fail("Unable to build object!\n");
  return 1;
}

// Deep blue over the right of the top rows and the left of the bottom rows;
// the rest of those rows keeps what the previous part left.
int part_start(DemoContext*) {
  OutputDriver* driver = state.driver;
  driver->select_buffer(state.panel);
  driver->show(161, 0);
  driver->show(-161, 400);
  return 1;
}

int part_update(DemoContext* context) {
  const float t = context->frame_clock;
  if (state.last_clock < 0.0f) {
    state.last_clock = t;
    return 1;
  }
  const float dt = t - state.last_clock;
  state.wobble_phase += 0.25f * dt;
  // Compared by its whole part: 255.9 is still entry 255 and stays; from 256
  // on the phase wraps to exactly 0.
  if (fx_trunc(state.wobble_phase) > 255) state.wobble_phase = 0.0f;
  state.path_time += 0.095f * dt;
  state.angles[0] = fx_angle(float(state.angles[0]) + 6.0f * dt);
  state.angles[1] = fx_angle(float(state.angles[1]) - 12.0f * dt);
  state.angles[2] = fx_angle(float(state.angles[2]) + 6.0f * dt);
  if (state.grow < 1.0f) state.grow += 0.005f * dt;

  if (!state.large_bursting && !state.small_bursting) {
    if (state.path_time > 80.0f && state.path_time < 85.0f) {
      state.large_bursting = 1;
      state.small_on = 1;
      state.grow = 0.0f;
    }
  } else {
    int index = fx_trunc(state.burst_time);
    index = index < 0 ? 0 : (index > 255 ? 255 : index);
    state.burst_amount = state.burst[index];
    state.burst_time += 0.5f * dt;
    if (state.burst_time > BURST_LENGTH) {
      state.burst_amount = 0.0f;
      state.burst_time = 0.0f;
      // Whichever object burst, the large one goes first while it is on.
      if (state.large_on) {
        state.large_on = 0;
        state.large_bursting = 0;
      } else {
        state.small_on = 0;
        state.small_bursting = 0;
      }
    }
  }
  // The schedule's third slot would switch on here too; no object is loaded
  // for it, so nothing is kept or drawn for it.
  if (state.path_time > 140.0f && state.path_time < 150.0f) {
    state.small_bursting = 1;
    state.grow = 0.0f;
  }
  state.last_clock = t;
  return 1;
}

// One strip row from the view, the plain way.
void reflection_row(int r, const uint32_t* view, uint32_t* out, float phase) {
  const int source = (state.source_row[r] - 1) * VW;
  float x = state.start_x[r];
  const float step = state.step[r];
  for (int j = 0; j < VW; ++j) {
    const int k = fx_trunc(float(r - j) + phase) & 255;
    out[j] = view[source + state.wobble_y[k] + state.wobble_x[k] + fx_trunc(x)];
    x += step;
  }
}

#if defined(__SSE2__)
// Where every value a row truncates stays well inside the int32 range, the
// processor's truncation gives what fx_trunc gives.
constexpr float PLAIN_RANGE = 1073741824.0f;  // 2^30

bool row_in_range(int r) {
  const float start = state.start_x[r], step = state.step[r];
  return std::fabs(start) + float(VW + 1) * std::fabs(step) < PLAIN_RANGE;
}

// Four strip rows r..r+3 at once, one in each lane: each lane steps its x by
// its row's step exactly as the plain row does, and computes the same
// wobble entry; the view is then read pixel by pixel.
void reflection_rows4(int r, const uint32_t* view, uint32_t* strip, float phase, const int32_t* wobble) {
  int source[4];
  for (int i = 0; i < 4; ++i) source[i] = (state.source_row[r + i] - 1) * VW;
  __m128 x = _mm_setr_ps(state.start_x[r], state.start_x[r + 1], state.start_x[r + 2], state.start_x[r + 3]);
  const __m128 step = _mm_setr_ps(state.step[r], state.step[r + 1], state.step[r + 2], state.step[r + 3]);
  const __m128 rows = _mm_setr_ps(float(r), float(r + 1), float(r + 2), float(r + 3));
  const __m128 phases = _mm_set1_ps(phase);
  const __m128i low_byte = _mm_set1_epi32(255);
  uint32_t* out[4] = {strip + r * VW, strip + (r + 1) * VW, strip + (r + 2) * VW, strip + (r + 3) * VW};
  alignas(16) int32_t k[4], xi[4];
  for (int j = 0; j < VW; ++j) {
    // float(r - j) is exact, and so is float(r) - float(j).
    const __m128 at = _mm_add_ps(_mm_sub_ps(rows, _mm_set1_ps(float(j))), phases);
    _mm_store_si128(reinterpret_cast<__m128i*>(k), _mm_and_si128(_mm_cvttps_epi32(at), low_byte));
    _mm_store_si128(reinterpret_cast<__m128i*>(xi), _mm_cvttps_epi32(x));
    out[0][j] = view[source[0] + wobble[k[0]] + xi[0]];
    out[1][j] = view[source[1] + wobble[k[1]] + xi[1]];
    out[2][j] = view[source[2] + wobble[k[2]] + xi[2]];
    out[3][j] = view[source[3] + wobble[k[3]] + xi[3]];
    x = _mm_add_ps(x, step);
  }
}
#endif

// The strip from the view as the previous frame left it: each row reads a
// row of the view's lower part, stretched from the middle, and wobbling.
void draw_reflection() {
  const uint32_t* view = state.view->pixels;
  uint32_t* strip = state.strip->pixels;
  const float phase = state.wobble_phase;
  int r = 0;
#if defined(__SSE2__)
  if (std::fabs(phase) < PLAIN_RANGE) {
    int32_t wobble[256];
    for (int k = 0; k < 256; ++k) wobble[k] = state.wobble_y[k] + state.wobble_x[k];
    for (; r + 4 <= SH; r += 4) {
      if (row_in_range(r) && row_in_range(r + 1) && row_in_range(r + 2) && row_in_range(r + 3)) {
        reflection_rows4(r, view, strip, phase, wobble);
      } else {
        for (int i = 0; i < 4; ++i) reflection_row(r + i, view, strip + (r + i) * VW, phase);
      }
    }
  }
#endif
  for (; r < SH; ++r) reflection_row(r, view, strip + r * VW, phase);
}

#if !defined(__SSE2__)
// mat3_apply, written out here so the face loop keeps it inline; the same
// products and sums in the same order.
inline Vec3 apply(const Mat3& m, const Vec3& v) {
  return {m.m[0] * v.x + m.m[1] * v.y + m.m[2] * v.z, m.m[3] * v.x + m.m[4] * v.y + m.m[5] * v.z,
          m.m[6] * v.x + m.m[7] * v.y + m.m[8] * v.z};
}
#endif

// Working, transformed and normal positions of one face for this frame.
void update_face(EnvFace& face, bool bursting, const Mat3& m, const Vec3& o, float amount, float scale) {
#if defined(__SSE2__)
  // One point per register, x, y, z in the first three lanes: the same
  // products and sums per lane as the plain form (apply's columns times the
  // point's coordinates, summed left to right). Loads of four floats stay
  // inside the face record (each point is followed by another field).
  auto load = [](const Vec3& v) { return _mm_loadu_ps(&v.x); };
  auto store = [](Vec3& out, __m128 v) {
    _mm_storel_pi(reinterpret_cast<__m64*>(&out.x), v);
    _mm_store_ss(&out.z, _mm_movehl_ps(v, v));
  };
  const __m128 c0 = _mm_setr_ps(m.m[0], m.m[3], m.m[6], 0.0f);
  const __m128 c1 = _mm_setr_ps(m.m[1], m.m[4], m.m[7], 0.0f);
  const __m128 c2 = _mm_setr_ps(m.m[2], m.m[5], m.m[8], 0.0f);
  auto apply4 = [&](__m128 v) {
    const __m128 x = _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 0, 0, 0));
    const __m128 y = _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1));
    const __m128 z = _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 2, 2, 2));
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(c0, x), _mm_mul_ps(c1, y)), _mm_mul_ps(c2, z));
  };
  const __m128 offset = _mm_setr_ps(o.x, o.y, o.z, 0.0f);
  // Everything is read before anything is stored: a load over a field
  // just written would wait for the store.
  const __m128 p[3] = {load(face.p[0]), load(face.p[1]), load(face.p[2])};
  const __m128 n[3] = {load(face.n[0]), load(face.n[1]), load(face.n[2])};
  const __m128 burst = _mm_mul_ps(_mm_set1_ps(amount), _mm_setr_ps(face.fn.x, face.fn.y, face.fn.z, 0.0f));
  for (int k = 0; k < 3; ++k) {
    const __m128 w =
        bursting ? _mm_add_ps(_mm_mul_ps(_mm_set1_ps(0.5f), p[k]), burst) : _mm_mul_ps(_mm_set1_ps(scale), p[k]);
    store(face.w[k], w);
    store(face.t[k], _mm_add_ps(apply4(w), offset));
    store(face.tn[k], apply4(n[k]));
  }
#else
  for (int k = 0; k < 3; ++k) {
    if (bursting) {
      face.w[k] = {0.5f * face.p[k].x + amount * face.fn.x, 0.5f * face.p[k].y + amount * face.fn.y,
                   0.5f * face.p[k].z + amount * face.fn.z};
    } else {
      face.w[k] = {scale * face.p[k].x, scale * face.p[k].y, scale * face.p[k].z};
    }
    const Vec3 t = apply(m, face.w[k]);
    face.t[k] = {t.x + o.x, t.y + o.y, t.z + o.z};
    face.tn[k] = apply(m, face.n[k]);
  }
#endif
  const Vec3* t = face.t;
  face.hidden = (t[1].x - t[0].x) * (t[2].y - t[0].y) - (t[2].x - t[0].x) * (t[1].y - t[0].y) > 0.0f;
}

constexpr int32_t FACE_RUN = 256;  // faces updated before the visible ones among them are drawn
#if defined(__SSE2__)
constexpr int32_t FACE_AHEAD = 4;  // faces fetched ahead of the one being updated
#endif

void draw_object(EnvObject& object, bool bursting, const Mat3& matrix) {
  // A copy: the face records written below could alias the reference for
  // all the compiler knows, which would reload the matrix every vertex.
  const Mat3 m = matrix;
  track_evaluate(state.path, state.path_time);
  const float* values = state.path->values;
  const Vec3 o = {-0.5f * values[0], 0.5f * values[1], 0.5f * values[2] - 400.0f};
  OutputDriver* driver = state.driver;
  const uint32_t* texture = state.envmap->rgba;
  const float amount = state.burst_amount;
  const float scale = 0.5f * state.grow;
  // A run of faces is updated first, keeping the visible ones in order
  // without a branch on the facing test (wrong half the time), then those
  // are drawn; drawing reads no face record.
  int32_t visible[FACE_RUN];
  for (int32_t start = 0; start < object.face_count; start += FACE_RUN) {
    const int32_t end = object.face_count - start < FACE_RUN ? object.face_count : start + FACE_RUN;
    int32_t count = 0;
    for (int32_t f = start; f < end; ++f) {
#if defined(__SSE2__)
      // The records stream through once a frame; ask for them ahead.
      if (f + FACE_AHEAD < end) {
        const char* ahead = reinterpret_cast<const char*>(object.faces + f + FACE_AHEAD);
        _mm_prefetch(ahead, _MM_HINT_T0);
        _mm_prefetch(ahead + 64, _MM_HINT_T0);
        _mm_prefetch(ahead + 128, _MM_HINT_T0);
        _mm_prefetch(ahead + sizeof(EnvFace) - 1, _MM_HINT_T0);
      }
#endif
      update_face(object.faces[f], bursting, m, o, amount, scale);
      visible[count] = f;
      count += !object.faces[f].hidden;
    }
    for (int32_t i = 0; i < count; ++i) {
      const EnvFace& face = object.faces[visible[i]];
      const Vec3* t = face.t;
      DriverVertex v[3];
      for (int k = 0; k < 3; ++k)
        v[k] = {t[k].x, t[k].y, t[k].z, 64.0f * face.tn[k].x + 128.0f, 64.0f * face.tn[k].y + 128.0f, 0.0f};
      driver->draw_textured_triangle(v[0], v[1], v[2], texture);
    }
  }
}

int part_frame(DemoContext* context) {
  OutputDriver* driver = state.driver;
  context->wait_frame();
  driver->select_buffer(state.view);
  driver->blit_mode(0, 80, state.refresh_phase, 1);
  driver->select_buffer(state.strip);
  driver->blit_mode(0, 320, state.refresh_phase, 1);
  driver->select_buffer(state.view);
  draw_reflection();
  copy_words(state.view->pixels, state.background->rgba, int32_t(ENV_BACKGROUND_PIXELS));
  fill_words(reinterpret_cast<uint32_t*>(state.view->depth), uint32_t(DEPTH_FAR), int32_t(ENV_BACKGROUND_PIXELS));
  Mat3 m;
  mat3_rot_xyz(state.angles[0], state.angles[1], state.angles[2], &m);
  if (state.large_on) draw_object(state.large, state.large_bursting, m);
  if (state.small_on) draw_object(state.small, state.small_bursting, m);
  state.refresh_phase = (state.refresh_phase + 1) % 4;
  return 1;
}

// Everything goes, not only what the show's own unload would list.
int part_unload(DemoContext*) {
  release();
  return 1;
}

}  // namespace

DemoPart env_objects_part = {"Blowjob by Tamsk!", part_load, part_start, part_ignores_cue,
                             part_frame, part_unload, part_update};

EnvObjectsState* env_objects_state() { return &state; }
