/*
 * Builds small scenes from text, runs the player over them and checks what reaches an output
 * driver that records instead of drawing. The fixture writes picture, mesh and scene files, loads
 * them and points a 320 x 200 target at the recorder; play() then sets the view, prepares the
 * scene and draws it, in that order. The recorder's callbacks append to a global list, which
 * outlives a test and so is cleared in SetUp and again by tests that count the calls of a later
 * play. The transforms behind the submissions are read from the scene's own objects, lights,
 * tracks and matrices.
 */
#include "engine/scene_player.h"

#include <gtest/gtest.h>

#include <cmath>

#include "display/output_driver.h"
#include "engine/key_track.h"
#include "engine/mesh.h"
#include "engine/scene.h"
#include "services/sine_table.h"
#include "tests/engine/geometry/geometry_fixtures.h"

namespace {

// A driver of our own that records what the player submits.
struct Call {
  int slot;  // 17 line, 18 triangle, 19 textured triangle
  // A line fills two of the three entries and leaves the last one zeroed.
  DriverVertex v[3];
  uint32_t colour;
  const uint32_t* texture;
  // Sampled at the moment of submission: the player takes the table off for environment-mapped
  // faces and puts it back, so looking at the target after play() would not show it.
  bool shade_table_attached;
};

// The driver callbacks take no context argument, so what they record has to live at namespace
// scope.
std::vector<Call> calls;
OutputDriver recorder;

// Looks at the buffer last passed to record_select and gives false while none has been selected.
bool shade_table_attached() { return recorder.current && recorder.current->shade_table; }

void record_line(DriverVertex a, DriverVertex b, uint32_t colour) {
  calls.push_back({17, {a, b, {}}, colour, nullptr, shade_table_attached()});
}
void record_triangle(DriverVertex a, DriverVertex b, DriverVertex c, uint32_t colour) {
  calls.push_back({18, {a, b, c}, colour, nullptr, shade_table_attached()});
}
void record_textured(DriverVertex a, DriverVertex b, DriverVertex c, const uint32_t* texture) {
  calls.push_back({19, {a, b, c}, 0, texture, shade_table_attached()});
}
void record_select(PixelBuffer* buffer) { recorder.current = buffer; }

// The contents stay zero; these tests compare the address or check it for null.
uint8_t shade_table[64 * 256];

// A key holds its time, one value per channel and three curve parameters. Here the six channels
// are a position and three angles, so the camera stands unturned at (0, 0, -2) and an object at
// the origin lands at z = 2 in camera space.
constexpr const char* CAMERA = "camera { anim { infoch 6 key 0 0 0 -2 0 0 0 0 0 0 } }\n";

class PlayerTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_NE(build_sine_table(), nullptr); }

  // Resetting the recorder also clears its current buffer, so a selection seen by a test comes
  // from that test's own calls. The 256 x 256 picture gives environment mapping a half size of 128
  // on both axes.
  void SetUp() override {
    calls.clear();
    recorder = {};
    recorder.name = "recorder";
    recorder.select_buffer = record_select;
    recorder.draw_line = record_line;
    recorder.draw_triangle = record_triangle;
    recorder.draw_textured_triangle = record_textured;
    target = {};
    target.width = 320;
    target.height = 200;
    target.driver = &recorder;
    target.shade_table = shade_table;
    write_picture("objects/tex.vio", 256, 256);
  }
  // Runs for tests that load nothing too, so scene_free is handed null there, as it is by the
  // first load() of a test.
  void TearDown() override { scene_free(scene); }

  // Loads a scene whose objects and textures live in "objects".
  Scene* load(const std::string& text) {
    // The previous scene is released first, so object and mesh pointers taken from it end here;
    // loops must fetch them again after each load.
    scene_free(scene);
    write_text("scene.v3d", "__v3d__\n" + text);
    scene = scene_load("scene.v3d", "objects", "objects");
    EXPECT_NE(scene, nullptr) << scene_error_text();
    return scene;
  }
  // The order matters: preparing needs the camera that player_set_view stored, and drawing needs
  // the transforms that preparing left in the scene.
  void play() {
    player_set_view(&target, scene->camera);
    player_prepare(scene);
    player_draw_scene(scene);
  }
  // Counts from 1 in list order, like the parent and target numbers in a scene text: object(2)
  // follows next once. It gives null past the end of the list.
  SceneObject* object(int n) {
    SceneObject* o = scene->objects;
    while (o && --n > 0) o = o->next;
    return o;
  }

  ScratchDir dir;
  PixelBuffer target;
  Scene* scene = nullptr;
};

