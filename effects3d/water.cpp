// The water part: fade-in from grey, the torus striking the height field,
// the ripple step, the shifted and shaded surface, and the closing wipe.
#include "effects3d/water.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "display/output_driver.h"
#include "effects2d/light_table.h"
#include "effects3d/credits.h"
#include "effects3d/part_support.h"
#include "engine/entry.h"
#include "engine/mesh.h"
#include "engine/vecmath.h"
#include "services/alloc.h"
#include "services/cpu_paths.h"
#include "services/picture.h"
#include "services/sine_table.h"

namespace {

constexpr int W = WATER_WIDTH;
constexpr int H = WATER_HEIGHT;
constexpr int CELLS = W * H;
constexpr float WATER_PLANE = 200.0f;
constexpr int32_t TORUS_NEAR = 200;     // depth at or below: a torus pixel above the surface
constexpr int32_t TORUS_FAR = 8000;     // depth from here on: no torus pixel
constexpr int STILL_SHIFT = 8;          // the shift of still water
constexpr int BOTTOM_PANEL_Y = 401;     // where the credits part shows it too
constexpr int LIGHT_TOP = 0;            // the water's light table: grey 192 to black
constexpr int LIGHT_BASE = 192;

WaterState state = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                    63, 232.0f, 0.0f, {0, 0, 0}, 0, 0, 0, 0, 0.0f, 0.0f};

void release() {
  if (state.driver) state.driver->free_buffer(state.view);  // takes the depth buffer along
  state.view = nullptr;
  counted_free(state.heights);
  counted_free(state.previous);
  state.heights = state.previous = nullptr;
  light_table_free(state.light_table);
  state.light_table = nullptr;
  object_free(state.torus);
  state.torus = nullptr;
  picture_free(state.envmap);
  picture_free(state.background);
  state.envmap = state.background = nullptr;
}

int fail(const char* message) {
  if (message) fputs(message, stdout);
  release();
  return 0;
}

// A background shorter than the displaced reads reach is grown to that size,
// the added pixels repeating its last one: the reads near the bottom-right
// corner are clamped to the picture, and the wipe stays inside the block.
bool pad_background(Picture* picture) {
  const int64_t count = picture_pixel_count(picture);
  if (count >= WATER_BACKGROUND_PIXELS) return true;
  auto* grown = static_cast<uint32_t*>(counted_alloc(WATER_BACKGROUND_PIXELS * sizeof(uint32_t)));
  if (!grown) return false;
  if (count > 0) memcpy(grown, picture->rgba, size_t(count) * sizeof(uint32_t));
  const uint32_t last = count > 0 ? picture->rgba[count - 1] : 0;
  for (int64_t i = count; i < WATER_BACKGROUND_PIXELS; ++i) grown[i] = last;
  counted_free(picture->rgba);
  picture->rgba = grown;
  return true;
}

