/*
 * Loads scene texts and checks the lists, flags, tracks and messages that the loader produces.
 * Texts are written to a file and read back through scene_load; the test then walks the result,
 * frees it and compares the number of live memory blocks with the count taken in SetUp. That
 * comparison also covers loads that fail or are abandoned by a fatal error. The error code and
 * text are global and stay behind after a failed load.
 */
#include "engine/scene.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/key_track.h"
#include "services/alloc.h"
#include "tests/engine/geometry/geometry_fixtures.h"

namespace {

// Has to run before any load fails in the same process, since a failure replaces this text.
TEST(SceneErrors, StartWithNoError) { EXPECT_STREQ(scene_error_text(), "[V3D] No error"); }

class SceneTest : public testing::Test {
 protected:
  // The count is taken after the mesh is written and before any load, so it is the level that
  // freeing a scene must return to.
  void SetUp() override {
    write_mesh("objects/tri.v3o", single_triangle());
    blocks_ = mem_live_blocks();
  }
  // Loads a scene text with objects under "objects".
  Scene* load(const std::string& text) {
    // The text is used as it stands, so a test supplies the __v3d__ header itself or leaves it out
    // on purpose. The caller owns the returned scene.
    write_text("scene.v3d", text);
    return scene_load("scene.v3d", "objects", "");
  }
  // Everything a scene took is released with it.
  void expect_no_leak() { EXPECT_EQ(mem_live_blocks(), blocks_); }