void expect_vertex(const DriverVertex& v, float x, float y, float z) {
  EXPECT_FLOAT_EQ(v.x, x);
  EXPECT_FLOAT_EQ(v.y, y);
  EXPECT_FLOAT_EQ(v.z, z);
}

// Uses an absolute tolerance because rotated coordinates can miss zero by a tiny amount, which the
// relative comparison of EXPECT_FLOAT_EQ would reject.
void expect_near(const Vec3& got, Vec3 want) {
  EXPECT_NEAR(got.x, want.x, 1e-5f);
  EXPECT_NEAR(got.y, want.y, 1e-5f);
  EXPECT_NEAR(got.z, want.z, 1e-5f);
}

// Compares the function pointers themselves, since two entries that take the same arguments could
// be swapped without an error from the compiler. The null slots are part of the expected record.
TEST_F(PlayerTest, RecordHasItsNameAndSlotsInOrder) {
  EXPECT_STREQ(scene_player.name, "Sceneplayer for .V3D files, V1.0");
  EXPECT_EQ(scene_player.unused_scale, 1.0f);
  EXPECT_EQ(scene_player.set_view, player_set_view);
  EXPECT_EQ(scene_player.prepare, player_prepare);
  EXPECT_EQ(scene_player.draw_scene, player_draw_scene);
  EXPECT_EQ(scene_player.draw_object, player_draw_object);
  EXPECT_EQ(scene_player.slot5, nullptr);
  EXPECT_EQ(scene_player.draw_mesh, player_draw_mesh);
  EXPECT_EQ(scene_player.slot9, nullptr);
}

// Follows one vertex through both spaces: (0, 1, 0) in the mesh becomes (0, 1, 2) before the
// camera, then (0, -400, 1200) for the driver. x and y are scaled by 400 with y flipped, and depth
// is 400 (z + 1), here 400 * 3.
TEST_F(PlayerTest, SubmitsScaledEyeVerticesToTheTargetsDriver) {
  write_mesh("objects/tri.v3o", single_triangle(0x02));
  load(std::string(CAMERA) + "object { type v3o file tri.v3o }");
  play();
  EXPECT_EQ(scene_player.target, &target);
  EXPECT_EQ(scene_player.camera, scene->camera);
  EXPECT_EQ(recorder.current, &target);
  ASSERT_EQ(calls.size(), 1u);
  const Call& c = calls[0];
  EXPECT_EQ(c.slot, 18);
  EXPECT_EQ(c.colour, pixel_rgb(10, 20, 30));
  // The object sits at the origin, two units in front of the camera.
  expect_vertex(c.v[0], 0, 0, 1200);
  expect_vertex(c.v[1], 400, 0, 1200);
  expect_vertex(c.v[2], 0, -400, 1200);
  for (const DriverVertex& v : c.v) {
    EXPECT_EQ(v.u, 0.0f);
    EXPECT_EQ(v.shade, 63.0f);
  }
  const Mesh* mesh = object_mesh(object(1));
  expect_near(mesh->eye_vertices[2], {0, 1, 2});
  expect_near(mesh->screen_vertices[1], {400, 0, 1200});
}

// One row per material: the slot expected for a one-face mesh, the shades in vertex order, and the
// source of the texture coordinates, which is nothing, the face's own values or the vertex
// normals.
struct MaterialCase {
  uint32_t flags;
  int slot;  // 0: nothing drawn
  float shades[3];
  enum { NONE, FACE, ENV } uv;
};

