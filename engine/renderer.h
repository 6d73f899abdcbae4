// The triangle renderer: takes one camera-space triangle at a time with a
// material, culls, lights, clips against the four side planes of the view
// pyramid, projects and fans the result into screen-space triangles for the
// selected polygon driver. The engine's entry points (engine/entry.h) own the
// shared renderer; tests and tools may create their own.
#pragma once
#include <cstdint>

#include "engine/polygon_driver.h"
#include "engine/vecmath.h"

// The surface the fillers draw into; the same record describes a texture.
struct RenderTarget {
  int32_t width;
  int32_t height;
  uint32_t unused0;  // two words the renderer does not use
  uint32_t unused1;
  int32_t* depth;    // width * height, smaller is nearer, or null
  uint32_t* pixels;  // width * height, rows packed top to bottom
};

// Material flag bits.
constexpr uint32_t MATERIAL_CULL_FRONT = 0x1;  // cull when the facing value d <= 0
constexpr uint32_t MATERIAL_CULL_BACK = 0x2;   // cull when d > 0
constexpr uint32_t MATERIAL_DOUBLE_SIDED = 0x4;
constexpr uint32_t MATERIAL_LIT = 0x8;      // vertices carry a normal that lighting turns into a colour
constexpr uint32_t MATERIAL_SMOOTH = 0x10;  // with LIT: light every vertex, else once at the centroid
constexpr uint32_t MATERIAL_BLENDED = 0x20;
constexpr uint32_t MATERIAL_TEXTURE1 = 0x80;  // ... 0x800: coordinate sets 1 to 5
constexpr uint32_t MATERIAL_EXTRA1 = 0x1000;  // one extra float (vertex mix factor)
constexpr uint32_t MATERIAL_EXTRA2 = 0x2000;  // one extra float (vertex opacity)
constexpr uint32_t MATERIAL_VERTEX_AMBIENT = 0x4000;
constexpr uint32_t MATERIAL_VERTEX_DIFFUSE = 0x8000;
constexpr uint32_t MATERIAL_VERTEX_SPECULAR = 0x10000;
constexpr uint32_t MATERIAL_VERTEX_EMISSIVE = 0x20000;
constexpr uint32_t MATERIAL_FLAT_COLOUR = 0x40000;  // unlit: the diffuse colour is appended to every vertex

constexpr int RENDER_MAX_VERTEX_FLOATS = 18;    // the largest vertex record the renderer handles
constexpr int RENDER_MAX_POLYGON_VERTICES = 7;  // a triangle clipped by four planes
constexpr int RENDER_MAX_LIGHTS = 8;

// Offsets in floats from the start of a vertex; -1 for an item the flags lack.
struct MaterialLayout {
  int32_t attribute_count;    // floats after x, y, z up to the lighting inputs
  int32_t texture_offset[5];  // coordinate sets 1 to 5, two floats each
  int32_t extra_offset[2];    // the 0x1000 and 0x2000 floats
  int32_t lighting_count;     // floats of normal and per-vertex colours
  int32_t normal_offset;
  int32_t diffuse_offset;
  int32_t ambient_offset;
  int32_t specular_offset;
  int32_t emissive_offset;
  uint32_t flags;  // the material flags this layout was computed from
};

struct RenderMaterial {
  uint32_t flags;
  int32_t one;                // 1
  RenderTarget* textures[8];  // slot 1: coordinate set 1; slot 2: the second texture
  int32_t zero;               // 0
  float opacity;              // 1.0
  float ambient[4];           // 0.1 each
  float diffuse[4];           // 1.0 each; the flat colour of 0x40000
  float specular[4];          // 1.0 each
  float emissive[4];          // 0 each
  int32_t shininess;          // 8; lighting always uses the eighth power
  MaterialLayout layout;      // from material_update_layout
  // Cross-fade of the two-texture fills (first texture weight). The record
  // has no other home for it; a new material starts at 1.0, the first texture.
  float mix;
};

struct RenderLight {
  uint32_t type;  // bits 0-1; only 1 (point light) is lit
  Vec3 position;
  float ambient[3];
  float diffuse[3];
  float specular[3];
  float c0, c1, c2;  // attenuation 1 / (c1 * dist + c0 + c2 * dist^2)
  float range;       // compared with the squared distance
};

struct Renderer {
  uint32_t flags;  // bits 0-1 of the creation flags; not examined when drawing
  int32_t one;     // 1
  RenderTarget* target;
  Vec3 planes[4];  // left, right, top, bottom; inside when plane . p <= 0
  float focal;
  float x_scale, y_scale;
  float centre_x, centre_y;
  float view_width, view_height;
  float near_value;  // 40.0, not examined
  float far_value;   // largest float, not examined
  RenderMaterial* default_material;
  int32_t light_count;  // lights beyond RENDER_MAX_LIGHTS are ignored
  RenderLight* lights[RENDER_MAX_LIGHTS];
  PolygonFiller filler_override;  // when set, every output triangle goes here
  int32_t zero;                   // 0
};

// A renderer on target (which it keeps by reference), from the tracked
// allocator; flags bit 2 (4) asks for a default material. Null on failure.
Renderer* renderer_create(RenderTarget* target, float view_width, float view_height, float focal,
                          uint32_t flags);
// Releases a renderer and its default material (tests and tools; the show
// keeps its renderer to the end).
void renderer_destroy(Renderer* renderer);
// Recomputes scales, centre and clip planes from the target's current size.
// flags is accepted for the caller's sake and not used. 1, or 0 for no renderer.
int renderer_set_projection(Renderer* renderer, float view_width, float view_height, float focal,
                            uint32_t flags);
// Draws one camera-space triangle: the number of triangles handed on (>= 1), 0
// when nothing is drawn, -1 when there is neither a material nor a default
// material. A triangle that passes culling leaves p0-p2 changed: lit colours
// in their normal slots and focal added to z. Each vertex must hold the
// floats of the material's layout; a layout beyond 18 floats draws nothing.
int renderer_draw_triangle(Renderer* renderer, RenderMaterial* material, float* p0, float* p1, float* p2);
// The same with the plain clipper, which copies the polygon through every
// plane; renderer_draw_triangle must hand on exactly what this hands on
// (tests and benchmarks).
int renderer_draw_triangle_plain(Renderer* renderer, RenderMaterial* material, float* p0, float* p1,
                                 float* p2);
// out = (centre_x + x * x_scale / (focal + z), centre_y - y * y_scale / (focal + z), z);
// out may be in.
void renderer_project(const Renderer* renderer, float* out, const float* in);

// A material with the defaults and flags 1, from the tracked allocator, or null.
RenderMaterial* material_create();
void material_destroy(RenderMaterial* material);
void material_update_layout(RenderMaterial* material);
// Floats an input vertex needs for this layout (x, y, z, attributes, lighting inputs).
int material_vertex_floats(const RenderMaterial* material);

// The entry points' shared renderer (engine/entry.h), or null before its
// first use; tests reach its filler override through it.
Renderer* engine_renderer();