int part_load(DemoContext* context) {
  build_sine_table();
  state.driver = context->driver;
  OutputDriver* driver = state.driver;
  state.done = 0;
  state.heights = static_cast<int32_t*>(counted_alloc(CELLS * sizeof(int32_t)));
  state.previous = static_cast<int32_t*>(counted_alloc(CELLS * sizeof(int32_t)));
  if (!state.heights || !state.previous) return fail("Unable to allocate memory!\n");

  state.torus = object_create();
  if (state.torus) {
    state.torus->kind = OBJECT_MESH;
    if (!object_load(state.torus, "data/water/objects/torus.v3o", "./")) {
      object_free(state.torus);
      state.torus = nullptr;
    }
  }
  if (!state.torus) {
    printf("Water error: %s\n", object_error_text());
    return fail(nullptr);
  }
  Mesh* mesh = object_mesh(state.torus);
  mesh_scale(mesh, 0.75f, 0.75f, 0.75f);
  mesh_compute_normals(mesh);

  state.envmap = picture_load("data/water/images/envmap.vio");
  if (!state.envmap) return fail("water unable to load images/envmap.vio\n");
  // Read as 256 x 256 texels: fewer pixels count as no usable record.
  if (!picture_has_rgba(state.envmap, TEXTURE_PIXELS))
    return fail("water unable to locate 32bit RGBA record in envmap.vio\n");
  state.background = picture_load("data/water/images/bgpic.vio");
  if (!state.background) return fail("Water is unable to load images/bgpic.vio\n");
  if (!state.background->rgba) return fail("Water is unable to locate 32bit RGBA record in bgpic.vio\n");
  if (!pad_background(state.background)) return fail("Unable to allocate memory!\n");

  state.light_table = light_table_create(LIGHT_TOP, LIGHT_BASE);
  if (!state.light_table) return fail(nullptr);
  state.view = driver->create_buffer(W, H);
  if (!state.view) return fail("water Unable to create buffer!\n");
  // Zero, not cleared: the first water frame takes every pixel as a torus
  // pixel above the surface and leaves the fade-in's image as it is.
  state.view->depth = static_cast<int32_t*>(counted_alloc(CELLS * sizeof(int32_t)));
  if (!state.view->depth) return fail("Water unable to create zbuffer\n");
  state.torus_x = 232.0f;
  state.torus_y = 0.0f;
  return 1;
}

int part_update(DemoContext* context) {
  const float t = context->frame_clock;
  const float dt = t - state.last_clock;
  const float e = t - state.start_clock;
  if (state.fade_level >= 32) {
    state.fade_level = fx_trunc(float(state.fade_level) - dt);
  } else {
    state.torus_x -= 0.6f * dt;
    state.angles[0] = fx_angle(18.0f * e);
    state.angles[1] = fx_angle(-24.0f * e);
    state.angles[2] = fx_angle(12.0f * e);
    if (state.ending) state.wipe_target = fx_trunc(float(state.wipe_target) + 3.0f * dt);
  }
  state.last_clock = t;
  return 1;
}

// The credits panels take a bluish tint that stays with them for the rest of
// the show. Start also sets the last clock (left open for us to choose): the
// fade-in from grey then shows however late the part starts, instead of a
// late start dropping straight to the water over a view nobody drew.
int part_start(DemoContext* context) {
  OutputDriver* driver = state.driver;
  PixelBuffer* top = credits_top_panel();
  PixelBuffer* bottom = credits_bottom_panel();
  if (top && bottom) {
    int64_t count = int64_t(top->width) * top->height;
    const int64_t bottom_count = int64_t(bottom->width) * bottom->height;
    if (bottom_count < count) count = bottom_count;
    for (PixelBuffer* panel : {top, bottom}) {
      uint32_t* pixels = panel->pixels;
      for (int64_t i = 0; i < count; ++i) {
        const uint32_t p = pixels[i];
        const uint32_t r = uint32_t(float(p & 0xFF) * 0.75f);
        const uint32_t g = uint32_t(float((p >> 8) & 0xFF) * 0.75f);
        pixels[i] = (p & 0xFFFF0000u) | (g << 8) | r;
      }
    }
    driver->select_buffer(top);
    driver->show(0, 0);
    driver->select_buffer(bottom);
    driver->show(0, BOTTOM_PANEL_Y);
  }
  driver->select_buffer(state.view);
  state.view->shade_table = nullptr;
  state.start_clock = context->frame_clock;
  state.last_clock = context->frame_clock;
  part_update(context);
  return 1;
}

int part_event(DemoContext*, int cue) {
  if (cue == 1) state.ending = 1;
  return 1;
}

// Rows 1..159, columns 0..318 of the background, 8 pixels to the right,
// through one light row; row 0 and column 319 keep what they hold.
void fade_in() {
  const int row = 63 - state.fade_level;
  const uint32_t* background = state.background->rgba;
  uint32_t* pixels = state.view->pixels;
  for (int y = 1; y < H; ++y)
    light_recolour(LIGHT_TOP, LIGHT_BASE, row, background + y * W + STILL_SHIFT, pixels + y * W, W - 1);
}

