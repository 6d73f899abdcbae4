/*
 * Checks the RRM scene loader from text to scene records, from text to error message, and from
 * file to scene. Most tests hand a short scene to a helper that captures what the loader prints
 * and copies its error text, then compare the resulting records with hand-worked values. Loaded
 * scenes are given back with rrm_free, and several tests compare the count of live memory blocks
 * before and after to show that nothing stays behind. The file tests work in their own temporary
 * directory, where a heap limit can force an allocation to fail. The last test replaces the
 * process's fatal handler with one that throws, and puts the previous one back before its final
 * load.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "raytracer/rrm_scene.h"
#include "raytracer/rrm_trace.h"
#include "services/alloc.h"
#include "services/fatal.h"

namespace {

// Flattens a linked list into a vector in list order, so tests can index it; a null head gives an
// empty vector. The pointers still belong to the scene and are dead after rrm_free.
std::vector<const RrmObject*> items(const RrmNode* node) {
  std::vector<const RrmObject*> out;
  for (; node; node = node->next) out.push_back(node->item);
  return out;
}

void expect_vec(const Vec3& v, float x, float y, float z, const char* what) {
  EXPECT_FLOAT_EQ(v.x, x) << what;
  EXPECT_FLOAT_EQ(v.y, y) << what;
  EXPECT_FLOAT_EQ(v.z, z) << what;
}

// The caller has to pass scene to rrm_free; the two strings are copies and stay valid after that.
struct ParseResult {
  RrmScene* scene;
  std::string out;    // what the loader printed
  std::string error;  // rrm_error_text after a failure
};

// The braced initialiser runs left to right after the load has finished, so the error text belongs
// to this load. Copying it into a string keeps it from changing when a later case loads again.
ParseResult parse(const std::string& text) {
  testing::internal::CaptureStdout();
  RrmScene* scene = rrm_parse_text(text.c_str());
  fflush(stdout);
  ParseResult r{scene, testing::internal::GetCapturedStdout(), scene ? "" : rrm_error_text()};
  return r;
}

// Empty and blank text load just like a bare header: the result is a real scene with null lists,
// not a failure, so callers must tell "no camera" from "no scene".
TEST(RrmLoad, HeaderOnlyIsAnEmptyScene) {
  for (const char* text : {"__rrm__", "__rrm__\n", "", "   "}) {
    ParseResult r = parse(text);
    ASSERT_NE(r.scene, nullptr) << "'" << text << "'";
    EXPECT_EQ(r.scene->camera, nullptr);
    EXPECT_EQ(r.scene->lights, nullptr);
    EXPECT_EQ(r.scene->objects, nullptr);
    rrm_free(r.scene);
  }
}

TEST(RrmLoad, CameraDefaultsAndBasis) {
  ParseResult r = parse("__rrm__ camera { width 40 height 40 }");
  ASSERT_NE(r.scene, nullptr) << r.error;
  const RrmCamera* c = r.scene->camera;
  ASSERT_NE(c, nullptr);
  expect_vec(c->position, 0, 0, 0, "position");
  expect_vec(c->target, 0, 0, 1, "target");
  expect_vec(c->up, 0, 1, 0, "up");
  EXPECT_EQ(c->zoom, 200.0f);
  EXPECT_EQ(c->width, 40.0f);
  EXPECT_EQ(c->height, 40.0f);
  EXPECT_EQ(c->plane_scale, 2.0f);
  EXPECT_EQ(c->track, nullptr);
  // Right is +x, down is -y: the corner is the top-left of the view plane.
  expect_vec(c->right_span, 20, 0, 0, "right_span");
  expect_vec(c->down_span, 0, -20, 0, "down_span");
  // The numbers fit together: 40 / plane_scale 2 gives spans of 20, and the point 200 ahead less
  // both spans is (0,0,200) - (20,0,0) - (0,-20,0) = (-20,20,200).
  expect_vec(c->corner, -20, 20, 200, "corner");
  rrm_free(r.scene);
}

TEST(RrmLoad, SecondCameraReplacesFirst) {
  // Taken before the load, so the comparison at the end covers the replaced camera and its track
  // as well as the scene itself.
  const int32_t blocks = mem_live_blocks();
  ParseResult r = parse("__rrm__ camera { width 10 anim { infoch 6 key 0 1 2 3 4 5 6 0 0 0 } } camera { zoom 5 }");
  ASSERT_NE(r.scene, nullptr) << r.error;
  EXPECT_EQ(r.scene->camera->zoom, 5.0f);
  // The second block starts from the defaults again: width is 60, not the 10 given in the first
  // block, and the track is gone too.
  EXPECT_EQ(r.scene->camera->width, 60.0f);
  EXPECT_EQ(r.scene->camera->track, nullptr);
  rrm_free(r.scene);
  EXPECT_EQ(mem_live_blocks(), blocks);  // the first camera and its track were released
}

// One scene holds both decimal forms, a point (0.5) and a comma (0,75), to show that they read
// alike. Its third object and second light have hardly any entries.
TEST(RrmLoad, ObjectsAndLights) {
  ParseResult r = parse(
      "__rrm__\n"
      "ambient 0,25\n"
      "bgcolor 1 2 3\n"
      "object { type sphere position 1 2 3 color 10 20 30 diffuse 0.5 specular 0,75 reflection 0.25\n"
      "         n_value 8 radius 2 id 7 }\n"
      "object { type plane position 0 -1 0 normal 0 2 0 color 5 6 7 }\n"
      "object { type cylinder radius 3 }\n"
      "light { type spot type omni position 4 5 6 color 100 200 300 intensity 2 falloff 3 }\n"
      "light { type area }\n");
  ASSERT_NE(r.scene, nullptr) << r.error;
  EXPECT_EQ(r.scene->ambient, 0.25f);
  EXPECT_EQ(r.scene->bgcolor[0], 1);
  EXPECT_EQ(r.scene->bgcolor[2], 3);

  // Lists run in reverse file order.
  std::vector<const RrmObject*> objects = items(r.scene->objects);
  ASSERT_EQ(objects.size(), 3u);
  const RrmObject* cylinder = objects[0];
  const RrmObject* plane = objects[1];
  const RrmObject* sphere = objects[2];

  EXPECT_EQ(sphere->kind, RRM_SPHERE);
  EXPECT_EQ(sphere->intersect, sphere_intersect);
  EXPECT_EQ(sphere->record_hit, sphere_record_hit);
  expect_vec(sphere->position, 1, 2, 3, "sphere position");
  EXPECT_EQ(sphere->color[0], 10);
  EXPECT_EQ(sphere->color[1], 20);
  EXPECT_EQ(sphere->color[2], 30);
  EXPECT_EQ(sphere->diffuse, 0.5f);
  EXPECT_EQ(sphere->specular, 0.75f);
  EXPECT_EQ(sphere->reflection, 0.25f);
  EXPECT_EQ(sphere->n_value, 8);
  EXPECT_EQ(sphere->radius, 2.0f);
  // The loader stores the square beside the radius (2 * 2 = 4), so code that changes radius later
  // must change radius_sq as well.
  EXPECT_EQ(sphere->radius_sq, 4.0f);
  EXPECT_EQ(sphere->id, 7);

  EXPECT_EQ(plane->kind, RRM_PLANE);
  EXPECT_EQ(plane->intersect, plane_intersect);
  EXPECT_EQ(plane->record_hit, plane_record_hit);
  // The file gives a normal of length 2; it is stored at unit length, with its opposite kept ready
  // in neg_normal.
  expect_vec(plane->normal, 0, 1, 0, "normal");
  expect_vec(plane->neg_normal, 0, -1, 0, "neg_normal");

  EXPECT_EQ(cylinder->kind, RRM_CYLINDER);
  // A cylinder loads without error but has no functions, so whoever walks the object list must
  // test intersect for null before calling it.
  EXPECT_EQ(cylinder->intersect, nullptr);
  EXPECT_EQ(cylinder->record_hit, nullptr);

  std::vector<const RrmObject*> lights = items(r.scene->lights);
  ASSERT_EQ(lights.size(), 2u);
  EXPECT_EQ(lights[0]->light_flags, 0);  // "area" is ignored
  const RrmObject* spot = lights[1];
  EXPECT_EQ(spot->kind, RRM_LIGHT);
  // Type entries of a light add up as flags, whereas a second type in an object replaces the
  // first.
  EXPECT_EQ(spot->light_flags, RRM_LIGHT_SPOT | RRM_LIGHT_OMNI);
  expect_vec(spot->position, 4, 5, 6, "light position");
  // Colours are kept as given, even above 255; clipping to a byte happens when a pixel is packed.
  EXPECT_EQ(spot->color[2], 300);
  EXPECT_EQ(spot->intensity, 2.0f);
  EXPECT_EQ(spot->falloff, 3.0f);
  rrm_free(r.scene);
}

TEST(RrmLoad, KeywordsInAnyCaseAndBracesAgainstWords) {
  ParseResult r = parse("__RRM__ OBJECT{ Type SPHERE RADIUS 1 }Light{TYPE Omni} CaMeRa{WIDTH 8}");
  ASSERT_NE(r.scene, nullptr) << r.error;
  ASSERT_NE(r.scene->objects, nullptr);
  EXPECT_EQ(r.scene->objects->item->kind, RRM_SPHERE);
  EXPECT_EQ(r.scene->lights->item->light_flags, RRM_LIGHT_OMNI);
  EXPECT_EQ(r.scene->camera->width, 8.0f);
  rrm_free(r.scene);
}

// The last entry wins and derived values follow it: radius 1 and then 3 leaves radius_sq at 9, and
// the kind changes from plane to sphere.
TEST(RrmLoad, EntryGivenTwiceOverwrites) {
  ParseResult r = parse("__rrm__ object { type plane radius 1 type sphere radius 3 }");
  ASSERT_NE(r.scene, nullptr) << r.error;
  EXPECT_EQ(r.scene->objects->item->kind, RRM_SPHERE);
  EXPECT_EQ(r.scene->objects->item->radius_sq, 9.0f);
  rrm_free(r.scene);
}

// A key entry is its time, then as many values as infoch says, then tension, continuity and bias.
// The keys come in the order 10, 5, 10 to show that the track sorts by time and that a repeated
// time overwrites the older key. The keynum of 99 has no effect on key_count.
TEST(RrmLoad, AnimTracks) {
  ParseResult r = parse(
      "__rrm__ light { anim { infoch 6 keynum 99 scale 1 1 1\n"
      "  key 10 1 2 3 4 5 6 0.5 0 0\n"
      "  key 5 7 8 9 10 11 12 0 0,25 -1\n"
      "  key 10 -1 -2 -3 -4 -5 -6 0 0 0 } }");
  ASSERT_NE(r.scene, nullptr) << r.error;
  const KeyTrack* t = r.scene->lights->item->track;
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->channels, 6);
  EXPECT_EQ(t->key_count, 3);  // the initial key, 5 and 10 (given twice)
  // The first key is the one the track starts with, so the keys from the text begin at its next.
  const TrackKey* k5 = t->first->next;
  const TrackKey* k10 = k5->next;
  EXPECT_EQ(k5->time, 5.0f);
  EXPECT_EQ(k5->values[5], 12.0f);
  EXPECT_EQ(k5->continuity, 0.25f);
  EXPECT_EQ(k5->bias, -1.0f);
  EXPECT_EQ(k10->time, 10.0f);
  EXPECT_EQ(k10->values[0], -1.0f);
  EXPECT_EQ(k10->tension, 0.0f);  // the later key entry overwrote 0.5
  rrm_free(r.scene);
}

// One stray word after the last block is tolerated. A second token fails the load and is the one
// printed: "junk more" prints "more", and "junk { }" prints the brace.
TEST(RrmLoad, StrayTokensAtTheEnd) {
  struct Case {
    const char* text;
    bool loads;
    const char* out;
  } cases[] = {
      {"__rrm__ camera { } junk", true, ""},
      {"__rrm__ junk", true, ""},
      {"__rrm__ camera { } junk more", false, "tok: more\n"},
      {"__rrm__ junk more", false, "tok: more\n"},
      {"__rrm__ junk { }", false, "tok: {\n"},
  };
  for (const Case& c : cases) {
    ParseResult r = parse(c.text);
    EXPECT_EQ(r.scene != nullptr, c.loads) << c.text;
    EXPECT_EQ(r.out, c.out) << c.text;
    if (!c.loads) {
      EXPECT_EQ(r.error, "[RRM] [PARSE] Expecting end of file.") << c.text;
    }
    // Runs for the failed cases too, where scene is null, so rrm_free has to accept null.
    rrm_free(r.scene);
  }
}

// Running out of text reads as an empty token, hence "found ''". A key needs infoch first because
// the channel count tells how many numbers to read: 7 for three channels (time, 3 values, 3 shape
// numbers), 10 for six.
TEST(RrmLoad, ParseErrors) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"__rrm__ object { type cone }", "[RRM] [PARSE] Bad or no objecttype"},
      {"__rrm__ object { radius 2 }", "[RRM] [PARSE] Bad or no objecttype"},
      {"__rrm__ object { type sphere ]", "[RRM] [PARSE] Expected '}' but found ']'."},
      {"__rrm__ object { type sphere", "[RRM] [PARSE] Expected '}' but found ''."},
      {"__rrm__ light { type omni color 1 2 3 )", "[RRM] [PARSE] Expected '}' but found ')'."},
      {"__rrm__ camera { width 40 lens 3 }", "[RRM] [PARSE] Expected '}' but found 'lens'."},
      {"__rrm__ camera { anim { infoch 3 key 0 1 2 3 0 0 0 ] }", "[RRM] [PARSE] Expected '}' but found ']'."},
      {"__rrm__ camera { anim { key 0 1 2 3 0 0 0 } }", "[RRM] [PARSE] Key before infoch."},
      {"__rrm__ light { anim { infoch 0 } }", "[RRM] [PARSE] Bad channel count 0 for infoch (1 to 32)."},
      {"__rrm__ light { anim { infoch 33 } }", "[RRM] [PARSE] Bad channel count 33 for infoch (1 to 32)."},
      {"__rrm__ object { type sphere anim { infoch -1 } }",
       "[RRM] [PARSE] Bad channel count -1 for infoch (1 to 32)."},
  };
  for (const Case& c : cases) {
    // Counted afresh for each case, so a block left behind is blamed on the text that caused it.
    const int32_t blocks = mem_live_blocks();
    ParseResult r = parse(c.text);
    EXPECT_EQ(r.scene, nullptr) << c.text;
    EXPECT_EQ(r.error, c.error) << c.text;
    EXPECT_EQ(mem_live_blocks(), blocks) << "a failed load releases what it built: " << c.text;
  }
}

TEST(RrmLoad, LongTokenInMessageIsCut) {
  // The words before the x's take 32 of the 255 characters, so only 223 of the 300 fit and the
  // closing quote is cut off as well.
  const std::string word(300, 'x');
  ParseResult r = parse("__rrm__ camera { " + word + " }");
  ASSERT_EQ(r.scene, nullptr);
  // "[RRM] " and a parse message of at most 255 characters.
  EXPECT_EQ(r.error.size(), 6u + 255u);
  // A find from position 0 that returns 0 means "starts with".
  EXPECT_EQ(r.error.rfind("[RRM] [PARSE] Expected '}' but found 'xxx", 0), 0u);
}

// Codes 4 and -1 lie beyond either end of the known ones and must give the fallback text rather
// than read outside a table.
TEST(RrmLoad, ErrorTexts) {
  struct Case {
    int32_t code;
    const char* text;
  } cases[] = {
      {0, "[RRM] No error"},
      {1, "[RRM] Unable to open file"},
      {2, "[RRM] Unable to allocate memory"},
      {4, "[RRM] Unknown error!"},
      {-1, "[RRM] Unknown error!"},
  };
  for (const Case& c : cases) EXPECT_STREQ(rrm_code_text(c.code), c.text) << c.code;
}

// Loads through the data layer from a file in a fresh directory.
class RrmFileLoad : public testing::Test {
 protected:
  // Process id and test name together keep tests that run at the same time out of each other's
  // files.
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("rrm_load_" + std::to_string(getpid()) + "_" + testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  // Lifts the heap limit here too, so a test that leaves its body early cannot hand a small heap
  // to the next one.
  void TearDown() override {
    heap_set_limit(SIZE_MAX);
    std::filesystem::remove_all(dir_);
  }
  // The stream is a temporary and closes at the end of its statement, so the bytes are on disk
  // before the path is returned. Binary mode keeps CR LF exactly as written.
  std::string write(const std::string& name, const std::string& bytes) {
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  std::filesystem::path dir_;
};

TEST_F(RrmFileLoad, LiteralFile) {
  // A literal fixture with CR LF line ends and tabs, as an editor may save it.
  const std::string path = write("scene.rrm",
                                 "__rrm__\r\n"
                                 "camera {\r\n\twidth 40\r\n\theight 40\r\n\tzoom 50\r\n"
                                 "\tanim { infoch 6 keynum 1 key 0 0 1 -30 0 0 0 0 0 0 }\r\n}\r\n"
                                 "object {\r\n\ttype sphere\r\n\tposition 0 0 0\r\n\tradius 5\r\n}\r\n");
  RrmScene* scene = rrm_load(path.c_str());
  ASSERT_NE(scene, nullptr) << rrm_error_text();
  EXPECT_EQ(scene->camera->zoom, 50.0f);
  ASSERT_NE(scene->camera->track, nullptr);
  // A key at time 0 takes the place of the track's starting key, so its third value, -30, is found
  // in first and not in first->next.
  EXPECT_EQ(scene->camera->track->first->values[2], -30.0f);
  EXPECT_EQ(scene->objects->item->radius_sq, 25.0f);
  rrm_free(scene);
}

TEST_F(RrmFileLoad, MissingFile) {
  EXPECT_EQ(rrm_load((dir_ / "absent.rrm").c_str()), nullptr);
  EXPECT_STREQ(rrm_error_text(), "[RRM] Unable to open file");
}

TEST_F(RrmFileLoad, ParseErrorFromFile) {
  const std::string path = write("bad.rrm", "__rrm__ object { type torus }");
  EXPECT_EQ(rrm_load(path.c_str()), nullptr);
  EXPECT_STREQ(rrm_error_text(), "[RRM] [PARSE] Bad or no objecttype");
}

// Each limit is one byte short of the record named, so the request for that record cannot be met.
// The second case also covers a failure after loading has begun, when earlier blocks have to be
// released.
TEST_F(RrmFileLoad, OutOfMemory) {
  const std::string path = write("scene.rrm", "__rrm__ object { type sphere } light { } camera { }");
  struct Case {
    size_t limit;
    const char* what;
  } cases[] = {
      {sizeof(RrmScene) - 1, "the scene record"},
      {sizeof(RrmObject) - 1, "an object record"},
  };
  for (const Case& c : cases) {
    const int32_t blocks = mem_live_blocks();
    heap_set_limit(c.limit);
    RrmScene* scene = rrm_load(path.c_str());
    // Lifted before the checks, so a failing one cannot carry the limit into the next case.
    heap_set_limit(SIZE_MAX);
    EXPECT_EQ(scene, nullptr) << c.what;
    EXPECT_STREQ(rrm_error_text(), "[RRM] Unable to allocate memory") << c.what;
    EXPECT_EQ(mem_live_blocks(), blocks) << c.what;
  }
}

struct FatalExit {
  int code;
};
// A fatal handler may not return to the loader, so the exception is what brings control, and the
// exit code, back to the test.
[[noreturn]] void throw_fatal(int code) { throw FatalExit{code}; }

TEST(RrmLoadFatal, MalformedNumberEndsThroughTheHandlerAndNextLoadCleansUp) {
  const int32_t blocks = mem_live_blocks();
  FatalHandler previous = set_fatal_handler(throw_fatal);
  // The texts fail in different places: a word where a number belongs, a fraction where a whole
  // number belongs, and text that ends inside a key or right after "type".
  for (const char* text : {"__rrm__ object { type sphere radius abc }", "__rrm__ bgcolor 1 2.5 3",
                           "__rrm__ light { anim { infoch 3 key 0 1 2", "__rrm__ object { type"}) {
    testing::internal::CaptureStderr();
    // Starts at 0, so a load that returns normally fails the check for -1.
    int code = 0;
    try {
      rrm_parse_text(text);
    } catch (const FatalExit& e) {
      code = e.code;
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, -1) << text;
    EXPECT_EQ(err.rfind("Parse error: ", 0), 0u) << text << ": " << err;
  }
  set_fatal_handler(previous);
  // The interrupted load's records are released by the next load.
  RrmScene* scene = rrm_parse_text("__rrm__");
  ASSERT_NE(scene, nullptr);
  rrm_free(scene);
  EXPECT_EQ(mem_live_blocks(), blocks);
}

}  // namespace
