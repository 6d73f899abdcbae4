// The polygon-driver registry and the key-to-slot table.
#include "engine/polygon_driver.h"

#include <cstring>

#include "engine/fill_ansi.h"
#include "engine/fill_ansiz.h"
#include "engine/fill_mmx256z.h"
#include "engine/renderer.h"

namespace {

// Turns a material's flags into a call of one fill function of the selected driver. Drivers
// collect in a single file-wide registry, and selecting by name makes one of them current. Each
// dispatch then masks the flags to a key, finds that key's slot and calls the current driver's
// function there. Until a selection has succeeded, dispatching draws nothing.
struct SlotKey {
  uint32_t key;
  // Dispatch indexes the driver's slots with this and checks no upper bound, so it must stay below
  // POLYGON_SLOT_COUNT.
  int slot;
};

// Every key that has a slot; any other key calls nothing.
// clang-format off
constexpr SlotKey SLOT_KEYS[] = {
    {0x8, 0},       {0x40000, 0},   {0x18, 1},      {0x28, 2},      {0x40020, 2},   {0x38, 3},
    {0x2008, 4},    {0x42000, 4},   {0x2018, 5},    {0x80, 6},      {0x88, 7},      {0x40080, 7},
    {0x98, 8},      {0xA0, 9},      {0x2080, 10},   {0xA8, 11},     {0x400A0, 11},  {0x2088, 12},
    {0x42080, 12},  {0xB8, 13},     {0x2098, 14},   {0x280, 15},    {0x288, 16},    {0x40280, 16},
    {0x298, 17},    {0x2A0, 18},    {0x2280, 19},   {0x2A8, 20},    {0x402A0, 20},  {0x2288, 21},
    {0x42280, 21},  {0x2B8, 22},    {0x2298, 23},   {0x1280, 24},   {0x1288, 25},   {0x41280, 25},
    {0x1298, 26},   {0x12A0, 27},   {0x3280, 28},   {0x12A8, 29},   {0x412A0, 29},  {0x3288, 30},
    {0x43280, 30},  {0x12B8, 31},   {0x3298, 32},   {0x180, 33},    {0x188, 34},    {0x40180, 34},
    {0x198, 35},    {0x380, 36},    {0x388, 37},    {0x40380, 37},  {0x398, 38},    {0x1380, 39},
    {0x1388, 40},   {0x41380, 40},  {0x1398, 41},
};
// clang-format on

struct Registry {
  // Only the pointers are kept, so a driver must outlive its registration.
  const PolygonDriver* drivers[POLYGON_MAX_DRIVERS];
  int count;
  const PolygonDriver* current;
  bool builtins_registered;
  // Code of the latest failure; a later success does not clear it.
  int error;
  // The last key looked up and its slot: a run of triangles shares a material.
  uint32_t cached_key;
  int cached_slot;
};

// The starting cached_key has bits outside POLYGON_KEY_MASK, so no masked key equals it and the
// first dispatch must search the table.
Registry registry = {{}, 0, nullptr, false, 0, 0xFFFFFFFF, -1};

void register_builtins() {
  if (registry.builtins_registered) return;
  registry.builtins_registered = true;
  polygon_register(&ansi_driver);
  polygon_register(&ansiz_driver);
  polygon_register(&mmx256z_driver);
}

}  // namespace

void polygon_stub_fill(RenderTarget*, const RenderMaterial*, const float*, const float*, const float*) {}

int polygon_slot_for_key(uint32_t key) {
  for (const SlotKey& k : SLOT_KEYS)
    if (k.key == key) return k.slot;
  return -1;
}

int polygon_register(const PolygonDriver* driver) {
  if (driver == nullptr) return 0;
  if (registry.count >= POLYGON_MAX_DRIVERS) {
    registry.error = POLYGON_ERROR_FULL;
    return 0;
  }
  registry.drivers[registry.count++] = driver;
  return 1;
}

int polygon_select(const char* name) {
  register_builtins();
  if (name != nullptr) {
    // The first match wins, so a driver registered before the first selection hides a built-in one
    // of the same name.
    for (int i = 0; i < registry.count; ++i) {
      const char* n = registry.drivers[i]->name;
      if (n != nullptr && std::strcmp(n, name) == 0) {
        registry.current = registry.drivers[i];
        return 1;
      }
    }
  }
  registry.error = POLYGON_ERROR_NOT_FOUND;
  return 0;
}

int polygon_dispatch(RenderTarget* target, const RenderMaterial* material, const float* a, const float* b,
                     const float* c) {
  const PolygonDriver* driver = registry.current;
  if (driver == nullptr || material == nullptr) return 1;
  // Flags 0x2019 give key 0x2018 and slot 5; 0x4001A gives 0x40018, which is not in the table, so
  // nothing is called.
  uint32_t key = material->flags & POLYGON_KEY_MASK;
  if (key != registry.cached_key) {
    registry.cached_key = key;
    // A result of -1 is cached too. The slot depends on the key alone, so the cache stays valid
    // when another driver is selected.
    registry.cached_slot = polygon_slot_for_key(key);
  }
  int slot = registry.cached_slot;
  if (slot >= 0 && driver->slots[slot] != nullptr) driver->slots[slot](target, material, a, b, c);
  return 1;
}

const PolygonDriver* polygon_current() { return registry.current; }
int polygon_registered_count() { return registry.count; }
int polygon_error() { return registry.error; }

void polygon_registry_reset() { registry = {{}, 0, nullptr, false, 0, 0xFFFFFFFF, -1}; }