// The table shows which flags combine. 0x02 and 0x04 choose one shade for the face or one per
// vertex, and 0x10 adds a texture to either; 0x02 with 0x04, or 0x10 with 0x80, draws nothing at
// all.
TEST_F(PlayerTest, SubmissionByMaterialFlags) {
  // Without lights a shade is 63 times the normal's component toward the camera, so a normal
  // tilted half-way gives 63 * 0.7071, about 44.5, and one pointing away is held at 0.
  const float tilted = 63.0f * std::sqrt(0.5f);
  const MaterialCase cases[] = {
      {0x02, 18, {63, 63, 63}, MaterialCase::NONE},
      {0x0A, 18, {63, 63, 63}, MaterialCase::NONE},  // 0x08 is not examined
      {0x04, 18, {63, 0, tilted}, MaterialCase::NONE},
      {0x10, 19, {63, 63, 63}, MaterialCase::FACE},
      {0x12, 19, {63, 63, 63}, MaterialCase::FACE},
      {0x14, 19, {63, 0, tilted}, MaterialCase::FACE},
      {0x80, 19, {32, 32, 32}, MaterialCase::ENV},
      {0x06, 0, {}, MaterialCase::NONE},
      {0x16, 0, {}, MaterialCase::NONE},
      {0x90, 0, {}, MaterialCase::NONE},
      {0x00, 0, {}, MaterialCase::NONE},
      {0x01, 0, {}, MaterialCase::NONE},
      {0x20, 0, {}, MaterialCase::NONE},
  };
  for (const MaterialCase& mc : cases) {
    SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << mc.flags);
    V3oMesh m = single_triangle(mc.flags);
    m.textures = {"tex.vio"};
    // Six different values, u = 1, 2, 3 and v = 4, 5, 6, so that swapped vertices or axes show up.
    for (int k = 0; k < 3; ++k) m.faces[0].u[k] = float(k + 1), m.faces[0].v[k] = float(k + 4);
    write_mesh("objects/m.v3o", m);
    load(std::string(CAMERA) + "object { type v3o file m.v3o }");
    Mesh* mesh = object_mesh(object(1));
    ASSERT_NE(mesh, nullptr);
    // Vertex normals toward the camera, away from it, and tilted half-way.
    mesh->normals[0] = {0, 0, -1};
    // Three different normals give three different smooth shades, while the flat materials must
    // ignore them and stay at 63 throughout.
    mesh->normals[1] = {0, 0, 1};
    mesh->normals[2] = {0, std::sqrt(0.5f), -std::sqrt(0.5f)};
    calls.clear();
    play();
    if (mc.slot == 0) {
      EXPECT_TRUE(calls.empty());
      continue;
    }
    ASSERT_EQ(calls.size(), 1u);
    const Call& c = calls[0];
    EXPECT_EQ(c.slot, mc.slot);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(c.v[k].shade, mc.shades[k], 1e-4f) << k;
    if (mc.slot == 18) {
      EXPECT_EQ(c.colour, pixel_rgb(10, 20, 30));
    } else {
      // The cache is asked by the joined path and must hand back the same pixels, so the pointers
      // can be compared directly.
      EXPECT_EQ(c.texture, texture_cache_get("objects/tex.vio")->rgba);
    }
    for (int k = 0; k < 3; ++k) {
      switch (mc.uv) {
        case MaterialCase::NONE:
          EXPECT_EQ(c.v[k].u, 0.0f);
          EXPECT_EQ(c.v[k].v, 0.0f);
          break;
        case MaterialCase::FACE:
          EXPECT_EQ(c.v[k].u, float(k + 1));
          EXPECT_EQ(c.v[k].v, float(k + 4));
          break;
        case MaterialCase::ENV:
          EXPECT_FLOAT_EQ(c.v[k].u, 128.0f);  // (nx + 1) * 128
          EXPECT_FLOAT_EQ(c.v[k].v, k == 2 ? (std::sqrt(0.5f) + 1) * 128 : 128.0f);
          break;
      }
    }
    // Only the environment map is drawn with the shade table taken off, and
    // it is back afterwards.
    EXPECT_EQ(c.shade_table_attached, mc.uv != MaterialCase::ENV);
    EXPECT_EQ(target.shade_table, shade_table);
  }
}