// Turns the torus, strikes the surface where its vertices cross the water
// plane and draws it environment-mapped, every face, into the view.
void draw_torus() {
  Mesh* mesh = object_mesh(state.torus);
  if (!mesh) return;
  Mat3 m;
  mat3_rot_xyz(state.angles[0], state.angles[1], state.angles[2], &m);
  for (int i = 0; i < mesh->vertex_count; ++i) {
    Vec3& p = mesh->eye_vertices[i];
    mat3_apply(&m, &mesh->vertices[i], &p);
    mat3_apply(&m, &mesh->normals[i], &mesh->eye_normals[i]);
    p.x += state.torus_x;
    p.y += state.torus_y;
    p.z += WATER_PLANE;
    if (p.z > WATER_PLANE - 10.0f && p.z < WATER_PLANE + 10.0f) {
      const float in[3] = {p.x, p.y, p.z};
      float out[3] = {0.0f, 0.0f, 0.0f};  // stays 0 (no strike) before the renderer exists
      engine_project_point(out, in);
      const int x = fx_trunc(out[0]);
      const int y = fx_trunc(out[1]);
      if (x > 0 && x < W - 1 && y > 0 && y < H - 1) state.heights[y * W + x] = WATER_STRIKE;
    }
  }
  // Faces without indices of their own name vertex 0, which an empty mesh lacks.
  if (mesh->vertex_count <= 0) return;
  OutputDriver* driver = state.driver;
  const uint32_t* texture = state.envmap->rgba;
  for (int f = 0; f < mesh->face_count; ++f) {
    const MeshFace& face = mesh->faces[f];
    DriverVertex v[3];
    const int32_t index[3] = {face.a, face.b, face.c};
    for (int k = 0; k < 3; ++k) {
      const Vec3& p = mesh->eye_vertices[index[k]];
      const Vec3& n = mesh->eye_normals[index[k]];
      v[k] = {p.x, p.y, p.z, (n.x + 1.0f) * 128.0f, (n.y + 1.0f) * 128.0f, 32.0f};
    }
    driver->draw_textured_triangle(v[0], v[1], v[2], texture);
  }
}

// Darkens the background from the top, three rows a tick; true while the
// target has not yet gone past the last row.
bool wipe() {
  int m = state.wipe_target < H ? state.wipe_target : H;
  if (m < 0) m = 0;
  for (int y = state.wiped_rows < 0 ? 0 : state.wiped_rows; y < m; ++y)
    fill_words(state.background->rgba + y * W, WATER_WIPE_COLOUR, W);
  state.wiped_rows = m;
  return state.wipe_target <= H;
}

int part_frame(DemoContext* context) {
  OutputDriver* driver = state.driver;
  context->wait_frame();
  driver->blit_mode(0, 80, 0, 0);  // the view, selected at start
  int32_t* swap = state.heights;
  state.heights = state.previous;
  state.previous = swap;
  if (state.fade_level >= 33) {
    fade_in();
  } else if (!state.ending) {
    draw_torus();
    water_ripple(state.heights, state.previous);
    water_surface(state.heights, state.background->rgba, state.light_table, state.view->pixels, state.view->depth);
  } else if (wipe()) {
    water_ripple(state.heights, state.previous);
    water_surface(state.heights, state.background->rgba, state.light_table, state.view->pixels, state.view->depth);
  } else {
    state.done = 1;
    driver->clear(WATER_WIPE_COLOUR);
    driver->blit_mode(0, 80, 0, 0);
  }
  return state.done ? 0 : 1;
}

// Everything goes, not only the two pictures: nothing else holds them.
int part_unload(DemoContext*) {
  release();
  return 1;
}

}  // namespace