  ScratchDir dir;
  int32_t blocks_ = 0;
};

// Keeps list order, which is file order for objects but the reverse for lights.
std::vector<SceneObject*> list_of(SceneObject* first) {
  std::vector<SceneObject*> out;
  for (SceneObject* o = first; o; o = o->next) out.push_back(o);
  return out;
}

// One scene that uses most keywords, including a decimal comma in zclip, where 0,5 must be read as
// 0.5.
TEST_F(SceneTest, ReadsAWholeScene) {
  Scene* scene = load(R"(__v3d__
fps 25
ambient 1 2 3
maxlight 200 100 50
zclip 0,5 900
object {
  type v3o
  file tri.v3o
  angleadd 10 -20 30
  vector_rotation
  anim {
    infoch 6
    keynum 2
    scale 2 3 4
    key 0 1 1 1 100 200 300 0.5 -0.5 0.25
    key 10 2 2 2 0 0 0 0 0 0
  }
}
object { type null position 1 2 3 angles material }
object { type v3o file tri.v3o parent 2 }
light { type omni color 255 128 0 intensity 0.5 falloff 0.01 }
light { type spot exact intensity 1 }
camera { upv 0 0 1 angleadd 1 2 3 target 1 anim { infoch 6 key 0 0 0 -10 0 0 0 0 0 0 } }
)");
  ASSERT_NE(scene, nullptr) << scene_error_text();
  EXPECT_EQ(scene->fps, 25.0f);
  EXPECT_EQ(scene->ambient[2], 3);
  EXPECT_EQ(scene->maxlight[0], 200);
  EXPECT_EQ(scene->near_clip, 0.5f);
  EXPECT_EQ(scene->far_clip, 900.0f);
  EXPECT_EQ(scene->time, 0.0f);

  const std::vector<SceneObject*> objects = list_of(scene->objects);
  ASSERT_EQ(objects.size(), 3u);
  EXPECT_EQ(objects[0]->kind, OBJECT_MESH);
  EXPECT_EQ(objects[1]->kind, OBJECT_EMPTY);
  EXPECT_EQ(objects[1]->prev, objects[0]);
  EXPECT_EQ(objects[0]->flags, OBJECT_VISIBLE | OBJECT_VECTOR_ROTATION);
  EXPECT_EQ(objects[0]->angle_add[1], -20);
  EXPECT_EQ(objects[2]->parent, objects[1]);
  EXPECT_EQ(objects[2]->parent_number, 2);
  EXPECT_EQ(objects[0]->parent, nullptr);
  EXPECT_FLOAT_EQ(objects[0]->radius, std::sqrt(1.0f));

  const KeyTrack* track = objects[0]->track;
  ASSERT_NE(track, nullptr);
  EXPECT_EQ(track->channels, 6);
  // A new track already has a key at time 0. The text's key at 0 fills that one and the key at 10
  // adds the second.
  EXPECT_EQ(track->key_count, 2);  // the first key reuses the track's key at 0
  const TrackKey* key = track->first;
  // The scale 2 3 4 applies to the three position channels: 1 1 1 becomes 2 3 4, and the key's 100
  // 200 300 stay as written.
  EXPECT_EQ(key->values[0], 2.0f);  // scaled
  EXPECT_EQ(key->values[1], 3.0f);
  EXPECT_EQ(key->values[2], 4.0f);
  EXPECT_EQ(key->values[3], 100.0f);  // angles are not
  EXPECT_EQ(key->values[5], 300.0f);
  EXPECT_EQ(key->tension, 0.5f);
  EXPECT_EQ(key->continuity, -0.5f);
  EXPECT_EQ(key->bias, 0.25f);
  EXPECT_EQ(key->next->values[0], 4.0f);  // the scale holds for later keys

  const std::vector<SceneObject*> lights = list_of(scene->lights);
  ASSERT_EQ(lights.size(), 2u);
  const SceneLight* spot = object_light(lights[0]);  // the last in the file comes first
  const SceneLight* omni = object_light(lights[1]);
  EXPECT_EQ(spot->flags, LIGHT_SPOT | LIGHT_EXACT);
  // Intensities are stored multiplied by 63, the brightest shade, so 0.5 becomes 31.5.
  EXPECT_EQ(spot->intensity, 63.0f);
  EXPECT_EQ(omni->flags, LIGHT_OMNI | LIGHT_FALLOFF);
  EXPECT_EQ(omni->intensity, 0.5f * 63);
  EXPECT_EQ(omni->falloff, 0.01f);
  EXPECT_EQ(omni->r, 255);
  EXPECT_EQ(omni->g, 128);
  EXPECT_EQ(lights[1]->prev, lights[0]);

  const SceneCamera* camera = scene->camera;
  ASSERT_NE(camera, nullptr);
  // A target that was found removes the CAMERA_FREE flag.
  EXPECT_EQ(camera->flags, CAMERA_DEFAULT | CAMERA_TARGET);
  EXPECT_EQ(camera->target, objects[0]);
  EXPECT_EQ(camera->target_number, 1);
  EXPECT_EQ(camera->up.z, 1.0f);
  EXPECT_EQ(camera->angle_add[2], 3);
  EXPECT_EQ(camera->depth_offset, 400.0f);
  ASSERT_NE(camera->track, nullptr);
  EXPECT_EQ(camera->track->first->values[2], -10.0f);
  scene_free(scene);
  expect_no_leak();
}

TEST_F(SceneTest, DefaultsOfAnEmptyScene) {
  for (const char* text : {"", "__v3d__", "__v3d__\n\n"}) {
    Scene* scene = load(text);
    ASSERT_NE(scene, nullptr) << '"' << text << "\" " << scene_error_text();
    EXPECT_EQ(scene->camera, nullptr);
    EXPECT_EQ(scene->objects, nullptr);
    EXPECT_EQ(scene->fps, 40.0f);
    EXPECT_EQ(scene->far_clip, 1000.0f);
    EXPECT_EQ(scene->near_clip, 0.0f);
    EXPECT_EQ(scene->maxlight[1], 128);
    EXPECT_EQ(scene->ambient[1], 0);
    scene_free(scene);
  }
  expect_no_leak();
}

struct GrammarCase {
  const char* text;
  const char* error;  // null: the scene loads
};

// A single leftover token after the last block is accepted, but a second one is an error. Words
// that are known but out of place, such as anim at the top level, are reported as unknown, and
// keywords match in any letter case.
TEST_F(SceneTest, GrammarAndParseMessages) {
  const GrammarCase cases[] = {
      {"__v3d__ fps 30 stray", nullptr},
      {"__v3d__ fps 30 stray words", "[V3D] [PARSE] Expecting end of file."},
      {"__v3d__ stray", nullptr},
      {"__v3d__ } }", "[V3D] [PARSE] Expecting end of file."},
      {"__v3d__ scene", "[V3D] [PARSE] Unknown token."},
      {"__v3d__ anim { }", "[V3D] [PARSE] Unknown token."},
      {"__v3d__ MORPH", "[V3D] [PARSE] Unknown token."},
      {"__v3d__ object { angles }", nullptr},
      {"__v3d__ object { angles 1 2 3 }", "[V3D] [PARSE] Expected '}' but found '1'."},
      {"__v3d__ object { type null } }", nullptr},
      {"__v3d__ object { type null", "[V3D] [PARSE] Expected '}' but found ''."},
      {"__v3d__ object { type null ]", "[V3D] [PARSE] Expected '}' but found ']'."},
      {"__v3d__ object { type cube }", "[V3D] [PARSE] Bad or no objecttype"},
      {"__v3d__ OBJECT { TYPE Null ANGLES } Camera { PosTarget }", nullptr},
      {"__v3d__ light { type spot type omni exact } junk", nullptr},
      {"__v3d__ light { lens }", "[V3D] [PARSE] Expected '}' but found 'lens'."},
      {"__v3d__ camera { target 1 postarget", "[V3D] [PARSE] Expected '}' but found ''."},
      {"__v3d__ object { type null anim { key 0 1 0 0 0 } }", "[V3D] [PARSE] Key before infoch."},
      {"__v3d__ object { type null anim { infoch 0 } }", "[V3D] [PARSE] Infoch out of range."},
      {"__v3d__ light { anim { infoch 33 } }", "[V3D] [PARSE] Infoch out of range."},
      {"__v3d__ camera { anim { infoch 1 key 0 1 0 0 0 zoom } }", "[V3D] [PARSE] Expected '}' but found 'zoom'."},
      {"__v3d__ object { type v3o file missing.v3o }", "[V3D] - [OBJECT] - [V3O] Unable to open file.."},
      {"__v3d__ object { type v3o scale 2 2 2 origo 1 1 1 }", nullptr},
      {"__v3d__ object { type vio scale 2 2 2 origo 1 1 1 }", nullptr},
  };
  for (const GrammarCase& c : cases) {
    SCOPED_TRACE(c.text);
    // Loading can print progress lines; they are captured and dropped to keep the test output
    // readable.
    testing::internal::CaptureStdout();
    Scene* scene = load(c.text);
    testing::internal::GetCapturedStdout();
    if (c.error) {
      EXPECT_EQ(scene, nullptr);
      // Messages from the mesh loader contain " - " and carry code 4; parse errors carry 3.
      EXPECT_EQ(scene_error_code(), std::string(c.error).find(" - ") != std::string::npos ? 4 : 3);
      EXPECT_STREQ(scene_error_text(), c.error);
    } else {
      EXPECT_NE(scene, nullptr) << scene_error_text();
    }
    // After a failed load the pointer is null and this does nothing, so the check below shows that
    // the loader released its half-built scene.
    scene_free(scene);
    expect_no_leak();
  }
}

TEST_F(SceneTest, MissingFile) {
  EXPECT_EQ(scene_load("nowhere.v3d", "", ""), nullptr);
  EXPECT_STREQ(scene_error_text(), "[V3D] Unable to open file");
}

// A later type adds to an earlier one: spot and omni give 1 + 2 = 3. The light with flood, written
// last, heads the list and is checked first; its four settings leave three bits, 1 + 4 + 8.
TEST_F(SceneTest, LightFlagsAddUp) {
  Scene* scene = load("__v3d__ light { type spot type omni } light { type omni type flood exact falloff 2 }");
  ASSERT_NE(scene, nullptr) << scene_error_text();
  EXPECT_EQ(object_light(scene->lights)->flags, 1u + 4 + 8);
  EXPECT_EQ(object_light(scene->lights->next)->flags, 3u);
  EXPECT_EQ(scene->lights->kind, OBJECT_LIGHT);
  scene_free(scene);
  expect_no_leak();
}

// Numbers count from 1 over the objects already in the list, so a parent has to stand earlier in
// the file. Anything below 1 selects the first object, if there is one, and a number past the end
// gives no parent.
TEST_F(SceneTest, ParentAndTargetNumbering) {
  Scene* scene = load(R"(__v3d__
object { type null parent 1 }
object { type null parent 0 }
object { type null parent 2 }
object { type null parent 9 }
object { type null parent -4 }
camera { target 3 }
)");
  ASSERT_NE(scene, nullptr) << scene_error_text();
  const std::vector<SceneObject*> o = list_of(scene->objects);
  ASSERT_EQ(o.size(), 5u);
  EXPECT_EQ(o[0]->parent, nullptr);  // the list was still empty
  EXPECT_EQ(o[1]->parent, o[0]);     // below 1: the first
  EXPECT_EQ(o[2]->parent, o[1]);
  EXPECT_EQ(o[3]->parent, nullptr);  // beyond the list
  EXPECT_EQ(o[4]->parent, o[0]);
  EXPECT_EQ(scene->camera->target, o[2]);
  scene_free(scene);

  struct CameraCase {
    const char* text;
    uint32_t flags;
  };
  // CAMERA_FREE stays set unless a target object is actually found, and postarget alone does not
  // clear it.
  const CameraCase cameras[] = {
      {"__v3d__ camera { }", CAMERA_DEFAULT | CAMERA_FREE},
      {"__v3d__ object { type null } camera { target 1 }", CAMERA_DEFAULT | CAMERA_TARGET},
      {"__v3d__ camera { target 1 }", CAMERA_DEFAULT | CAMERA_TARGET | CAMERA_FREE},  // no such object
      {"__v3d__ camera { postarget }", CAMERA_DEFAULT | CAMERA_POSTARGET | CAMERA_FREE},
  };
  for (const CameraCase& c : cameras) {
    SCOPED_TRACE(c.text);
    scene = load(c.text);
    ASSERT_NE(scene, nullptr) << scene_error_text();
    EXPECT_EQ(scene->camera->flags, c.flags);
    scene_free(scene);
  }
  expect_no_leak();
}

// Pictures, sounds, cameras and untyped blocks do not join the object list, so the empty object is
// its only member. The sound and the untyped block each name a file and cause one of the two
// mismatch lines.
TEST_F(SceneTest, ObjectsOutsideTheListsAreReleased) {
  testing::internal::CaptureStdout();
  Scene* scene = load(R"(__v3d__
object { type vio file pic.vio }
object { type vsnd file tune.wav }
object { file tri.v3o }
object { type vcam }
object { type null }
)");
  const std::string printed = testing::internal::GetCapturedStdout();
  ASSERT_NE(scene, nullptr) << scene_error_text();
  EXPECT_EQ(printed,
            "  \xFE Loading vio:objects/pic.vio.. =)\n"
            "[!] Error: Type missmath!\n"
            "[!] Error: Type missmath!\n");
  ASSERT_EQ(list_of(scene->objects).size(), 1u);
  EXPECT_EQ(scene->objects->kind, OBJECT_EMPTY);
  scene_free(scene);
  expect_no_leak();
}

// A scale acts on the mesh present at that moment, so those before the file have no effect. The
// rest run in order: vertex 1 goes from x = 1 to 2, then to 3. Vertex 2 ends at (1, 3, 0), the
// farthest from the origin, and sets the radius.
TEST_F(SceneTest, ScaleAndOrigoActOnTheMeshInOrder) {
  Scene* scene = load("__v3d__ object { scale 5 5 5 type v3o scale 9 9 9 file tri.v3o scale 2 3 4 origo 1 0 0 }");
  ASSERT_NE(scene, nullptr) << scene_error_text();
  const Mesh* mesh = object_mesh(scene->objects);
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(mesh->vertices[1].x, 3.0f);  // 1 * 2 + 1
  EXPECT_EQ(mesh->vertices[2].y, 3.0f);
  EXPECT_EQ(mesh->vertices[0].x, 1.0f);
  EXPECT_FLOAT_EQ(scene->objects->radius, std::sqrt(1.0f + 9.0f));  // updated at the block's end
  scene_free(scene);
  expect_no_leak();
}

// The key at 5 disappears with the first track, leaving the built-in key at 0 and the one at 7.
// Inside a block the last infoch wins, hence two channels. The leak check shows that replaced
// tracks and cameras are freed.
TEST_F(SceneTest, LaterAnimBlocksAndCamerasReplaceEarlierOnes) {
  Scene* scene = load(R"(__v3d__
object { type null anim { infoch 3 key 5 1 1 1 0 0 0 } anim { infoch 6 infoch 2 key 7 9 9 0 0 0 } }
camera { anim { infoch 3 } }
camera { upv 1 2 3 anim { infoch 4 } anim { infoch 5 } }
)");
  ASSERT_NE(scene, nullptr) << scene_error_text();
  const KeyTrack* track = scene->objects->track;
  ASSERT_NE(track, nullptr);
  EXPECT_EQ(track->channels, 2);
  EXPECT_EQ(track->key_count, 2);
  EXPECT_EQ(track->last_time, 7.0f);
  EXPECT_EQ(scene->camera->up.x, 1.0f);
  EXPECT_EQ(scene->camera->track->channels, 5);
  scene_free(scene);
  expect_no_leak();
}

// A missing or malformed number, or the end of the text where a word is required, ends in a fatal
// exit instead of an error return. A closing brace missing at the end is still an ordinary parse
// error, as the grammar cases show.
TEST_F(SceneTest, MalformedNumbersAreFatalAndTheNextLoadCleansUp) {
  const char* fatal_texts[] = {
      "__v3d__ fps abc",
      "__v3d__ object { type v3o file tri.v3o anim { infoch 3 key 0 1 2 x",
      "__v3d__ light { intensity",
      "__v3d__ camera { target 1.5 }",
      "__v3d__ object { type",
      "__v3d__ object",
  };
  for (const char* text : fatal_texts) {
    SCOPED_TRACE(text);
    {
      // Turns the fatal exit into an exception for this scope, so the test can go on.
      FatalThrows throws;
      bool fatal = false;
      try {
        load(text);
      } catch (const FatalExit& e) {
        fatal = true;
        EXPECT_EQ(e.code, -1);
      }
      EXPECT_TRUE(fatal);
    }
    // The abandoned load leaves its blocks behind, so the count is checked after this second load
    // has released them and its own scene has been freed.
    Scene* scene = load("__v3d__ object { type null }");
    ASSERT_NE(scene, nullptr);
    scene_free(scene);
    expect_no_leak();
  }
}

TEST_F(SceneTest, AllocationFailureFailsTheLoad) {
  write_text("scene.v3d", "__v3d__ object { type null } camera { }");
  // One byte less than the scene structure needs, so the very first allocation for it fails. The
  // file is written beforehand, outside the limit.
  heap_set_limit(sizeof(Scene) - 1);
  Scene* scene = scene_load("scene.v3d", "", "");
  // Lifted before the checks so that later allocations, here and in other tests, are not limited.
  heap_set_limit(SIZE_MAX);
  EXPECT_EQ(scene, nullptr);
  EXPECT_STREQ(scene_error_text(), "[V3D] Unable to allocate memory");
  expect_no_leak();
}

}  // namespace