TEST_F(PlayerTest, EnvironmentMapCoordinatesFollowTheMapsOwnHalfSizes) {
  // u = (nx + 1) (W div 2), v = (ny + 1) (H div 2): each axis by its own
  // size, halved in integers, for maps that are not 256 x 256.
  struct Case {
    int width, height;
    float nx, ny;
    float u, v;
  } cases[] = {
      {512, 128, 0.5f, -0.25f, 384, 48},         // 1.5 * 256, 0.75 * 64
      {301, 255, -0.5f, 0.5f, 75, 190.5f},       // 0.5 * 150, 1.5 * 127
      {255, 301, 0.25f, -0.75f, 158.75f, 37.5f}, // 1.25 * 127, 0.25 * 150
  };
  // Width and height differ in every row, so using one half size for both axes fails. The odd
  // sizes catch a missing integer division: 301 div 2 is 150, and 0.5 * 150 is 75, not 75.25.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    const std::string name = "env" + std::to_string(c.width) + "x" + std::to_string(c.height) + ".vio";
    write_picture("objects/" + name, c.width, c.height);
    V3oMesh m = single_triangle(0x80);
    m.textures = {name};
    write_mesh("objects/env.v3o", m);
    load(std::string(CAMERA) + "object { type v3o file env.v3o }");
    Mesh* mesh = object_mesh(object(1));
    ASSERT_NE(mesh, nullptr);
    // One normal for all three vertices makes the expected coordinates the same at each corner.
    for (int k = 0; k < 3; ++k) mesh->normals[k] = {c.nx, c.ny, -0.5f};
    calls.clear();
    play();
    ASSERT_EQ(calls.size(), 1u);
    for (int k = 0; k < 3; ++k) {
      EXPECT_FLOAT_EQ(calls[0].v[k].u, c.u);
      EXPECT_FLOAT_EQ(calls[0].v[k].v, c.v);
    }
  }
}

// Vertices 1 and 2 belong to both faces, so a shade kept from an earlier draw would surface in
// either call. Changing one normal between two draws shows that the second draw computes its
// shades again.
TEST_F(PlayerTest, SmoothShadesAreLitAfreshForEveryDraw) {
  V3oMesh m = single_triangle(0x04);
  m.vertices.insert(m.vertices.end(), {1, 1, 0});
  m.faces.push_back(triangle(1, 3, 2));  // shares two vertices with the first face
  write_mesh("objects/m.v3o", m);
  load(std::string(CAMERA) + "object { type v3o file m.v3o } object { type v3o file m.v3o }");
  // Both objects name the same file but own separate meshes: changing these normals leaves the
  // first object's two calls at 63.
  Mesh* second = object_mesh(object(2));
  for (int i = 0; i < 4; ++i) second->normals[i] = {0, 0, 1};  // facing away: shade 0
  play();
  ASSERT_EQ(calls.size(), 4u);
  for (int call = 0; call < 4; ++call) {
    for (int k = 0; k < 3; ++k) EXPECT_EQ(calls[call].v[k].shade, call < 2 ? 63.0f : 0.0f) << call << " " << k;
  }
  second->normals[1] = {0, 0, -1};
  calls.clear();
  // Draws one object without preparing again, relying on the transforms of the play() above.
  // Vertex 1 is corner 1 of the first face and corner 0 of the second, so both must show 63, while
  // vertex 3 stays at 0.
  player_draw_object(object(2));
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].v[1].shade, 63.0f);
  EXPECT_EQ(calls[1].v[0].shade, 63.0f);
  EXPECT_EQ(calls[1].v[1].shade, 0.0f);
}

// Covers a picture that is too small and one that does not exist. Height alone does not decide:
// 128 x 128 is refused here, while the 512 x 128 map of the environment test is drawn.
TEST_F(PlayerTest, TexturedFacesWithoutAUsableTextureAreSkipped) {
  write_picture("objects/small.vio", 128, 128);
  for (const char* texture : {"small.vio", "gone.vio"}) {
    for (uint32_t flags : {0x10u, 0x14u, 0x80u}) {
      SCOPED_TRACE(testing::Message() << texture << " 0x" << std::hex << flags);
      V3oMesh m = single_triangle(flags);
      m.textures = {texture};
      write_mesh("objects/m.v3o", m);
      load(std::string(CAMERA) + "object { type v3o file m.v3o }");
      calls.clear();
      play();
      EXPECT_TRUE(calls.empty());
    }
  }
}

