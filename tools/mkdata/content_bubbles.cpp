#include "tools/mkdata/content_bubbles.h"
#include "tools/mkdata/pmath.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "tools/mkdata/art.h"

static constexpr float PI = 3.14159265358979f;

// Under the sea: the bright rippled surface at the top, shafts of light
// slanting down into deep blue, a school of fish, kelp swaying up from a
// reef of corals on the sandy floor, and bubbles rising (the part's heat
// bubbles wander up and down the same picture).
static Canvas underwater() {
  const int w = 320, h = 480;
  Canvas c = canvas_make(w, h);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      float t = (y + 0.5f) / h;
      Color water = gradient({{0, rgb8(110, 220, 225)}, {0.12f, rgb8(40, 170, 190)}, {0.45f, rgb8(10, 90, 140)},
                              {0.8f, rgb8(6, 40, 90)}, {1, rgb8(4, 24, 60)}},
                             t);
      c.at(x, y) = water;
    }
  // The surface seen from below: a band of bright, rippled caustic cells.
  for (int y = 0; y < 60; y++)
    for (int x = 0; x < w; x++) {
      float n = ridged(x / 26.0f, y / 9.0f, 3, 711);
      float fade = 1 - y / 60.0f;
      c.at(x, y) = c.at(x, y) + rgb8(200, 255, 250) * (pm::pow(n, 6.0f) * 0.9f * fade * fade);
    }
  // Shafts of light from the upper left, fading with depth.
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      float along = x + y * 0.35f;  // the shafts lean to the right as they go down
      float shaft = gradient_noise(along / 18.0f, 0.5f, 713) * 0.6f + gradient_noise(along / 7.0f, 1.5f, 715) * 0.4f;
      float depth = y / static_cast<float>(h);
      float a = smoothstep(0.1f, 0.7f, shaft) * (1 - depth) * (1 - depth) * 0.35f;
      c.at(x, y) = c.at(x, y) + rgb8(150, 240, 230) * a;
    }
  // Fine floating particles.
  Rng rng{717};
  for (int i = 0; i < 220; i++) {
    float x = rng.range(0, w), y = rng.range(40, h - 60);
    canvas_spot(&c, x, y, 0.3f, 0.6f, rgb8(180, 240, 240), rng.range(0.15f, 0.5f));
  }
  // A school of fish, dark against the light, swimming to the left.
  for (int i = 0; i < 26; i++) {
    float fx = 150 + 130 * rng.uniform() - 40 * rng.uniform(), fy = 150 + 80 * rng.uniform() + 0.3f * (fx - 150);
    float len = rng.range(7, 12);
    Color body = mix(rgb8(10, 50, 80), rgb8(30, 80, 110), rng.uniform());
    for (int y = static_cast<int>(fy - len); y <= static_cast<int>(fy + len); y++)
      for (int x = static_cast<int>(fx - len * 1.6f); x <= static_cast<int>(fx + len * 1.6f); x++) {
        float u = (x + 0.5f - fx) / len, v = (y + 0.5f - fy) / len;
        bool inside = u * u + v * v * 9 < 1;                                      // the body
        bool tail = u > 0.8f && u < 1.45f && std::fabs(v) < (u - 0.8f) * 0.6f;  // the tail fin
        if (inside || tail) canvas_blend(&c, x, y, body, 0.9f);
      }
    canvas_spot(&c, fx - len * 0.55f, fy - len * 0.05f, 0.5f, 0.5f, rgb8(200, 230, 230), 0.8f);  // the eye
  }
  // The sandy floor, rising toward the sides.
  std::vector<float> ground(static_cast<size_t>(w));
  for (int x = 0; x < w; x++) {
    float side = std::fabs(x - 170.0f) / 160;
    ground[x] = h - 46 - 28 * side * side + 8 * fbm(x / 40.0f, 0.5f, 3, 719);
  }
  for (int x = 0; x < w; x++)
    for (int y = static_cast<int>(ground[x]); y < h; y++) {
      float d = (y - ground[x]) / 50.0f;
      Color sand = mix(rgb8(120, 140, 120), rgb8(40, 60, 70), clamp01(d));
      sand = sand * (0.85f + 0.3f * value_noise(x / 3.0f, y / 2.0f, 721));
      canvas_blend(&c, x, y, sand, 1);
    }
  // Kelp: tall ribbons swaying up from the floor, in front of the water.
  for (int k = 0; k < 9; k++) {
    float base_x = k < 5 ? 8 + k * 14.0f + rng.range(-4, 4) : 250 + (k - 5) * 18.0f + rng.range(-4, 4);
    float height = rng.range(160, 300);
    float phase = rng.range(0, 6.28f);
    Color green = mix(rgb8(20, 80, 50), rgb8(50, 120, 60), rng.uniform());
    for (int i = 0; i < static_cast<int>(height); i++) {
      float t = i / height;
      float y = ground[std::clamp(static_cast<int>(base_x), 0, w - 1)] - i;
      float x = base_x + 10 * t * pm::sin(t * 5 + phase);
      float width = 3.2f * (1 - t * 0.6f) * (0.8f + 0.4f * pm::sin(i * 0.35f + phase));
      for (int dx = static_cast<int>(x - width); dx <= static_cast<int>(x + width); dx++)
        canvas_blend(&c, dx, static_cast<int>(y), green * (0.7f + 0.5f * (dx - x + width) / (2 * width + 0.01f)), 0.95f);
    }
  }
  // Corals on the reef: branching fans and round heads in warm colours.
  const Color corals[] = {rgb8(240, 110, 90), rgb8(250, 170, 80), rgb8(200, 80, 150), rgb8(240, 210, 120)};
  for (int k = 0; k < 14; k++) {
    float cx = rng.range(10, 310), cy = ground[std::clamp(static_cast<int>(cx), 0, w - 1)] + 4;
    Color col = corals[k % 4];
    if (k % 2 == 0) {
      // A fan: branches spreading up from one foot.
      for (int b = 0; b < 9; b++) {
        float a = -PI / 2 + (b - 4) * 0.2f + rng.range(-0.05f, 0.05f), len = rng.range(18, 34);
        for (int i = 0; i < static_cast<int>(len); i++) {
          float x = cx + pm::cos(a) * i + 2 * pm::sin(i * 0.4f + b), y = cy + pm::sin(a) * i;
          canvas_spot(&c, x, y, 1.1f - i / (len * 1.6f), 0.6f, col * (0.7f + 0.5f * i / len), 1);
        }
      }
    } else {
      // A round head with a lit top.
      float r = rng.range(7, 13);
      for (int y = static_cast<int>(cy - r); y <= static_cast<int>(cy); y++)
        for (int x = static_cast<int>(cx - r); x <= static_cast<int>(cx + r); x++) {
          float u = (x + 0.5f - cx) / r, v = (y + 0.5f - cy) / r;
          if (u * u + v * v > 1) continue;
          float lit = clamp01(0.5f - 0.6f * v - 0.3f * u);
          float knobs = 0.8f + 0.3f * value_noise(x / 1.5f, y / 1.5f, 723 + k);
          canvas_blend(&c, x, y, col * ((0.45f + 0.7f * lit) * knobs), 1);
        }
    }
  }
  // Bubbles rising from the reef, smaller far up.
  for (int i = 0; i < 40; i++) {
    float x = rng.range(20, 300), y = rng.range(60, 420), r = rng.range(1.5f, 6.0f) * (0.5f + y / 480.0f);
    canvas_spot(&c, x, y, r, 1.0f, rgb8(170, 240, 250), 0.16f);
    for (int k = 0; k < 48; k++) {
      float a = k * 6.2831853f / 48;
      canvas_blend(&c, static_cast<int>(x + pm::cos(a) * r), static_cast<int>(y + pm::sin(a) * r), rgb8(210, 250, 255), 0.4f);
    }
    canvas_spot(&c, x - r * 0.35f, y - r * 0.4f, r * 0.25f, 0.8f, rgb(1, 1, 1), 0.8f);
  }
  canvas_vignette(&c, rgb8(2, 14, 34), 0.45f);
  return c;
}

void content_bubbles(DataTree* tree) { tree_add(tree, "data/p1pic/bubbla.vio", vio_from_canvas(underwater())); }
