// The polygon-driver registry: the renderer hands every screen-space triangle
// to one of the 42 fill slots of the selected PolygonDriver, chosen by the
// material's flags. The fillers ("ansi", "ansiz", "mmx256z") fill the slots;
// the renderer and the engine's entry points select and dispatch.
#pragma once
#include <cmath>
#include <cstdint>

struct RenderTarget;
struct RenderMaterial;

// A filler: (target, material, a, b, c). Each vertex holds x, y (pixels, y
// down), z (camera-space depth), then the material's attributes in its
// layout, then r, g, b for keys with 0x08 or 0x40000. Fillers never change
// the vertices (the renderer fans several triangles around one vertex).
using PolygonFiller = void (*)(RenderTarget* target, const RenderMaterial* material, const float* a,
                               const float* b, const float* c);

constexpr int POLYGON_SLOT_COUNT = 42;
constexpr int POLYGON_MAX_DRIVERS = 32;
constexpr uint32_t POLYGON_KEY_MASK = 0xFFFFF8;  // culling bits and bits above 23 never choose a slot

// Registry error codes (kept for inspection; nothing prints them).
constexpr int POLYGON_ERROR_FULL = 2;
constexpr int POLYGON_ERROR_NOT_FOUND = 4;

struct PolygonDriver {
  const char* name;  // selection key, compared exactly
  const char* description;
  uint32_t capabilities;                    // informational
  PolygonFiller slots[POLYGON_SLOT_COUNT];  // unimplemented slots hold polygon_stub_fill
  uint32_t trailing;                        // always 0
};

// Makes the named driver current: 1, or 0 (error 4, current unchanged) when no
// registered driver has that name. The first call registers the built-in
// drivers "ansi", "ansiz" and "mmx256z", in that order.
int polygon_select(const char* name);
// Adds a driver: 1, or 0 (error 2) when 32 are registered or driver is null.
int polygon_register(const PolygonDriver* driver);
// Calls the current driver's slot for the material's key (nothing when the key
// has no slot or no driver is selected). Always 1.
int polygon_dispatch(RenderTarget* target, const RenderMaterial* material, const float* a, const float* b,
                     const float* c);

// The slot of a key (flags & POLYGON_KEY_MASK), or -1 when no slot has it.
int polygon_slot_for_key(uint32_t key);
const PolygonDriver* polygon_current();
int polygon_registered_count();
int polygon_error();
// Tests only: empties the registry, so the next selection registers the
// built-in drivers again.
void polygon_registry_reset();

// The operation of every slot a driver does not implement.
void polygon_stub_fill(RenderTarget* target, const RenderMaterial* material, const float* a, const float* b,
                       const float* c);

// Float to int32 truncating toward zero, as every filler converts: values
// beyond the int32 range saturate and NaN gives 0, so no conversion is
// undefined whatever a vertex holds.
inline int32_t filler_truncate(float f) {
  if (f >= 2147483648.0f) return INT32_MAX;
  if (f > -2147483648.0f) return static_cast<int32_t>(f);
  if (f <= -2147483648.0f) return INT32_MIN;
  return 0;  // NaN
}

// False when a vertex's screen position is not a finite number (a vertex at
// the eye projects to infinity): the fillers draw nothing for such triangles.
inline bool filler_finite_xy(const float* a, const float* b, const float* c) {
  return std::isfinite(a[0]) && std::isfinite(a[1]) && std::isfinite(b[0]) && std::isfinite(b[1]) &&
         std::isfinite(c[0]) && std::isfinite(c[1]);
}