TEST_F(PlayerTest, BackFacingTrianglesAreSkipped) {
  V3oMesh m = single_triangle(0x02);
  // The outer two faces are the middle one with its winding reversed. Corner 1 tells them apart:
  // it is vertex 1, at x = 400, in the middle face, and a vertex at x = 0 in the others.
  m.faces = {triangle(0, 2, 1), triangle(0, 1, 2), triangle(1, 0, 2)};
  write_mesh("objects/m.v3o", m);
  load(std::string(CAMERA) + "object { type v3o file m.v3o }");
  play();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_FLOAT_EQ(calls[0].v[1].x, 400);  // the one wound toward the camera
}

struct NoLightCase {
  float c[3];  // the third vertex; the first two are (0,0,0) and (1,0,0)
  float shade;
};

// The face's own normal is used here, not the vertex normals. An edge-on face has no component
// toward the camera, yet it still counts as front-facing and is submitted with shade 0.
TEST_F(PlayerTest, FlatShadesWithoutLights) {
  const NoLightCase cases[] = {
      {{0, 1, 0}, 63.0f},                     // normal along -z
      {{0, 0, 1}, 0.0f},                      // edge-on
      {{0, 1, 1}, 63.0f * std::sqrt(0.5f)},  // tilted half-way
  };
  for (const NoLightCase& nc : cases) {
    V3oMesh m = single_triangle(0x02);
    m.vertices = {0, 0, 0, 1, 0, 0, nc.c[0], nc.c[1], nc.c[2]};
    write_mesh("objects/m.v3o", m);
    load(std::string(CAMERA) + "object { type v3o file m.v3o }");
    calls.clear();
    play();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_NEAR(calls[0].v[0].shade, nc.shade, 1e-4f);
  }
}

struct LightCase {
  const char* name;
  std::string lights;
  uint32_t material;
  float shade;
};

// The light's z of -447 becomes -447 + 2 + 400 = -45 in camera space, 50 units before the centroid
// at z = 5. Seen from the reference point at z = 402 the same light is 1000 to the side and 447 in
// front.
TEST_F(PlayerTest, FaceLightingWithLights) {
  // A face far to the right, facing the camera; its centroid is (1000, 0, 5)
  // in camera space, the object's reference point (0, 0, 402). The bright
  // light sits 50 units in front of the centroid in camera space (the player
  // adds the depth offset 400 to light positions).
  const std::string bright = "anim { infoch 3 key 0 1000 0 -447 0 0 0 } }";
  const std::string dark = "light { intensity 0 } ";
  // The angle between the face normal and the direction from the reference point: 63 * 447 /
  // 1095.4, about 25.7, far enough from 63 to tell the two measuring points apart.
  const float off_axis = 63.0f * 447.0f / std::sqrt(1000.0f * 1000.0f + 447.0f * 447.0f);
  // From vertex 0 at (999, -1, 5) the light lies at (1, 1, -50), so the smooth shade is just under
  // 63. Falloff would take away 0.1 * 50 = 5, as it does in the flat case with 58.
  const float smooth = 63.0f * 50.0f / std::sqrt(1.0f + 1.0f + 2500.0f);
  const LightCase cases[] = {
      {"second in the file is exact: centroid", dark + "light { exact intensity 1 " + bright, 0x02, 63.0f},
      {"first in the file is exact: reference point",
       "light { exact intensity 0 } light { intensity 1 " + bright, 0x02, off_axis},
      {"falloff", "light { exact falloff 0.1 intensity 1 " + bright, 0x02, 58.0f},
      {"capped at 63", "light { exact intensity 2 " + bright, 0x12, 63.0f},
      {"light behind the face", "light { exact intensity 1 anim { infoch 3 key 0 1000 0 -347 0 0 0 } }", 0x02,
       0.0f},
      {"smooth ignores falloff and exact", "light { exact falloff 0.1 intensity 1 " + bright, 0x04, smooth},
  };
  for (const LightCase& lc : cases) {
    SCOPED_TRACE(lc.name);
    V3oMesh m = single_triangle(lc.material);
    m.textures = {"tex.vio"};
    m.vertices = {999, -1, 3, 1001, -1, 3, 1000, 2, 3};
    write_mesh("objects/m.v3o", m);
    load(std::string(CAMERA) + lc.lights + " object { type v3o file m.v3o }");
    Mesh* mesh = object_mesh(object(1));
    ASSERT_NE(mesh, nullptr);
    // Vertex 0 is the corner whose shade is checked, so the other normals can stay as loaded.
    mesh->normals[0] = {0, 0, -1};
    calls.clear();
    play();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_NEAR(calls[0].v[0].shade, lc.shade, 1e-3f);
  }
}