namespace {

#if defined(__SSE2__) && defined(__x86_64__) && defined(__GNUC__)
#define WATER_AVX2 1
// The 256-bit forms where the processor has them; the 128-bit ones (SSE2,
// which every x86-64 has) give the same results.
bool has_avx2() {
  static const bool avx2 = cpu_has_avx2();
  return avx2;
}
#else
#define WATER_AVX2 0
#endif

// One ripple cell of row `out`, the plain way.
inline void ripple_cell(const int32_t* up, const int32_t* mid, const int32_t* down, int32_t* out, int x) {
  const int32_t s = up[x - 1] + up[x] + up[x + 1] + mid[x - 1] + mid[x + 1] + down[x - 1] + down[x] + down[x + 1];
  const int32_t b = (s >> 2) - out[x];
  out[x] = b - (b >> 4);
}

#if defined(__SSE2__)
// Cells x..x+3: the same 32-bit sums and arithmetic shifts.
inline void ripple_cells4(const int32_t* up, const int32_t* mid, const int32_t* down, int32_t* out, int x) {
  auto at = [](const int32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
  const __m128i s = _mm_add_epi32(
      _mm_add_epi32(_mm_add_epi32(at(up + x - 1), at(up + x)), _mm_add_epi32(at(up + x + 1), at(mid + x - 1))),
      _mm_add_epi32(_mm_add_epi32(at(mid + x + 1), at(down + x - 1)), _mm_add_epi32(at(down + x), at(down + x + 1))));
  const __m128i b = _mm_sub_epi32(_mm_srai_epi32(s, 2), at(out + x));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_sub_epi32(b, _mm_srai_epi32(b, 4)));
}
#endif

// Rows 1..158, cells 1..318: eight cells a step with wide, then four, then one.
template <bool WIDE>
void ripple_rows(const int32_t* current, int32_t* previous);

template <>
void ripple_rows<false>(const int32_t* current, int32_t* previous) {
  for (int y = 1; y < H - 1; ++y) {
    const int32_t* up = current + (y - 1) * W;
    const int32_t* mid = current + y * W;
    const int32_t* down = current + (y + 1) * W;
    int32_t* out = previous + y * W;
    int x = 1;
#if defined(__SSE2__)
    for (; x + 4 <= W - 1; x += 4) ripple_cells4(up, mid, down, out, x);
#endif
    for (; x < W - 1; ++x) ripple_cell(up, mid, down, out, x);
  }
}

#if WATER_AVX2
__attribute__((target("avx2"))) inline __m256i load8(const int32_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

template <>
__attribute__((target("avx2"))) void ripple_rows<true>(const int32_t* current, int32_t* previous) {
  for (int y = 1; y < H - 1; ++y) {
    const int32_t* up = current + (y - 1) * W;
    const int32_t* mid = current + y * W;
    const int32_t* down = current + (y + 1) * W;
    int32_t* out = previous + y * W;
    int x = 1;
    for (; x + 8 <= W - 1; x += 8) {
      const __m256i s = _mm256_add_epi32(
          _mm256_add_epi32(_mm256_add_epi32(load8(up + x - 1), load8(up + x)), _mm256_add_epi32(load8(up + x + 1), load8(mid + x - 1))),
          _mm256_add_epi32(_mm256_add_epi32(load8(mid + x + 1), load8(down + x - 1)),
                           _mm256_add_epi32(load8(down + x), load8(down + x + 1))));
      const __m256i b = _mm256_sub_epi32(_mm256_srai_epi32(s, 2), load8(out + x));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm256_sub_epi32(b, _mm256_srai_epi32(b, 4)));
    }
    for (; x + 4 <= W - 1; x += 4) ripple_cells4(up, mid, down, out, x);
    for (; x < W - 1; ++x) ripple_cell(up, mid, down, out, x);
  }
}
#endif

}  // namespace

