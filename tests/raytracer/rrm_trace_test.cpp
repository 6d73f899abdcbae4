/*
 * Checks the ray tracer from single intersections up to whole images, against values worked out by
 * hand. Scenes are parsed from text and held by a small owner that frees them; rays are then sent
 * through the intersection, nearest-hit, shading or image functions. Some shading tests skip the
 * ray and write the hit data into the object themselves, since rrm_shade reads it from there. The
 * camera tests change or animate a camera and check the view plane derived from it. Images start
 * with a marker colour and have spare pixels at the end, so both missing and stray writes can be
 * seen.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "display/output_driver.h"
#include "raytracer/rrm_scene.h"
#include "raytracer/rrm_trace.h"

namespace {

// A scene parsed from text; released at the end of the test.
struct Scene {
  // Takes ownership of the parsed scene, which is null if parsing failed. Two copies would free
  // the same scene twice, so pass s.scene along and not the struct.
  explicit Scene(const std::string& text) : scene(rrm_parse_text(text.c_str())) {}
  ~Scene() { rrm_free(scene); }
  RrmScene* operator->() const { return scene; }
  RrmScene* scene;
};

// A 40 x 40 image as a bare buffer record.
struct Image {
  // The 16 extra pixels lie behind the last row and keep the marker unless something writes past
  // the image.
  Image(int w, int h) : pixels(static_cast<size_t>(w) * h + 16, 0xDEADBEEFu) {
    buffer.width = w;
    buffer.height = h;
    buffer.pixels = pixels.data();
  }
  uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * buffer.width + x]; }
  std::vector<uint32_t> pixels;
  PixelBuffer buffer{};
};

// Takes the ray by value, so the cases keep theirs whatever the trace does with its copy. The
// channels are widened to int so they can be compared with plain lists.
std::vector<int> traced(const RrmScene* scene, RrmRay ray) {
  int16_t c[3];
  rrm_trace_ray(&ray, scene, c);
  return {c[0], c[1], c[2]};
}

// Scales the direction to length 1, so the distances found are in scene units: (0,-1,1) becomes
// about (0,-0.707,0.707). The direction must not be zero.
RrmRay ray_of(Vec3 origin, Vec3 direction) {
  const float l = std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
  return RrmRay{origin, Vec3{direction.x / l, direction.y / l, direction.z / l}};
}

const char* const SPHERE_AHEAD =
    "object { type sphere position 0 0 10 radius 2 color 200 100 50 diffuse 1 }\n";

TEST(RrmTrace, NoLightsOrNoObjectsIsBlack) {
  for (const char* text : {"__rrm__ camera { width 8 height 8 }",
                           "__rrm__ camera { width 8 height 8 } object { type sphere position 0 0 10 radius 5 color "
                           "255 255 255 diffuse 1 specular 1 n_value 1 }",
                           "__rrm__ camera { width 8 height 8 } light { position 0 0 -5 color 255 255 255 }"}) {
    Scene s(text);
    ASSERT_NE(s.scene, nullptr) << rrm_error_text();
    Image image(8, 8);
    rrm_trace_image(s->camera, s.scene, &image.buffer);
    // The image starts with a nonzero marker, so a zero also proves that the pixel was written.
    for (int y = 0; y < 8; y++)
      for (int x = 0; x < 8; x++) EXPECT_EQ(image.at(x, y), 0u) << text << " at " << x << "," << y;
  }
}

TEST(RrmTrace, PlaneEdgeOnIsNotHit) {
  Scene s("__rrm__ object { type plane position 0 0 0 normal 0 1 0 }");
  const RrmObject* plane = s->objects->item;
  struct Case {
    RrmRay ray;
    bool hit;
  } cases[] = {
      {ray_of({0, 1, 0}, {1, 0, 0}), false},   // parallel above
      {ray_of({0, 0, 0}, {0, 0, 1}), false},   // in the plane
      {ray_of({0, 1, 0}, {0, -1, 1}), true},   // down onto it
      {ray_of({0, 1, 0}, {0, 1, 1}), false},   // away from it: negative distance
  };
  for (const Case& c : cases) {
    const float t = plane_intersect(plane, &c.ray);
    // A miss and a negative distance both count as "not hit", so callers need only test t > 0.
    // Going down, the distance is 1 / 0.707 = 1.414; going up it is -1.414.
    EXPECT_EQ(t > 0.0f, c.hit);
    // With the ray parallel to the plane there is no distance to divide out, so the exact miss
    // value is expected, even for the ray that lies within the plane.
    if (c.ray.direction.y == 0.0f) {
      EXPECT_EQ(t, RRM_MISS);
    }
  }
}

TEST(RrmTrace, SphereBehindOrAroundTheOrigin) {
  Scene s("__rrm__ object { type sphere position 0 0 10 radius 2 }");
  const RrmObject* sphere = s->objects->item;
  // The hit ahead is at 10 - 2 = 8. In the "beside" case the ray starts at the centre itself, so
  // the centre is 0 along the ray, and that counts as a miss. The last ray passes 5 from the
  // centre of a sphere of radius 2.
  struct Case {
    const char* what;
    RrmRay ray;
    float distance;  // > 0: hit at that distance
  } cases[] = {
      {"ahead", ray_of({0, 0, 0}, {0, 0, 1}), 8.0f},
      {"behind", ray_of({0, 0, 20}, {0, 0, 1}), RRM_MISS},
      {"centre beside the origin", ray_of({0, 0, 10}, {1, 0, 0}), RRM_MISS},
      {"missed", ray_of({0, 5, 0}, {0, 0, 1}), RRM_MISS},
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(sphere_intersect(sphere, &c.ray), c.distance) << c.what;
  // From inside, the near root lies behind: the nearest-hit search ignores it.
  RrmRay inside = ray_of({0, 0, 9}, {0, 0, 1});
  // The centre is 1 ahead and the radius is 2, so the near root is 1 - 2 = -1.
  EXPECT_LE(sphere_intersect(sphere, &inside), 0.0f);
  float t = 0;
  EXPECT_EQ(rrm_nearest_hit(&inside, s->objects, &t), nullptr);
}

TEST(RrmTrace, EqualDistanceFavoursFirstInList) {
  // Both spheres at the same place; the list runs in reverse file order.
  Scene s("__rrm__ object { type sphere position 0 0 10 radius 2 id 1 }"
          " object { type sphere position 0 0 10 radius 2 id 2 }"
          " object { type cylinder id 3 }");
  RrmRay ray = ray_of({0, 0, 0}, {0, 0, 1});
  float t = 0;
  // The list runs cylinder 3, sphere 2, sphere 1. The cylinder has no intersect function and is
  // passed over, and an equal distance does not replace the hit already found, so sphere 2 stays.
  const RrmObject* hit = rrm_nearest_hit(&ray, s->objects, &t);
  ASSERT_NE(hit, nullptr);
  EXPECT_EQ(hit->id, 2);
  EXPECT_FLOAT_EQ(t, 8.0f);
}

TEST(RrmTrace, CylindersAreNeverHitNorShadow) {
  Scene s(std::string("__rrm__ object { type cylinder position 0 0 5 radius 50 }") + SPHERE_AHEAD +
          "light { position 0 0 -100 color 0 0 0 }");
  // The cylinder would cover both the ray and the path to the light. The light is black, yet the
  // full object colour comes back: diffuse light uses the object's colour and the angle, and the
  // light's own colour matters only for the highlight.
  EXPECT_EQ(traced(s.scene, ray_of({0, 0, 0}, {0, 0, 1})), (std::vector<int>{200, 100, 50}));
}

TEST(RrmTrace, DiffuseAndShadow) {
  // A floor lit from above; a sphere between the light and one floor point.
  Scene s("__rrm__ object { type plane position 0 0 0 normal 0 1 0 color 100 80 60 diffuse 0.5 }"
          " object { type sphere position 0 5 0 radius 1 }"
          " light { position 0 10 0 color 255 255 255 }");
  // The first ray starts below the sphere, whose lowest point is y = 4, and meets the floor at z =
  // -0.5 + 0.3 = -0.2, straight under it. The path from (10,0,0) to the light passes about 3.5
  // from the sphere's centre, well clear of its radius of 1.
  struct Case {
    const char* what;
    RrmRay ray;
    std::vector<int> colour;
  } cases[] = {
      {"in the sphere's shadow", ray_of({0, 3, -0.5f}, {0, -1, 0.1f}), {0, 0, 0}},
      // At (10, 0, 0) the light is at 45 degrees: c * 0.7071 * 0.5.
      {"lit", ray_of({10, 1, 0}, {0, -1, 0}), {35, 28, 21}},
  };
  for (const Case& c : cases) EXPECT_EQ(traced(s.scene, c.ray), c.colour) << c.what;
}

TEST(RrmTrace, LightAtTheHitPointAddsNothing) {
  // The first light sits exactly on the lifted hit point (3, 0.0001, 0); only
  // the second one lights it: d = 9.9999 / |(-3, 9.9999, 0)| = 0.9578.
  Scene s("__rrm__ object { type plane position 0 0 0 normal 0 1 0 color 100 100 100 diffuse 1 specular 1 "
          "n_value 2 } light { position 3 0,0001 0 color 255 255 255 } light { position 0 10 0 color 0 0 0 }");
  // 100 * 0.9578 = 95.78 is cut to 95, not rounded. The second light is black, so its highlight
  // adds nothing; the first one is white and would show if its zero distance were not skipped.
  EXPECT_EQ(traced(s.scene, ray_of({3, 1, 0}, {0, -1, 0})), (std::vector<int>{95, 95, 95}));
}

TEST(RrmTrace, Mirror) {
  // The ray meets a green mirror at z = 10 that sends it back onto a red
  // sphere behind the origin, lit from between them. The sphere's shade is
  // 200 less a rounding step of the lifted hit point.
  struct Case {
    const char* reflection;
    std::vector<int> colour;
  } cases[] = {
      {"0", {0, 200, 0}},
      {"0.5", {100, 100, 0}},
      {"1", {200, 0, 0}},
  };
  for (const Case& c : cases) {
    Scene s(std::string("__rrm__ object { type plane position 0 0 10 normal 0 0 -1 color 0 200 0 diffuse 1 "
                        "reflection ") +
            c.reflection +
            " } object { type sphere position 0 0 -10 radius 2 color 200 0 0 diffuse 1 }"
            " light { position 0 0 -2 color 0 0 0 }");
    const std::vector<int> got = traced(s.scene, ray_of({0, 0, 0}, {0, 0, 1}));
    // The result mixes the two colours by the reflection value: at 0.5, half of green 200 and half
    // of red 200 give 100 each. Channels that should be 0 must match exactly; the others may be
    // off by the rounding step.
    for (int k = 0; k < 3; k++) {
      if (c.colour[k] == 0)
        EXPECT_EQ(got[k], 0) << "reflection " << c.reflection << " channel " << k;
      else
        EXPECT_NEAR(got[k], c.colour[k], 1) << "reflection " << c.reflection << " channel " << k;
    }
  }
}

TEST(RrmTrace, HighlightExponents) {
  // A hit at the origin, normal +z, light straight up the normal at distance
  // 10, reflected direction at 60 degrees to the light: R.L = 0.5.
  // f = specular * 100 / 10 * 0.5^n with specular 0.1 = 0.5^n.
  struct Case {
    int n_value;
    int expected;
  } cases[] = {{1, 12800}, {2, 6400}, {8, 100}, {0, 12800}, {-4, 12800}};
  // 25600 * 0.5^8 = 100, while exponents of 0 and -4 give the same 12800 as exponent 1. The
  // negative blue light shows that the sign survives shading, since clipping comes only with
  // packing.
  for (const Case& c : cases) {
    Scene s("__rrm__ object { type plane position 0 0 0 normal 0 0 1 specular 0.1 n_value " +
            std::to_string(c.n_value) + " } light { position 0 0 10 color 25600 25600 -25600 }");
    RrmObject* plane = s->objects->item;
    // Stands in for a traced hit: these three fields must be set before rrm_shade is called. The
    // reflected direction has length 1 and a z part of 0.5, which is the R.L of the table.
    plane->hit_point = Vec3{0, 0, 0};
    plane->hit_normal = Vec3{0, 0, 1};
    plane->reflect_dir = Vec3{std::sqrt(3.0f) / 2.0f, 0.0f, 0.5f};
    int16_t out[3];
    rrm_shade(plane, s.scene, out);
    EXPECT_EQ(out[0], c.expected) << "n_value " << c.n_value;
    EXPECT_EQ(out[2], -c.expected) << "n_value " << c.n_value;
  }
}

TEST(RrmTrace, HugeHighlightSaturates) {
  Scene s("__rrm__ object { type plane position 0 0 0 normal 0 0 1 specular 1000 n_value 1 }"
          " light { position 0 0 0,01 color 30000 30000 30000 }");
  RrmObject* plane = s->objects->item;
  plane->hit_point = Vec3{0, 0, 0};
  plane->hit_normal = Vec3{0, 0, 1};
  plane->reflect_dir = Vec3{0, 0, 1};
  int16_t out[3];
  rrm_shade(plane, s.scene, out);
  // The factor is 1000 * 100 / 0.01 = 10,000,000, and times 30000 that is far beyond 16 bits. The
  // channel must stop at the largest value instead of wrapping to a negative one, which would pack
  // as black.
  EXPECT_EQ(out[0], 32767);
  EXPECT_EQ(rrm_pack_color(out), pixel_rgb(255, 255, 255));
}

// Each channel is clipped to 0..255 by itself, so 256 gives 255 rather than 0. The first channel
// goes into the lowest byte: {1, 2, 3} becomes 0x030201.
TEST(RrmTrace, Packing) {
  struct Case {
    int16_t in[3];
    uint32_t pixel;
  } cases[] = {
      {{300, 255, 256}, pixel_rgb(255, 255, 255)},
      {{1, 2, 3}, 0x030201u},
      {{0, 128, 254}, pixel_rgb(0, 128, 254)},
      {{-5, -300, 32767}, pixel_rgb(0, 0, 255)},
  };
  for (const Case& c : cases) EXPECT_EQ(rrm_pack_color(c.in), c.pixel);
}

// One pixel is one unit on the view plane, counted from the corner (-20,10,100): pixel (10,15)
// lies at x = -20 + 10 = -10 and y = 10 - 15 = -5. Pixel (40,20) is one step past the last and
// reaches the opposite corner.
TEST(RrmCamera, PrimaryRays) {
  Scene s("__rrm__ camera { width 40 height 20 zoom 100 }");
  const RrmCamera* cam = s->camera;
  struct Case {
    int i, j;
    Vec3 through;  // before normalising
  } cases[] = {
      {0, 0, {-20, 10, 100}},
      {20, 10, {0, 0, 100}},
      {40, 20, {20, -10, 100}},
      {10, 15, {-10, -5, 100}},
  };
  for (const Case& c : cases) {
    const RrmRay ray = camera_primary_ray(cam, c.i, c.j);
    const RrmRay expected = ray_of({0, 0, 0}, c.through);
    EXPECT_NEAR(ray.direction.x, expected.direction.x, 1e-6f) << c.i << "," << c.j;
    EXPECT_NEAR(ray.direction.y, expected.direction.y, 1e-6f) << c.i << "," << c.j;
    EXPECT_NEAR(ray.direction.z, expected.direction.z, 1e-6f) << c.i << "," << c.j;
  }
}

// A target at the eye leaves no viewing direction, and looking along the up vector leaves no
// sideways one; either would divide by a zero length without a fallback.
TEST(RrmCamera, DegenerateCamerasStayFinite) {
  struct Case {
    const char* what;
    Vec3 position, target;
  } cases[] = {
      {"target at the eye", {1, 2, 3}, {1, 2, 3}},
      {"looking straight up", {0, 0, 0}, {0, 5, 0}},
      {"looking straight down", {0, 9, 0}, {0, -1, 0}},
  };
  for (const Case& c : cases) {
    Scene s("__rrm__ camera { width 4 height 4 } object { type plane position 0 0 0 normal 0 1 0 color 50 50 50 "
            "diffuse 1 } light { position 0 100 0 color 9 9 9 }");
    RrmCamera* cam = s->camera;
    cam->position = c.position;
    cam->target = c.target;
    // Corner and spans are derived values, so this call must follow a direct change of position or
    // target.
    camera_update_basis(cam);
    for (const Vec3& v : {cam->corner, cam->right_span, cam->down_span}) {
      EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z)) << c.what;
    }
    // Right and down stay perpendicular and keep their lengths.
    const Vec3 r = cam->right_span, d = cam->down_span;
    EXPECT_NEAR(r.x * d.x + r.y * d.y + r.z * d.z, 0.0f, 1e-5f) << c.what;
    // Width 4 / plane_scale 2 = 2, the same length an ordinary camera would have.
    EXPECT_NEAR(std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z), 2.0f, 1e-5f) << c.what;
    // No pixel is compared here; the trace only has to run to its end with such a camera.
    Image image(4, 4);
    rrm_trace_image(cam, s.scene, &image.buffer);
  }
}

TEST(RrmTraceImage, StaysInsideTheImage) {
  // The default camera traces 60 x 60; a 40 x 40 image takes its top-left part.
  Scene s(std::string("__rrm__ camera { }") + SPHERE_AHEAD + "light { position 0 0 -10 color 0 0 0 }");
  Image image(40, 40);
  rrm_trace_image(s->camera, s.scene, &image.buffer);
  for (size_t i = 40 * 40; i < image.pixels.size(); i++) EXPECT_EQ(image.pixels[i], 0xDEADBEEFu);
  // A fractional width traces the columns below it: 2.5 -> 0, 1, 2.
  Scene f("__rrm__ camera { width 2,5 height 1 }");
  Image small(8, 2);
  rrm_trace_image(f->camera, f.scene, &small.buffer);
  EXPECT_EQ(small.at(2, 0), 0u);
  EXPECT_EQ(small.at(3, 0), 0xDEADBEEFu);
  // Height 1 fills row 0 alone, so the row below keeps the marker, as does column 3.
  EXPECT_EQ(small.at(0, 1), 0xDEADBEEFu);
}

TEST(RrmTraceImage, CentreSeesTheSphere) {
  Scene s(std::string("__rrm__ camera { width 40 height 40 zoom 40 }") + SPHERE_AHEAD +
          "light { position 0 0 -10 color 0 0 0 }");
  Image image(40, 40);
  rrm_trace_image(s->camera, s.scene, &image.buffer);
  // Pixel 20 is 20 steps from a corner at -20, so this ray runs straight along z and meets the
  // sphere where its normal faces the light; the cosine is 1 and the colour comes back whole.
  EXPECT_EQ(image.at(20, 20), pixel_rgb(200, 100, 50));  // facing the light head-on
  EXPECT_EQ(image.at(0, 0), 0u);
}

TEST(RrmAnimate, MovesCameraAndLights) {
  Scene s("__rrm__ camera { width 10 height 10 anim { infoch 6 key 10 10 0 0 10 0 10 0 0 0 } }"
          " light { position 9 9 9 color 1 1 1 anim { infoch 6 key 10 2 4 6 12,7 -3,9 40000 0 0 0 } }"
          " light { position 5 5 5 color 7 7 7 }"
          " object { type sphere position 1 1 1 anim { infoch 3 key 10 50 50 50 0 0 0 } }");
  // The tracks begin with zero values at time 0, so at time 5 a value of 10 at time 10 has reached
  // 5. The six camera channels are position and then target; those of a light are position and
  // then colour.
  rrm_animate(s.scene, 5.0f);  // halfway from the zero keys
  const RrmCamera* cam = s->camera;
  EXPECT_FLOAT_EQ(cam->position.x, 5.0f);
  EXPECT_FLOAT_EQ(cam->target.x, 5.0f);
  EXPECT_FLOAT_EQ(cam->target.z, 5.0f);
  rrm_animate(s.scene, 10.0f);
  EXPECT_FLOAT_EQ(cam->position.x, 10.0f);
  // The basis follows: looking along +z from (10, 0, 0).
  EXPECT_FLOAT_EQ(cam->corner.z, 200.0f);
  // The list is in reverse file order, so the animated light, first in the text, comes second
  // here.
  const RrmObject* moving = s->lights->next->item;
  EXPECT_FLOAT_EQ(moving->position.y, 4.0f);
  // Animated colours drop the fraction towards zero (12.7 to 12, -3.9 to -3) and stop at 32767
  // when the value, here 40000, does not fit 16 bits.
  EXPECT_EQ(moving->color[0], 12);
  EXPECT_EQ(moving->color[1], -3);
  EXPECT_EQ(moving->color[2], 32767);
  // A light without a track is left as loaded.
  const RrmObject* still = s->lights->item;
  EXPECT_EQ(still->position.x, 5.0f);
  EXPECT_EQ(still->color[0], 7);
  EXPECT_EQ(s->objects->item->position.x, 1.0f);  // object tracks are not played
}

}  // namespace