// At time 5, half-way between keys at x = 0 and x = 10, the object is at x = 5. Its z gains 2 from
// the camera; the light's gains 2 + 400, hence 405.
TEST_F(PlayerTest, LightsAndObjectsMoveIntoCameraSpace) {
  write_mesh("objects/tri.v3o", single_triangle());
  load(std::string(CAMERA) +
       "light { anim { infoch 3 key 0 1 2 3 0 0 0 } } object { type v3o file tri.v3o anim { infoch 3 key 0 0 0 "
       "0 0 0 0 key 10 10 0 0 0 0 0 } }");
  scene->time = 5;
  play();
  expect_near(scene->lights->position, {1, 2, 405});
  expect_near(object(1)->position, {5, 0, 2});
}

// The empty first object makes the parent number differ from the head of the list. The child's
// matrix equals its parent's because its own angles are zero, and its vertex (1, 0, 0) is turned
// as well, moving from y = -1 to y = -2.
TEST_F(PlayerTest, ChildrenFollowTheirParent) {
  write_mesh("objects/tri.v3o", single_triangle());
  load(std::string(CAMERA) + R"(
object { type null }
object { type v3o file tri.v3o anim { infoch 6 key 0 1 0 0 0 0 4096 0 0 0 } }
object { type v3o file tri.v3o parent 2 anim { infoch 6 key 0 1 0 0 0 0 0 0 0 0 } }
)");
  play();
  SceneObject* parent = object(2);
  SceneObject* child = object(3);
  ASSERT_EQ(child->parent, parent);
  expect_near(parent->position, {1, 0, 2});
  // The quarter turn about z sends the child's offset (1, 0, 0) to (0, -1, 0).
  expect_near(child->position, {1, -1, 2});
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(child->matrix.m[i], parent->matrix.m[i], 1e-6f);
  expect_near(object_mesh(child)->eye_vertices[1], {1, -2, 2});
}

struct SpinCase {
  int channels;
  int add;  // about x
  int rounds;
  float angle;
};

// Channels 3 to 5 are the angles. A channel covered by keys is written anew at each play, so the
// increment is added once: 100 + 10. An uncovered one keeps its last value and accumulates: 10,
// 20, 30.
TEST_F(PlayerTest, AngleIncrementsSpinUncoveredChannelsOnly) {
  write_mesh("objects/tri.v3o", single_triangle());
  const SpinCase cases[] = {
      {3, 10, 3, 30},        // channel 3 uncovered: a constant spin
      {6, 10, 3, 110},       // keyed at 100: a fixed offset
      {4, 10, 3, 110},
      {3, 16000, 2, 15616},  // wraps
      {3, -10, 1, 16374},    // negative increments wrap too
  };
  for (const SpinCase& sc : cases) {
    SCOPED_TRACE(testing::Message() << sc.channels << " channels, add " << sc.add);
    std::string key = "key 0";
    // Channel 3 gets 100 when the track reaches that far; with three channels the key holds only
    // the position.
    for (int i = 0; i < sc.channels; ++i) key += i == 3 ? " 100" : " 0";
    key += " 0 0 0";
    load(std::string(CAMERA) + "object { type v3o file tri.v3o angleadd " + std::to_string(sc.add) +
         " 0 0 anim { infoch " + std::to_string(sc.channels) + " " + key + " } }");
    for (int r = 0; r < sc.rounds; ++r) play();
    const KeyTrack* track = object(1)->track;
    EXPECT_EQ(track->values[3], sc.angle);
    EXPECT_EQ(track->values[4], 0.0f);
    Mat3 want;
    // Angles count 16384 to a full turn, so 2 * 16000 = 32000 wraps to 15616.
    mat3_rot_xyz(int(sc.angle), 0, 0, &want);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(object(1)->matrix.m[i], want.m[i], 1e-6f) << i;
  }
}