void water_ripple(const int32_t* current, int32_t* previous) {
#if WATER_AVX2
  if (has_avx2()) {
    ripple_rows<true>(current, previous);
  } else {
    ripple_rows<false>(current, previous);
  }
#else
  ripple_rows<false>(current, previous);
#endif
  fill_words(reinterpret_cast<uint32_t*>(previous), 0, W);
  fill_words(reinterpret_cast<uint32_t*>(previous + (H - 1) * W), 0, W);
  for (int y = 1; y < H - 1; ++y) previous[y * W] = previous[y * W + W - 1] = 0;
}

namespace {

// A torus pixel beyond the water plane, read from its shifted place: dimmed
// and tinted.
inline uint32_t under_water(uint32_t p) {
  const uint32_t r = p & 0xFF;
  return (r >> 2) | ((((p >> 8) & 0xFF) >> 2) << 8) | ((r >> 1) << 16) | (p & 0xFF000000u);
}

// One surface pixel at (x, y); left is c(x - 1, y).
inline void surface_pixel(const int32_t* c, const uint32_t* background, const LightTable* table, uint32_t* pixels,
                          const int32_t* depth, int row, int x, int32_t left) {
  const int32_t diagonal = c[row - W + x + 1];
  const int32_t d = c[row + x] - diagonal + 256;
  int32_t g = d >> 5;
  g = g < 0 ? 0 : (g > 16 ? 16 : g);
  int32_t h = (((left - diagonal + 256) >> 3) + (d >> 3)) >> 1;
  h = h < 0 ? 0 : (h > 63 ? 63 : h);
  const int32_t z = depth[row + x];
  if (z >= TORUS_FAR) {
    pixels[row + x] = light_pixel(table, h, background[row + x + g]);
  } else if (z > TORUS_NEAR) {
    // The shifted read runs into the next row like the background's; on the
    // last row it is held inside the view.
    int source = row + x + g;
    if (source >= CELLS) source = CELLS - 1;
    pixels[row + x] = under_water(pixels[source]);
  }
}

// Every depth entry of a row has been read once its pixels are done: all
// count as no torus pixel in the next frame.
inline void reset_depth_row(int32_t* depth, int row) {
  int32_t* d = depth + row;
  int x = 0;
#if defined(__SSE2__)
  const __m128i reset = _mm_set1_epi32(WATER_DEPTH_RESET);
  for (; x + 4 <= W - 1; x += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), reset);
#endif
  for (; x < W - 1; ++x) d[x] = WATER_DEPTH_RESET;
}

#if defined(__SSE2__)
inline __m128i clamp_epi32(__m128i v, int low, int high) {
  const __m128i lo = _mm_set1_epi32(low), hi = _mm_set1_epi32(high);
  __m128i below = _mm_cmplt_epi32(v, lo);
  v = _mm_or_si128(_mm_and_si128(below, lo), _mm_andnot_si128(below, v));
  const __m128i above = _mm_cmpgt_epi32(v, hi);
  return _mm_or_si128(_mm_and_si128(above, hi), _mm_andnot_si128(above, v));
}

// Two pixels (eight 16-bit channels) through rows factor (one per pixel,
// repeated over its four lanes) of LightTable(0, 192), in integers: rows below
// 32 give 192 + floor(r (v - 192) / 32), row 32 + k gives v + floor(k (0 - v) / 32).
inline __m128i light_lanes(__m128i v, __m128i rows) {
  const __m128i base = _mm_set1_epi16(192), identity = _mm_set1_epi16(32);
  const __m128i darker = _mm_add_epi16(v, _mm_srai_epi16(_mm_mullo_epi16(_mm_sub_epi16(rows, identity),
                                                                        _mm_sub_epi16(_mm_setzero_si128(), v)), 5));
  const __m128i greyer = _mm_add_epi16(base, _mm_srai_epi16(_mm_mullo_epi16(rows, _mm_sub_epi16(v, base)), 5));
  const __m128i low = _mm_cmplt_epi16(rows, identity);
  return _mm_or_si128(_mm_and_si128(low, greyer), _mm_andnot_si128(low, darker));
}

