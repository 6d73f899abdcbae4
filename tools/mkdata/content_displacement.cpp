/*
 * Computes two 256 x 256 textures pixel by pixel and adds them to the tree as encoded pictures.
 * Each pixel's sines and noise are combined into one number, clamped to 0..1 and turned into a
 * colour by a gradient.
 */
#include "tools/mkdata/content_displacement.h"
#include "tools/mkdata/pmath.h"

#include <cmath>

#include "tools/mkdata/art.h"

// Blue and gold marble.
static Canvas marble() {
  Canvas c = canvas_make(256, 256);
  for (int y = 0; y < 256; y++)
    for (int x = 0; x < 256; x++) {
      // The last two arguments equal 256 / 64 = 4 noise cells, so a new scale needs a new period
      // or the tile shows a seam.
      float warp = fbm(x / 64.0f, y / 64.0f, 5, 601, 4, 4);
      // Four whole turns across the width let the stripes meet at the edge; the warp only bends
      // them.
      float s = pm::sin((x / 256.0f * 4 + warp * 1.6f) * 2 * 3.14159265f);
      float v = 0.5f + 0.5f * s;
      float fine = ridged(x / 32.0f, y / 32.0f, 4, 603, 8, 8);
      Color col = gradient({{0, rgb8(8, 20, 60)}, {0.4f, rgb8(30, 80, 170)}, {0.7f, rgb8(150, 200, 240)},
                            {0.86f, rgb8(250, 210, 110)}, {1, rgb8(255, 250, 230)}},
                           clamp01(v * 0.85f + fine * 0.25f - 0.05f));
      c.at(x, y) = col;
    }
  return c;
}

// A hot plasma of interfering waves, periodic over the tile.
static Canvas plasma() {
  Canvas c = canvas_make(256, 256);
  const float k = 2 * 3.14159265f / 256;
  for (int y = 0; y < 256; y++)
    for (int x = 0; x < 256; x++) {
      // Whole multiples of k, one turn per 256 pixels, make each wave close at the edges.
      float v = pm::sin(x * k * 2) + pm::sin(y * k * 3 + pm::sin(x * k) * 2) +
                pm::sin((x + y) * k * 2) + pm::sin(pm::sin(y * k * 2) * 3 + x * k * 4);
      // Four sines sum to -4..4, mapped here to 0..1: a sum of 2 gives 0.75.
      v = v / 4 * 0.5f + 0.5f;
      float n = fbm(x / 64.0f, y / 64.0f, 3, 611, 4, 4) * 0.15f;
      Color col = gradient({{0, rgb8(20, 0, 30)}, {0.3f, rgb8(120, 10, 60)}, {0.55f, rgb8(230, 80, 30)},
                            {0.8f, rgb8(255, 200, 60)}, {1, rgb8(255, 255, 210)}},
                           clamp01(v + n));
      c.at(x, y) = col;
    }
  return c;
}

void content_displacement(DataTree* tree) {
  tree_add(tree, "data/mucker/muck_t1.vio", vio_from_canvas(marble()));
  tree_add(tree, "data/mucker/muck_t2.vio", vio_from_canvas(plasma()));
}
