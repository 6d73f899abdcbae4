// The whole-image path against the ray-by-ray reference, pixel for pixel.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/output_driver.h"
#include "raytracer/rrm_packet.h"
#include "raytracer/rrm_scene.h"
#include "raytracer/rrm_trace.h"
#include "tools/mkdata/raytrace_data.h"

namespace {

// Both paths start from the same fill value, so pixels that neither writes compare equal, while a
// pixel written by only one of them shows up. The buffer points into the vector, so an Image has
// to stay where it was built and not be copied.
struct Image {
  Image(int w, int h) : pixels(static_cast<size_t>(w) * h, 0x12345678u) {
    buffer.width = w;
    buffer.height = h;
    buffer.pixels = pixels.data();
  }
  std::vector<uint32_t> pixels;
  PixelBuffer buffer{};
};

// Traces the scene both ways at each time and reports the first mismatch.
void expect_same(const std::string& what, const std::string& text, std::vector<float> times, int w, int h) {
  // The reference image is traced once for each time and then compared with both packet widths.
  // Animating comes before either trace, so all of them see the same camera and lights.
  RrmScene* scene = rrm_parse_text(text.c_str());
  ASSERT_NE(scene, nullptr) << what << ": " << rrm_error_text();
  ASSERT_NE(scene->camera, nullptr) << what;
  for (float t : times) {
    rrm_animate(scene, t);
    Image plain(w, h);
    rrm_trace_image_plain(scene->camera, scene, &plain.buffer);
    // Both packet widths (8 only where the processor has AVX2).
    for (int lanes : {4, 8}) {
      // The call returns the width really in use, which can be smaller than the one asked for; the
      // message reports that number.
      const int used = rrm_packet_set_lanes(lanes);
      Image fast(w, h);
      rrm_trace_image(scene->camera, scene, &fast.buffer);
      for (size_t i = 0; i < fast.pixels.size(); i++) {
        ASSERT_EQ(fast.pixels[i], plain.pixels[i])
            << what << " with " << used << " lanes at time " << t << ", pixel " << i % w << "," << i / w;
      }
    }
  }
  // The width is shared by the whole process, so the widest setting is asked for again before the
  // next test.
  rrm_packet_set_lanes(8);
  rrm_free(scene);
}

TEST(RrmTraceImage, WholeImagePathMatchesRayByRay) {
  expect_same("realtime scene", raytracer_realtime_scene(), {0, 17, 101.5f, 400}, 40, 40);
  // The upper half of two supersampled frames (the image clips the rest).
  for (int frame : {0, 97}) {
    std::string text = raytracer_trace2_scene(frame);
    expect_same("trace2 frame " + std::to_string(frame), text, {0}, 320, 80);
  }
}

TEST(RrmTraceImage, WholeImagePathMatchesOnOddScenes) {
  // A width of 37 leaves a remainder of 1 with four lanes and 5 with eight, so full packets alone
  // cannot cover a row. The key at time 0 puts the eye at (1,3,-12), looking at (0,1,0); it takes
  // effect through rrm_animate.
  const char* const camera = "camera { width 37 height 23 zoom 30 anim { infoch 6 key 0 1 3 -12 0 1 0 0 0 0 } }\n";
  // These scenes aim at branches where two versions of the same arithmetic can part: null
  // intersect functions, values that overflow a colour, a light at distance zero, and a normal
  // without length. With a reflection of nan each ordered comparison is false, so a test written
  // the other way round in one path would give a different pixel.
  struct Case {
    const char* what;
    std::string objects;
  } cases[] = {
      {"no objects", "light { position 0 5 0 color 9 9 9 }"},
      {"no lights", "object { type sphere position 0 1 0 radius 2 color 200 0 0 diffuse 1 }"},
      {"cylinder and mirrors",
       "object { type cylinder } object { type sphere position 0 1 0 radius 2 color 200 90 10 diffuse 0.5 "
       "reflection 1 specular 2 n_value 3 } object { type plane position 0 -1 0 normal 0 1 0 color 10 200 30 "
       "diffuse 0.7 reflection 0.5 specular 0.2 n_value 0 } light { position 3 6 -4 color 255 255 255 }"
       " light { position -5 2 -1 color 100 -50 300 }"},
      {"negative and huge values",
       "object { type sphere position 0 1 0 radius 2 color -200 32767 -32768 diffuse 3 reflection -0.5 "
       "specular 1000 n_value -3 } object { type plane position 0 -1 0 normal 1 1 0 color 255 255 255 diffuse "
       "-1 reflection 2 } light { position 0 1 -3 color 32767 32767 32767 }"},
      {"light on a surface and inside a sphere",
       "object { type plane position 0 0 0 normal 0 1 0 color 90 90 90 diffuse 1 specular 1 n_value 1 }"
       " object { type sphere position 2 1 2 radius 1 color 50 60 70 diffuse 1 }"
       " light { position 0 0,0001 0 color 255 0 0 } light { position 2 1 2 color 0 255 0 }"
       " light { position 0 8 0 color 0 0 255 }"},
      {"zero normal and zero radius",
       "object { type plane position 0 0 0 normal 0 0 0 color 90 90 90 diffuse 1 }"
       " object { type sphere position 0 1 0 radius 0 color 50 60 70 diffuse 1 }"
       " object { type sphere position 0 1 2 radius 1,5 color 250 60 70 diffuse 1 reflection 0.3 }"
       " light { position 0 8 -4 color 0 0 255 }"},
      {"not a number reflection",
       "object { type sphere position 0 1 0 radius 2 color 200 0 0 diffuse 1 reflection nan }"
       " object { type plane position 0 -1 0 normal 0 1 0 color 10 200 30 diffuse 0.7 reflection 0 }"
       " light { position 3 6 -4 color 255 255 255 }"},
  };
  for (const Case& c : cases) expect_same(c.what, std::string("__rrm__\n") + camera + c.objects, {0}, 37, 23);
}

TEST(RrmTraceImage, ManyObjectsTakeThePlainPath) {
  std::string text = "__rrm__ camera { width 16 height 16 zoom 12 anim { infoch 6 key 0 0 4 -20 0 0 0 0 0 0 } }"
                     " light { position 0 20 -10 color 255 255 255 }";
  // Lays the spheres on a grid, x from -5 to 4 and y from -3 to 3; k = 69 lands on (4,3). A radius
  // of 0.4 leaves gaps of 0.2 between neighbours, so rays can also pass through.
  for (int k = 0; k < 70; k++)
    text += " object { type sphere position " + std::to_string(k % 10 - 5) + " " + std::to_string(k / 10 - 3) +
            " 0 radius 0.4 color 200 100 50 diffuse 1 reflection 0.2 }";
  expect_same("70 spheres", text, {0}, 16, 16);
}

}  // namespace