// Pixels x..x+3 of a row: four at once where all four show the background;
// with a torus pixel among them, pixel by pixel, in order.
inline void surface_pixels4(const int32_t* c, const uint32_t* background, const LightTable* table, uint32_t* pixels,
                            const int32_t* depth, int row, int x) {
  auto at = [](const int32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
  const __m128i z = at(depth + row + x);
  if (_mm_movemask_epi8(_mm_cmplt_epi32(z, _mm_set1_epi32(TORUS_FAR))) != 0) {
    for (int i = 0; i < 4; ++i) surface_pixel(c, background, table, pixels, depth, row, x + i, c[row + x + i - 1]);
    return;
  }
  const __m128i offset = _mm_set1_epi32(256);
  const __m128i diagonal = at(c + row - W + x + 1);
  const __m128i d = _mm_add_epi32(_mm_sub_epi32(at(c + row + x), diagonal), offset);
  const __m128i g = clamp_epi32(_mm_srai_epi32(d, 5), 0, 16);
  const __m128i sum = _mm_add_epi32(_mm_srai_epi32(_mm_add_epi32(_mm_sub_epi32(at(c + row + x - 1), diagonal), offset), 3),
                                    _mm_srai_epi32(d, 3));
  const __m128i h = clamp_epi32(_mm_srai_epi32(sum, 1), 0, 63);
  // Still water: every shift is the still one and every row the identity,
  // so the pixels are the background's four pixels on.
  const __m128i still = _mm_and_si128(_mm_cmpeq_epi32(g, _mm_set1_epi32(STILL_SHIFT)),
                                      _mm_cmpeq_epi32(h, _mm_set1_epi32(LIGHT_TABLE_IDENTITY)));
  if (_mm_movemask_epi8(still) == 0xFFFF) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + row + x),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(background + row + x + STILL_SHIFT)));
    return;
  }
  alignas(16) int32_t shift[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(shift), g);
  const uint32_t* under = background + row + x;
  const __m128i p = _mm_set_epi32(int(under[3 + shift[3]]), int(under[2 + shift[2]]), int(under[1 + shift[1]]),
                                  int(under[shift[0]]));
  // Rows per 16-bit lane: h0 x4, h1 x4 | h2 x4, h3 x4.
  const __m128i rows16 = _mm_packs_epi32(h, h);
  const __m128i pairs = _mm_unpacklo_epi16(rows16, rows16);
  const __m128i zero = _mm_setzero_si128();
  const __m128i lo = light_lanes(_mm_unpacklo_epi8(p, zero), _mm_unpacklo_epi32(pairs, pairs));
  const __m128i hi = light_lanes(_mm_unpackhi_epi8(p, zero), _mm_unpackhi_epi32(pairs, pairs));
  const __m128i q = _mm_packus_epi16(lo, hi);
  const __m128i low_bytes = _mm_set1_epi32(0x00FFFFFF), fourth = _mm_set1_epi32(int(0xFF000000u));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + row + x),
                   _mm_or_si128(_mm_and_si128(q, low_bytes), _mm_and_si128(p, fourth)));
}

void surface_rows4(const int32_t* c, const uint32_t* background, const LightTable* table, uint32_t* pixels,
                   int32_t* depth) {
  for (int y = 1; y < H; ++y) {
    const int row = y * W;
    surface_pixel(c, background, table, pixels, depth, row, 0, 0);
    int x = 1;
    for (; x + 4 <= W - 1; x += 4) surface_pixels4(c, background, table, pixels, depth, row, x);
    for (; x < W - 1; ++x) surface_pixel(c, background, table, pixels, depth, row, x, c[row + x - 1]);
    reset_depth_row(depth, row);
  }
}
#endif

