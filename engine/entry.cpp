// The engine's entry points: one shared renderer with a textured and a flat
// material, created on first use, and the choice between the renderer path
// and the direct textured fillers.
//
// Textures reach the renderer path as 256 x 256 texels whatever the caller
// drew them from ("mmx256z" addresses them with & 65535), so texture_pixels
// must always hold 256 x 256 pixels; every caller passes 256 x 256 pictures.
#include "engine/entry.h"

#include <cstddef>
#include <cstring>

#include "display/output_driver.h"
#include "engine/fill_direct.h"
#include "engine/polygon_driver.h"
#include "engine/renderer.h"

namespace {

constexpr uint32_t TEXTURED_FLAGS = MATERIAL_DOUBLE_SIDED | MATERIAL_TEXTURE1;  // 0x84
constexpr uint32_t FLAT_FLAGS = MATERIAL_DOUBLE_SIDED | MATERIAL_FLAT_COLOUR;   // 0x40004
constexpr float TEXTURED_FOCAL = 400.0f;
constexpr float FLAT_FOCAL = 300.0f;

// The renderer fields renderer_set_projection sets, which lie together:
// the planes, then focal, x_scale, y_scale, centre_x, centre_y, view_width,
// view_height.
constexpr size_t PROJECTION_AT = offsetof(Renderer, planes);
constexpr size_t PROJECTION_BYTES = offsetof(Renderer, view_height) + sizeof(float) - PROJECTION_AT;
static_assert(PROJECTION_BYTES == sizeof(Vec3) * 4 + sizeof(float) * 7, "the projection fields lie together");

// What renderer_set_projection made of one buffer size and focal: the
// projection is a function of those alone, so a call with the same ones
// takes these fields back instead of working them out again.
struct Projection {
  bool valid;
  int32_t width, height;  // the buffer (and target) size it was made for
  float focal;
  unsigned char fields[PROJECTION_BYTES];
};

struct EntryState {
  RenderTarget target;   // takes the current buffer before every draw
  RenderTarget texture;  // the textured call's pixels as a 256 x 256 texture
  Renderer* renderer;
  RenderMaterial* textured;
  RenderMaterial* flat;
  // The driver the last successful selection of "mmx256z" made current;
  // while it still is, selecting it again changes nothing.
  const PolygonDriver* selected;
  Projection textured_projection;  // focal 400
  Projection flat_projection;      // focal 300
};

EntryState entry = {};

void select_mmx256z() {
  const PolygonDriver* current = polygon_current();
  if (current != nullptr && current == entry.selected) return;
  entry.selected = polygon_select("mmx256z") ? polygon_current() : nullptr;
}

// renderer_set_projection(renderer, width, height, focal) for the buffer the
// target has just taken.
void set_projection(Projection& p, const PixelBuffer* buffer, float focal) {
  Renderer* r = entry.renderer;
  auto* fields = reinterpret_cast<unsigned char*>(r) + PROJECTION_AT;
  // Made for the same target size and focal (the view is the target size):
  // the same fields. They are stored every time, so that a projection set
  // in between by anyone else (the other entry point, a test) is replaced.
  if (p.valid && p.width == buffer->width && p.height == buffer->height && p.focal == focal &&
      r->target == &entry.target) {
    std::memcpy(fields, p.fields, PROJECTION_BYTES);
    return;
  }
  renderer_set_projection(r, static_cast<float>(buffer->width), static_cast<float>(buffer->height), focal, 0);
  p.valid = r->target == &entry.target;
  p.width = buffer->width;
  p.height = buffer->height;
  p.focal = r->focal;
  std::memcpy(p.fields, fields, PROJECTION_BYTES);
}

// Creates whatever is still missing; false when something could not be made
// (the triangle is then skipped and creation is tried again next time).
// Rarely called, so kept out of the triangle paths.
[[gnu::noinline]] bool make_renderer() {
  if (entry.renderer == nullptr) entry.renderer = renderer_create(&entry.target, 640, 480, TEXTURED_FOCAL, 0);
  if (entry.textured == nullptr) {
    entry.textured = material_create();
    if (entry.textured != nullptr) {
      entry.textured->flags = TEXTURED_FLAGS;
      material_update_layout(entry.textured);
    }
  }
  if (entry.flat == nullptr) {
    entry.flat = material_create();
    if (entry.flat != nullptr) {
      entry.flat->flags = FLAT_FLAGS;
      material_update_layout(entry.flat);
    }
  }
  return entry.renderer != nullptr && entry.textured != nullptr && entry.flat != nullptr;
}

void take_buffer(const PixelBuffer* buffer) {
  entry.target.width = buffer->width;
  entry.target.height = buffer->height;
  entry.target.pixels = buffer->pixels;
  entry.target.depth = buffer->depth;
}

bool renderer_ready() { return entry.renderer != nullptr && entry.textured != nullptr && entry.flat != nullptr; }

void textured_through_renderer(PixelBuffer* buffer, const DriverVertex* p[3], const uint32_t* texture) {
  if (!renderer_ready() && !make_renderer()) return;
  select_mmx256z();
  take_buffer(buffer);
  set_projection(entry.textured_projection, buffer, TEXTURED_FOCAL);
  // The fillers only read textures; the record's pointer is not const.
  entry.texture = {256, 256, 0, 0, nullptr, const_cast<uint32_t*>(texture)};
  entry.textured->textures[1] = &entry.texture;
  // The renderer reads the material's five floats of each vertex.
  float v[3][5];
  for (int i = 0; i < 3; ++i) {
    // x, y, z copied as they lie (the renderer reads x and y together).
    std::memcpy(v[i], &p[i]->x, 3 * sizeof(float));
    v[i][3] = p[i]->u / 256.0f;
    v[i][4] = p[i]->v / 256.0f;
  }
  renderer_draw_triangle(entry.renderer, entry.textured, v[0], v[1], v[2]);
}

}  // namespace