// Whatever the keys hold, a stored angle must end up between 0 and 16383, and a NaN must become 0.
TEST_F(PlayerTest, OversizedAnglesStayInTheTable) {
  write_mesh("objects/tri.v3o", single_triangle());
  load(std::string(CAMERA) + "object { type v3o file tri.v3o anim { infoch 6 key 0 0 0 0 1e20 -3e12 0 0 0 0 } }");
  // Put into the loaded key directly instead of through the scene text; playing then evaluates it
  // like any other key.
  object(1)->track->first->values[5] = std::nanf("");
  play();
  const KeyTrack* track = object(1)->track;
  for (int k = 3; k < 6; ++k) {
    EXPECT_GE(track->values[k], 0.0f) << k;
    EXPECT_LE(track->values[k], 16383.0f) << k;
  }
  EXPECT_EQ(track->values[5], 0.0f);
  // The remainder is exactly 0: floats of this size are 2^43 apart, which is itself a multiple of
  // 16384.
  EXPECT_EQ(track->values[3], std::fmod(1e20f, 16384.0f));
}

struct CameraCase {
  const char* name;
  const char* text;
  float rows[9];
};

// The rows are the camera's right, up and forward axes in world space. With the camera at (0, 0,
// -10) and the target at (10, 0, -10), forward is (1, 0, 0), which is the third row of the first
// case.
TEST_F(PlayerTest, CameraMatrixFromTargetLookAtOrAngles) {
  const CameraCase cases[] = {
      {"target to the right",
       "object { type null anim { infoch 3 key 0 10 0 -10 0 0 0 } } "
       "camera { target 1 anim { infoch 6 key 0 0 0 -10 0 0 0 0 0 0 } }",
       {0, 0, -1, 0, 1, 0, 1, 0, 0}},
      {"target ahead, rolled a quarter turn",
       "object { type null } camera { target 1 anim { infoch 6 key 0 0 0 -10 0 0 4096 0 0 0 } }",
       {0, 1, 0, -1, 0, 0, 0, 0, 1}},
      {"target number beyond the list: angles", "camera { target 5 anim { infoch 6 key 0 0 0 0 4096 0 0 0 0 0 } }",
       {1, 0, 0, 0, 0, 1, 0, -1, 0}},
      {"look-at point (set by the caller)", "camera { postarget anim { infoch 3 key 0 0 0 -10 0 0 0 } }",
       {-1, 0, 0, 0, 1, 0, 0, 0, -1}},
      {"no track at all", "camera { }", {1, 0, 0, 0, 1, 0, 0, 0, 1}},
  };
  for (const CameraCase& cc : cases) {
    SCOPED_TRACE(cc.name);
    load(cc.text);
    // Set for every case, but it must show only where the text says postarget; the others take the
    // target object or the angles.
    scene->camera->look_at = {0, 0, -20};  // behind the camera: it turns round
    play();
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(scene->camera->matrix.m[i], cc.rows[i], 1e-6f) << i;
  }
  // The target ends up straight ahead.
  load("object { type null anim { infoch 3 key 0 10 0 -10 0 0 0 } } "
       "camera { target 1 anim { infoch 6 key 0 0 0 -10 0 0 0 0 0 0 } }");
  play();
  expect_near(object(1)->position, {0, 0, 10});
}