#if WATER_AVX2
// light_lanes on four pixels, the 128-bit halves of the register each doing
// what light_lanes does on theirs.
__attribute__((target("avx2"))) inline __m256i light_lanes8(__m256i v, __m256i rows) {
  const __m256i base = _mm256_set1_epi16(192), identity = _mm256_set1_epi16(32);
  const __m256i darker = _mm256_add_epi16(
      v, _mm256_srai_epi16(_mm256_mullo_epi16(_mm256_sub_epi16(rows, identity), _mm256_sub_epi16(_mm256_setzero_si256(), v)),
                           5));
  const __m256i greyer =
      _mm256_add_epi16(base, _mm256_srai_epi16(_mm256_mullo_epi16(rows, _mm256_sub_epi16(v, base)), 5));
  const __m256i low = _mm256_cmpgt_epi16(identity, rows);
  return _mm256_blendv_epi8(darker, greyer, low);
}

// As surface_rows4, eight pixels a step where all eight show the background;
// a step with a torus pixel among them goes four by four. The two halves of
// each 256-bit register hold pixels x..x+3 and x+4..x+7 and go through the
// same steps as the four-pixel form.
__attribute__((target("avx2"))) void surface_rows8(const int32_t* c, const uint32_t* background,
                                                     const LightTable* table, uint32_t* pixels, int32_t* depth) {
  const __m256i far = _mm256_set1_epi32(TORUS_FAR);
  const __m256i offset = _mm256_set1_epi32(256);
  const __m256i zero = _mm256_setzero_si256();
  const __m256i most = _mm256_set1_epi32(16), darkest = _mm256_set1_epi32(63);
  const __m256i still_shift = _mm256_set1_epi32(STILL_SHIFT), identity_row = _mm256_set1_epi32(LIGHT_TABLE_IDENTITY);
  const __m256i low_bytes = _mm256_set1_epi32(0x00FFFFFF), fourth = _mm256_set1_epi32(int(0xFF000000u));
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i seven = _mm256_set1_epi32(7), fifteen = _mm256_set1_epi32(15);
  for (int y = 1; y < H; ++y) {
    const int row = y * W;
    surface_pixel(c, background, table, pixels, depth, row, 0, 0);
    int x = 1;
    for (; x + 8 <= W - 1; x += 8) {
      const __m256i z = load8(depth + row + x);
      // Lanes with a torus pixel: worked out one by one at the end.
      const int torus = _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(far, z)));
      const __m256i diagonal = load8(c + row - W + x + 1);
      const __m256i d = _mm256_add_epi32(_mm256_sub_epi32(load8(c + row + x), diagonal), offset);
      const __m256i g = _mm256_min_epi32(_mm256_max_epi32(_mm256_srai_epi32(d, 5), zero), most);
      const __m256i sum = _mm256_add_epi32(
          _mm256_srai_epi32(_mm256_add_epi32(_mm256_sub_epi32(load8(c + row + x - 1), diagonal), offset), 3),
          _mm256_srai_epi32(d, 3));
      const __m256i h = _mm256_min_epi32(_mm256_max_epi32(_mm256_srai_epi32(sum, 1), zero), darkest);
      // Still water: every shift is the still one and every row the
      // identity, so the pixels are the background's eight pixels on.
      const __m256i still = _mm256_and_si256(_mm256_cmpeq_epi32(g, still_shift), _mm256_cmpeq_epi32(h, identity_row));
      if (torus == 0 && _mm256_movemask_epi8(still) == -1) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(pixels + row + x),
                            load8(reinterpret_cast<const int32_t*>(background + row + x + STILL_SHIFT)));
        continue;
      }
      // Lane i reads background pixel i + g (0..23 on): picked from the 24
      // pixels on by three in-register permutes (the processor's gather is
      // slower). The last group of the last row reads up to index 51214,
      // inside WATER_BACKGROUND_PIXELS.
      const int32_t* under = reinterpret_cast<const int32_t*>(background + row + x);
      const __m256i at = _mm256_add_epi32(lanes, g);
      const __m256i from0 = _mm256_permutevar8x32_epi32(load8(under), at);
      const __m256i from1 = _mm256_permutevar8x32_epi32(load8(under + 8), at);
      const __m256i from2 = _mm256_permutevar8x32_epi32(load8(under + 16), at);
      const __m256i p = _mm256_blendv_epi8(_mm256_blendv_epi8(from0, from1, _mm256_cmpgt_epi32(at, seven)), from2,
                                           _mm256_cmpgt_epi32(at, fifteen));
      const __m256i rows16 = _mm256_packs_epi32(h, h);
      const __m256i pairs = _mm256_unpacklo_epi16(rows16, rows16);
      const __m256i lo = light_lanes8(_mm256_unpacklo_epi8(p, zero), _mm256_unpacklo_epi32(pairs, pairs));
      const __m256i hi = light_lanes8(_mm256_unpackhi_epi8(p, zero), _mm256_unpackhi_epi32(pairs, pairs));
      const __m256i q = _mm256_packus_epi16(lo, hi);
      const __m256i out = _mm256_or_si256(_mm256_and_si256(q, low_bytes), _mm256_and_si256(p, fourth));
      if (torus == 0) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(pixels + row + x), out);
        continue;
      }
      // A torus pixel in front of the plane stays; one beyond it reads its
      // shifted place, which lies at or after its own and so still holds
      // what it held before this step (the eight are stored together after).
      alignas(32) uint32_t result[8];
      alignas(32) int32_t zs[8], gs[8];
      _mm256_store_si256(reinterpret_cast<__m256i*>(result), out);
      _mm256_store_si256(reinterpret_cast<__m256i*>(zs), z);
      _mm256_store_si256(reinterpret_cast<__m256i*>(gs), g);
      for (int i = 0; i < 8; ++i) {
        if (!(torus >> i & 1)) continue;
        if (zs[i] > TORUS_NEAR) {
          int source = row + x + i + gs[i];
          if (source >= CELLS) source = CELLS - 1;
          result[i] = under_water(pixels[source]);
        } else {
          result[i] = pixels[row + x + i];
        }
      }
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(pixels + row + x),
                          _mm256_load_si256(reinterpret_cast<const __m256i*>(result)));
    }
    for (; x + 4 <= W - 1; x += 4) surface_pixels4(c, background, table, pixels, depth, row, x);
    for (; x < W - 1; ++x) surface_pixel(c, background, table, pixels, depth, row, x, c[row + x - 1]);
    reset_depth_row(depth, row);
  }
}
#endif

}  // namespace

void water_surface_scalar(const int32_t* c, const uint32_t* background, const LightTable* table, uint32_t* pixels,
                          int32_t* depth) {
  for (int y = 1; y < H; ++y) {
    const int row = y * W;
    for (int x = 0; x < W - 1; ++x) surface_pixel(c, background, table, pixels, depth, row, x, x > 0 ? c[row + x - 1] : 0);
    reset_depth_row(depth, row);
  }
}

void water_surface(const int32_t* c, const uint32_t* background, const LightTable* table, uint32_t* pixels,
                   int32_t* depth) {
#if WATER_AVX2
  if (has_avx2()) {
    surface_rows8(c, background, table, pixels, depth);
    return;
  }
#endif
#if defined(__SSE2__)
  surface_rows4(c, background, table, pixels, depth);
#else
  water_surface_scalar(c, background, table, pixels, depth);
#endif
}

DemoPart water_part = {"Vector object in water by Tamsk", part_load, part_start, part_event,
                       part_frame, part_unload, part_update};

WaterState* water_state() { return &state; }