void engine_flat_triangle(PixelBuffer* buffer, const DriverVertex* p0, const DriverVertex* p1,
                          const DriverVertex* p2, uint32_t colour) {
  if (buffer == nullptr || p0 == nullptr || p1 == nullptr || p2 == nullptr || buffer->pixels == nullptr)
    return;
  if (buffer->depth == nullptr || buffer->shade_table != nullptr || buffer->renderer_word != 0) return;
  if (!(p0->shade == p1->shade && p1->shade == p2->shade)) return;
  if (!renderer_ready()) {
    if (!make_renderer()) return;
    polygon_select("mmx256z");
  }
  take_buffer(buffer);
  set_projection(entry.flat_projection, buffer, FLAT_FOCAL);
  for (int i = 0; i < 3; ++i)
    entry.flat->diffuse[i] = static_cast<float>((colour >> (8 * i)) & 255) * (1.0f / 256.0f);
  const DriverVertex* p[3] = {p0, p1, p2};
  // The renderer reads the material's three floats of each vertex.
  float v[3][3];
  for (int i = 0; i < 3; ++i) {
    v[i][0] = -p[i]->x;  // flat triangles come mirrored; the colour is the material's
    v[i][1] = p[i]->y;
    v[i][2] = p[i]->z;
  }
  renderer_draw_triangle(entry.renderer, entry.flat, v[0], v[1], v[2]);
}

void engine_textured_triangle(PixelBuffer* buffer, const DriverVertex* p0, const DriverVertex* p1,
                              const DriverVertex* p2, const uint32_t* texture_pixels) {
  if (buffer == nullptr || p0 == nullptr || p1 == nullptr || p2 == nullptr || texture_pixels == nullptr)
    return;
  if (buffer->pixels == nullptr) return;
  bool depth = buffer->depth != nullptr;
  bool shaded = buffer->shade_table != nullptr;
  if (depth && !shaded) {
    const DriverVertex* p[3] = {p0, p1, p2};
    textured_through_renderer(buffer, p, texture_pixels);
  } else if (!depth && !shaded) {
    direct_textured_triangle(buffer, p0, p1, p2, texture_pixels);
  } else if (depth && shaded) {
    direct_textured_triangle_depth(buffer, p0, p1, p2, texture_pixels);
  }
  // A shade table without a depth buffer draws nothing.
}

void engine_project_point(float* out, const float* in) {
  if (entry.renderer == nullptr || out == nullptr || in == nullptr) return;
  renderer_project(entry.renderer, out, in);
}

Renderer* engine_renderer() { return entry.renderer; }