// Without a track there is nowhere to accumulate angles, so angleadd has no effect even after two
// plays. The light still receives the depth offset of 400.
TEST_F(PlayerTest, ElementsWithoutTracksStayAtTheOrigin) {
  write_mesh("objects/tri.v3o", single_triangle());
  load("camera { } light { intensity 1 } object { type v3o file tri.v3o angleadd 100 0 0 }");
  play();
  play();
  expect_near(object(1)->position, {0, 0, 0});
  expect_near(scene->lights->position, {0, 0, 400});
  for (int i = 0; i < 9; ++i) EXPECT_EQ(object(1)->matrix.m[i], i % 4 == 0 ? 1.0f : 0.0f) << i;
}

// Clearing the flag stops the submission but not the transform, which children of the object could
// depend on.
TEST_F(PlayerTest, InvisibleObjectsAreTransformedButNotDrawn) {
  write_mesh("objects/tri.v3o", single_triangle());
  load(std::string(CAMERA) + "object { type v3o file tri.v3o }");
  object(1)->flags &= ~OBJECT_VISIBLE;
  play();
  EXPECT_TRUE(calls.empty());
  expect_near(object_mesh(object(1))->eye_vertices[1], {1, 0, 2});
}

struct LineCase {
  float far_z;  // the second end point's object z
  const char* zclip;
  bool drawn;
};

// The limits themselves are outside the range: an end at object z = -2 reaches 400 * 1 = 400,
// equal to the default near limit, and is refused, while -1.9 gives 440 and passes. The point face
// must never add a call.
TEST_F(PlayerTest, LinesNeedBothEndsInTheDepthRangeAndPointsAreNeverDrawn) {
  // Screen depth is 400 (z + 1); the range is near + 400 .. far + 400.
  const LineCase cases[] = {
      {0.0f, "", true},             // 1200
      {1.0f, "", false},            // 1600 > 1400
      {1.0f, "zclip 0 2000", true},
      {-2.0f, "", false},           // 400 is not inside
      {-1.9f, "", true},
  };
  for (const LineCase& lc : cases) {
    SCOPED_TRACE(testing::Message() << lc.far_z << " " << lc.zclip);
    V3oMesh m = single_triangle(0x02);
    m.vertices.insert(m.vertices.end(), {0, 0, lc.far_z});
    V3oFace line, point;
    line.flags = 2, line.a = 0, line.b = 3;
    point.flags = 1, point.a = 1;
    m.faces = {line, point};
    write_mesh("objects/m.v3o", m);
    load(std::string(CAMERA) + lc.zclip + " object { type v3o file m.v3o }");
    calls.clear();
    play();
    ASSERT_EQ(calls.size(), lc.drawn ? 1u : 0u);
    if (lc.drawn) {
      EXPECT_EQ(calls[0].slot, 17);
      EXPECT_EQ(calls[0].colour, pixel_rgb(10, 20, 30));
      EXPECT_EQ(calls[0].v[0].shade, 63.0f);
      EXPECT_FLOAT_EQ(calls[0].v[1].z, 400 * (lc.far_z + 3));
    }
  }
}

// Position and angles are taken as given, so the camera at (50, 50, 50) must not show in the
// result. The angles wrap as elsewhere: -1 becomes 16383, and 4096 + 16384 becomes 4096.
TEST_F(PlayerTest, DrawMeshBypassesCameraAndParent) {
  write_mesh("objects/tri.v3o", single_triangle());
  load("camera { anim { infoch 6 key 0 50 50 50 0 0 0 0 0 0 } } object { type v3o file tri.v3o }");
  play();  // sets the visible flag
  calls.clear();
  const Vec3 at{0, 0, 1};
  player_draw_mesh(object(1), &at, -1, 0, 4096 + 16384);
  Mat3 want;
  mat3_rot_xyz(16383, 0, 4096, &want);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(object(1)->matrix.m[i], want.m[i]) << i;
  Vec3 moved;
  const Mesh* mesh = object_mesh(object(1));
  mat3_apply(&want, &mesh->vertices[1], &moved);
  expect_near(mesh->eye_vertices[1], {moved.x, moved.y, moved.z + 1});
}

}  // namespace
