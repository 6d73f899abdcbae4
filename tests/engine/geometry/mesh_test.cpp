/*
 * Exercises the V3O mesh loader, the geometry operations on a loaded mesh, the texture cache
 * behind it and the scene objects that own a mesh. Input is either hand-assembled bytes or a mesh
 * description run through the writer; it goes to a file in the scratch directory, is loaded by
 * relative path, compared field by field and then freed. Failure cases compare the error text and,
 * where ownership matters, the allocator's live counts before and after. The error texts, the heap
 * limit and the texture cache are shared by the whole process, so a test can see what an earlier
 * one left behind.
 */
#include "engine/mesh.h"

#include <gtest/gtest.h>

#include <cmath>

#include <functional>

#include "engine/key_track.h"
#include "services/alloc.h"
#include "services/sine_table.h"
#include "tests/engine/geometry/geometry_fixtures.h"

namespace {

// The error texts start at their "no error" values; this runs first.
TEST(MeshErrors, StartWithNoError) {
  // A recorded failure stays in the text even after later successful loads, so this check holds
  // only while no load in the process has failed yet. Keep it ahead of the other tests and do not
  // shuffle them.
  EXPECT_STREQ(mesh_error_text(), "[V3O] No error");
  EXPECT_STREQ(object_error_text(), "[OBJECT] No error");
}

class MeshTest : public testing::Test {
 protected:
  // Built anew for each test and destroyed with it, so the relative paths used below belong to one
  // test only.
  ScratchDir dir;
};

// A mesh built byte by byte: a textured triangle (44 bytes), a flat triangle
// (20 bytes) and a face with flags 5 (point and triangle bits: one index).
std::vector<uint8_t> literal_mesh() {
  ByteBuilder b;
  // The version 0x0125 is stored high byte first, unlike the little-endian counts that follow.
  // Magic, version, name and the 0xDEADBEEF field take 6 + 32 + 4 = 42 bytes, which is where
  // V3O_MATERIALS_AT expects the first count. The file must load with that arbitrary value in the
  // field.
  b.raw({'V', '3', 'O', 0, 0x01, 0x25}).text("literal", 32).le32(0xDEADBEEF);
  b.le32(2).le32(1).le32(3).le32(3);  // materials, textures, faces, vertices
  b.text("missing.vio", 64).le32(0);
  b.text("skin", 64).le32(0x10).raw({1, 2, 3}).le32(0);
  // Texture 7 does not exist, as the file has one texture, but a material with flags 0x02 does not
  // use its index. The loader must accept it and keep the 7 as stored.
  b.text("paint", 64).le32(0x02).raw({0x10, 0x20, 0x30}).le32(7);  // unused index
  b.f32(0).f32(0).f32(0).f32(1).f32(0).f32(0).f32(0).f32(1).f32(0);
  b.le32(4).le32(0).le32(0).le32(1).le32(2);
  // The three u values come first, then the three v values; they are not interleaved per corner.
  // So 0.3 belongs to u[2] and 0.4 to v[0].
  b.f32(0.1f).f32(0.2f).f32(0.3f).f32(0.4f).f32(0.5f).f32(0.6f);
  b.le32(4).le32(1).le32(2).le32(1).le32(0);
  // Only one index follows although the triangle bit is set too: the point bit wins. Reading three
  // indices here would run past the end of the file.
  b.le32(5).le32(1).le32(1);
  return b.bytes;
}

TEST_F(MeshTest, LoadsALiteralFile) {
  write_bytes("m.v3o", literal_mesh());
  Mesh* mesh = mesh_load("m.v3o", "");
  ASSERT_NE(mesh, nullptr) << mesh_error_text();
  EXPECT_STREQ(mesh->name, "literal");
  EXPECT_EQ(mesh->material_count, 2);
  EXPECT_EQ(mesh->texture_count, 1);
  EXPECT_EQ(mesh->face_count, 3);
  EXPECT_EQ(mesh->vertex_count, 3);
  EXPECT_STREQ(mesh->textures[0].name, "missing.vio");
  EXPECT_EQ(mesh->textures[0].picture, nullptr);  // not an error
  EXPECT_STREQ(mesh->materials[1].name, "paint");
  EXPECT_EQ(mesh->materials[1].flags, 0x02u);
  // Red sits in the lowest byte: the file's 0x10, 0x20, 0x30 become 0x302010.
  EXPECT_EQ(mesh->materials[1].colour, 0x302010u);
  EXPECT_EQ(mesh->materials[1].texture, 7);
  EXPECT_EQ(mesh->materials[0].colour, 0x030201u);

  const MeshFace& textured = mesh->faces[0];
  EXPECT_EQ(textured.flags, 4u);
  EXPECT_EQ(textured.c, 2);
  EXPECT_FLOAT_EQ(textured.u[0], 0.1f);
  EXPECT_FLOAT_EQ(textured.u[2], 0.3f);
  EXPECT_FLOAT_EQ(textured.v[0], 0.4f);
  EXPECT_FLOAT_EQ(textured.v[2], 0.6f);
  const MeshFace& flat = mesh->faces[1];
  EXPECT_EQ(flat.material, 1);
  EXPECT_EQ(flat.a, 2);
  EXPECT_EQ(flat.b, 1);
  EXPECT_EQ(flat.c, 0);
  // This face has no coordinates in the file, so its u and v must be cleared and not hold
  // leftovers from the allocation.
  EXPECT_EQ(flat.u[0], 0.0f);
  const MeshFace& point = mesh->faces[2];
  EXPECT_EQ(point.flags, 5u);
  EXPECT_EQ(point.a, 1);
  // Indices that the face kind does not store read as 0.
  EXPECT_EQ(point.b, 0);
  EXPECT_EQ(point.c, 0);
  EXPECT_EQ(mesh->vertices[1].x, 1.0f);
  mesh_free(mesh);
}

TEST_F(MeshTest, WriterRoundTripsEveryFaceKind) {
  V3oMesh m;
  m.name = "kinds";
  m.textures = {"a.vio", "b.vio"};
  m.materials = {material(0x02, 255, 128, 1), material(0x94, 0, 0, 0, 1)};
  m.vertices = {0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 2};
  V3oFace point;
  point.flags = 1, point.material = 0, point.a = 3;
  V3oFace line;
  line.flags = 2, line.material = 0, line.a = 1, line.b = 2;
  V3oFace textured = triangle(0, 1, 2, 1);
  for (int k = 0; k < 3; ++k) textured.u[k] = float(k + 1), textured.v[k] = float(k + 10);
  V3oFace nothing;
  // None of the point, line and triangle bits is set, so no index is stored. The plain triangle
  // after it is read correctly only if the reader steps over exactly the bytes of each earlier
  // kind.
  nothing.flags = 0x40, nothing.material = 1;
  m.faces = {point, line, textured, nothing, triangle(3, 2, 1)};
  write_mesh("kinds.v3o", m);

  Mesh* mesh = mesh_load("kinds.v3o", "");
  ASSERT_NE(mesh, nullptr) << mesh_error_text();
  EXPECT_EQ(mesh->materials[0].colour, 0x0180FFu);
  EXPECT_EQ(mesh->materials[1].texture, 1);
  EXPECT_EQ(mesh->faces[0].a, 3);
  EXPECT_EQ(mesh->faces[1].b, 2);
  EXPECT_EQ(mesh->faces[2].u[1], 2.0f);
  EXPECT_EQ(mesh->faces[2].v[2], 12.0f);
  EXPECT_EQ(mesh->faces[3].flags, 0x40u);
  EXPECT_EQ(mesh->faces[3].a, 0);
  EXPECT_EQ(mesh->faces[4].a, 3);
  EXPECT_EQ(mesh->faces[4].c, 1);
  mesh_free(mesh);
}

TEST_F(MeshTest, TriangleFaceSizeDependsOnItsMaterial) {
  for (uint32_t flags : {0x02u, 0x10u}) {
    V3oMesh m = single_triangle(flags);
    if (flags & 0x10) m.textures = {"t.vio"};
    // The size of one face is found by encoding with and without it. Flags, material and three
    // indices make 5 * 4 = 20 bytes; a textured material adds six floats, giving 20 + 24 = 44. A
    // reader therefore has to know the materials before it can step through the faces.
    const size_t with_face = v3o_encode(m).size();
    m.faces.clear();
    EXPECT_EQ(with_face - v3o_encode(m).size(), flags & 0x10 ? 44u : 20u);
  }
}

struct BadFile {
  const char* name;
  // Receives a copy of the valid file's bytes and changes it in place, or replaces it altogether.
  std::function<void(std::vector<uint8_t>&)> damage;
  const char* text;
};

// A valid mesh: one texture, one textured material, three vertices, one face.
V3oMesh textured_triangle() {
  V3oMesh m = single_triangle(0x10);
  // The picture is never written. That does not stop the load, and it leaves no cached picture
  // that could outlive the mesh and disturb the block counts.
  m.textures = {"nowhere.vio"};
  return m;
}

TEST_F(MeshTest, DamagedFilesFailWithTheirTextAndKeepNothing) {
  const std::vector<uint8_t> good = v3o_encode(textured_triangle());
  // For damage that is easier to state on the description than on bytes: it discards the bytes
  // passed in and encodes a changed mesh. The change is captured by value because the returned
  // function runs later, in the loop.
  auto with_mesh = [](std::function<void(V3oMesh&)> change) {
    return [change](std::vector<uint8_t>& bytes) {
      V3oMesh m = textured_triangle();
      change(m);
      bytes = v3o_encode(m);
    };
  };
  // The valid file is laid out as header 0-57, texture 58-125, material 126-200, vertices 201-236
  // and face 237-280. Keeping 50, 100, 150 or 220 bytes thus ends inside each of the first four in
  // turn, and dropping 30 of the 281 bytes ends at 251, within the indices at 245-256.
  auto cut = [](size_t keep) { return [keep](std::vector<uint8_t>& bytes) { bytes.resize(keep); }; };
  // An empty file counts as a wrong magic, not as a corrupt one. The absurd counts also guard the
  // size arithmetic: 0x40000000 textures of 68 bytes come to exactly 0 in 32 bits and would look
  // as if they fit. Indices equal to the count are the first invalid ones, and an environment map
  // (0x80) needs an existing texture just as a textured material does.
  const BadFile cases[] = {
      {"version 0x0126", [](auto& b) { b[5] = 0x26; }, "[V3O] Wrong file version"},
      {"magic V3D", [](auto& b) { b[2] = 'D'; }, "[V3O] Not a V3O files"},
      {"empty file", cut(0), "[V3O] Not a V3O files"},
      {"header cut", cut(50), "[V3O] Corrupt file"},
      {"in the texture table", cut(100), "[V3O] Corrupt file"},
      {"in the material table", cut(150), "[V3O] Corrupt file"},
      {"in the vertex table", cut(220), "[V3O] Corrupt file"},
      {"in the face indices", cut(good.size() - 30), "[V3O] Corrupt file"},
      {"in the texture coordinates", cut(good.size() - 1), "[V3O] Corrupt file"},
      {"negative vertex count", [](auto& b) { put_le32(b, V3O_VERTICES_AT, uint32_t(-1)); },
       "[V3O] Corrupt file"},
      {"negative material count", [](auto& b) { put_le32(b, V3O_MATERIALS_AT, 0x80000000u); },
       "[V3O] Corrupt file"},
      {"absurd face count", [](auto& b) { put_le32(b, V3O_FACES_AT, 0x7FFFFFFF); }, "[V3O] Corrupt file"},
      {"absurd texture count", [](auto& b) { put_le32(b, V3O_TEXTURES_AT, 0x40000000); },
       "[V3O] Corrupt file"},
      {"vertex index = count", with_mesh([](V3oMesh& m) { m.faces[0].c = 3; }), "[V3O] Corrupt file"},
      {"vertex index -1", with_mesh([](V3oMesh& m) { m.faces[0].a = -1; }), "[V3O] Corrupt file"},
      {"line index out of range", with_mesh([](V3oMesh& m) { m.faces[0].flags = 2, m.faces[0].b = 9; }),
       "[V3O] Corrupt file"},
      {"point index out of range", with_mesh([](V3oMesh& m) { m.faces[0].flags = 1, m.faces[0].a = 3; }),
       "[V3O] Corrupt file"},
      {"material index = count", with_mesh([](V3oMesh& m) { m.faces[0].material = 1; }),
       "[V3O] Corrupt file"},
      {"textured material's texture = count", with_mesh([](V3oMesh& m) { m.materials[0].texture = 1; }),
       "[V3O] Corrupt file"},
      {"environment map without textures",
       with_mesh([](V3oMesh& m) { m.materials[0].flags = 0x80, m.textures.clear(); }), "[V3O] Corrupt file"},
  };
  for (const BadFile& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = good;
    c.damage(bytes);
    write_bytes("bad.v3o", bytes);
    // Measured after the file is written and right before the load, so a difference can only come
    // from the load itself.
    const int32_t blocks = mem_live_blocks(), live = mem_live_bytes();
    EXPECT_EQ(mesh_load("bad.v3o", "tex"), nullptr);
    EXPECT_STREQ(mesh_error_text(), c.text);
    EXPECT_EQ(mem_live_blocks(), blocks);
    EXPECT_EQ(mem_live_bytes(), live);
  }
}

TEST_F(MeshTest, MissingFileAndErrorCodeSurvivesSuccess) {
  EXPECT_EQ(mesh_load("absent.v3o", nullptr), nullptr);
  EXPECT_STREQ(mesh_error_text(), "[V3O] Unable to open file");
  write_mesh("ok.v3o", single_triangle());
  Mesh* mesh = mesh_load("ok.v3o", nullptr);
  ASSERT_NE(mesh, nullptr);
  // Success does not reset the text, so callers must judge a load by its returned pointer and read
  // the text only after a null.
  EXPECT_STREQ(mesh_error_text(), "[V3O] Unable to open file");
  mesh_free(mesh);
}

TEST_F(MeshTest, AllocationFailureIsReportedAndReleased) {
  // Many faces: the face array (44 bytes each) outgrows the file (20 each).
  V3oMesh m = single_triangle();
  // The file takes 58 + 75 + 36 + 2000 * 20 = 40169 bytes and stays under the limit of 60000,
  // while the face array needs 2000 * 44 = 88000 and cannot be had.
  m.faces.assign(2000, triangle(0, 1, 2));
  write_mesh("big.v3o", m);
  const int32_t blocks = mem_live_blocks();
  heap_set_limit(60000);
  Mesh* mesh = mesh_load("big.v3o", "");
  // The limit applies to the whole process, so it is lifted before anything else runs, the checks
  // included.
  heap_set_limit(SIZE_MAX);
  EXPECT_EQ(mesh, nullptr);
  EXPECT_STREQ(mesh_error_text(), "[V3O] Unable to allocate memory");
  EXPECT_EQ(mem_live_blocks(), blocks);
}

TEST_F(MeshTest, ZeroFacesStillLoad) {
  V3oMesh m = single_triangle();
  m.faces.clear();
  write_mesh("empty.v3o", m);
  Mesh* mesh = mesh_load("empty.v3o", "");
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(mesh->face_count, 0);
  // An empty table is a null pointer, which here does not mean failure; go by the count.
  EXPECT_EQ(mesh->faces, nullptr);
  EXPECT_EQ(mesh->vertex_count, 3);
  mesh_free(mesh);

  m.vertices.clear();
  m.materials.clear();
  write_mesh("nothing.v3o", m);
  mesh = mesh_load("nothing.v3o", "");
  ASSERT_NE(mesh, nullptr);
  // With no vertices there is no farthest one, and the radius is 0.
  EXPECT_EQ(mesh_radius(mesh), 0.0f);
  mesh_free(mesh);
}

TEST_F(MeshTest, NormalsAreAreaWeightedAndUnit) {
  // Vertex 0 is shared by a large face in the z = 0 plane (normal -z) and a
  // small one in the y = 0 plane; the large one dominates.
  V3oMesh m;
  m.materials = {material(0x02)};
  m.vertices = {0, 0, 0, 4, 0, 0, 0, 4, 0, 0, 0, 1};
  m.faces = {triangle(0, 1, 2), triangle(0, 3, 1)};
  write_mesh("n.v3o", m);
  Mesh* mesh = mesh_load("n.v3o", "");
  ASSERT_NE(mesh, nullptr);
  // Face 0: (v2 - v0) x (v1 - v0) = (0,4,0) x (4,0,0) = (0,0,-16).
  // Face 1: (v1 - v0) x (v3 - v0) = (4,0,0) x (0,0,1) = (0,-4,0).
  const Vec3 n0 = mesh->normals[0];
  // The cross products are summed before normalising, so each face weighs in by its area: (0, -4,
  // -16) / 16.49 gives about (0, -0.24, -0.97). Averaging unit normals would give -0.71 for both y
  // and z.
  const float length = std::sqrt(16.0f * 16.0f + 4.0f * 4.0f);
  EXPECT_NEAR(n0.x, 0.0f, 1e-6f);
  EXPECT_NEAR(n0.y, -4.0f / length, 1e-6f);
  EXPECT_NEAR(n0.z, -16.0f / length, 1e-6f);
  EXPECT_NEAR(mesh->normals[2].z, -1.0f, 1e-6f);  // only face 0
  EXPECT_NEAR(mesh->normals[3].y, -1.0f, 1e-6f);  // only face 1

  // Effects deform a mesh and compute again.
  mesh_scale(mesh, 1, 1, -1);
  // With both faces now the same, vertex 0 must point straight along -z. Had the old normal not
  // been cleared first, its y of -0.24 would remain in the sum and tilt the result by more than
  // the tolerance.
  mesh->faces[1] = mesh->faces[0];
  mesh_compute_normals(mesh);
  EXPECT_NEAR(mesh->normals[0].z, -1.0f, 1e-6f);
  mesh_free(mesh);
}

TEST_F(MeshTest, TranslateScaleAndRadius) {
  V3oMesh m = single_triangle();
  m.vertices = {3, 4, 0, -1, 0, 0, 0, 0, 2};
  write_mesh("r.v3o", m);
  Mesh* mesh = mesh_load("r.v3o", "");
  ASSERT_NE(mesh, nullptr);
  // The radius is the largest distance from the origin, not from the mesh's centre: (3, 4, 0)
  // gives 5.
  EXPECT_EQ(mesh_radius(mesh), 5.0f);
  mesh_scale(mesh, 2, -1, 0.5f);
  EXPECT_EQ(mesh->vertices[0].x, 6.0f);
  EXPECT_EQ(mesh->vertices[0].y, -4.0f);
  EXPECT_EQ(mesh->vertices[2].z, 1.0f);
  mesh_translate(mesh, 1, 2, 3);
  EXPECT_EQ(mesh->vertices[1].x, -1.0f);
  EXPECT_EQ(mesh->vertices[1].y, 2.0f);
  EXPECT_EQ(mesh->vertices[1].z, 3.0f);
  // It follows the current vertices: the first one went from (3, 4, 0) to (6, -4, 0) and then to
  // (7, -2, 3), which is now the farthest.
  EXPECT_FLOAT_EQ(mesh_radius(mesh), std::sqrt(49.0f + 4.0f + 9.0f));
  mesh_free(mesh);
}

// Writes a one-triangle mesh whose only material uses the given texture, then loads it. The caller
// frees the result and has to check it for null.
Mesh* load_textured(const std::string& file, const std::string& texture, const char* texture_dir) {
  V3oMesh m = single_triangle(0x10);
  m.textures = {texture};
  write_mesh(file, m);
  return mesh_load(file.c_str(), texture_dir);
}

TEST_F(MeshTest, TexturesAreSharedByExactPath) {
  // Each picture has its own seed, so its first pixel tells which file was loaded. shared.vio and
  // Shared.vio must exist side by side, which takes a case-sensitive file system.
  write_picture("one/shared.vio", 4, 4, 100);
  write_picture("two/shared.vio", 4, 4, 200);
  write_picture("one/Shared.vio", 4, 4, 300);
  write_picture("plain.vio", 2, 2, 400);
  Mesh* a = load_textured("a.v3o", "shared.vio", "one");
  Mesh* b = load_textured("b.v3o", "shared.vio", "one");
  Mesh* c = load_textured("c.v3o", "shared.vio", "two");
  Mesh* d = load_textured("d.v3o", "Shared.vio", "one");
  Mesh* e = load_textured("e.v3o", "plain.vio", "");
  Mesh* f = load_textured("f.v3o", "plain.vio", nullptr);
  for (Mesh* mesh : {a, b, c, d, e, f}) ASSERT_NE(mesh, nullptr);
  for (Mesh* mesh : {a, c, d, e}) ASSERT_NE(mesh->textures[0].picture, nullptr);
  EXPECT_EQ(a->textures[0].picture, b->textures[0].picture);
  EXPECT_NE(a->textures[0].picture, c->textures[0].picture);
  EXPECT_EQ(c->textures[0].picture->rgba[0], 200u);
  EXPECT_NE(a->textures[0].picture, d->textures[0].picture);  // case-sensitive
  EXPECT_EQ(d->textures[0].picture->rgba[0], 300u);
  EXPECT_EQ(e->textures[0].picture->rgba[0], 400u);  // no directory: the name alone
  EXPECT_EQ(e->textures[0].picture, f->textures[0].picture);
  EXPECT_EQ(texture_cache_get("one/shared.vio"), a->textures[0].picture);
  for (Mesh* mesh : {a, b, c, d, e, f}) mesh_free(mesh);
  // The cache outlives the meshes.
  EXPECT_EQ(texture_cache_get("one/shared.vio")->rgba[0], 100u);
}

TEST_F(MeshTest, LongTexturePathsAreCachedWhole) {
  // Two directories whose paths agree in far more than the 64 characters of
  // a texture name; each keeps its own picture.
  const std::string stem = "textures/" + std::string(70, 'x');
  write_picture(stem + "A/t.vio", 2, 2, 1);
  write_picture(stem + "B/t.vio", 2, 2, 2);
  Mesh* a = load_textured("a.v3o", "t.vio", (stem + "A").c_str());
  Mesh* b = load_textured("b.v3o", "t.vio", (stem + "B").c_str());
  Mesh* a2 = load_textured("a2.v3o", "t.vio", (stem + "A").c_str());
  ASSERT_TRUE(a && b && a2);
  ASSERT_NE(a->textures[0].picture, nullptr);
  ASSERT_NE(b->textures[0].picture, nullptr);
  EXPECT_EQ(a->textures[0].picture->rgba[0], 1u);
  EXPECT_EQ(b->textures[0].picture->rgba[0], 2u);
  EXPECT_EQ(a2->textures[0].picture, a->textures[0].picture);
  for (Mesh* mesh : {a, b, a2}) mesh_free(mesh);
}

TEST_F(MeshTest, FailedTexturesAreNotCached) {
  // The failed lookup must leave no entry behind, or the second call would still return null once
  // the file exists.
  EXPECT_EQ(texture_cache_get("later.vio"), nullptr);
  write_picture("later.vio", 2, 2, 7);
  Picture* picture = texture_cache_get("later.vio");
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->rgba[0], 7u);
}

TEST_F(MeshTest, Texture256NeedsEnoughPixels) {
  // What counts is the number of pixels, not the shape: 512 * 128 equals 256 * 256 = 65536 and
  // passes, while 128 * 128 = 16384 is too few.
  write_picture("big.vio", 256, 256, 1);
  write_picture("wide.vio", 512, 128, 2);
  write_picture("small.vio", 128, 128, 3);
  struct Case {
    const char* texture;
    bool usable;
  };
  const Case cases[] = {{"big.vio", true}, {"wide.vio", true}, {"small.vio", false}, {"gone.vio", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.texture);
    Mesh* mesh = load_textured("t.v3o", c.texture, "");
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh_texture_256(mesh, 0) != nullptr, c.usable);
    EXPECT_EQ(mesh_texture_256(mesh, 1), nullptr);  // no such material
    mesh_free(mesh);
  }
}

TEST_F(MeshTest, ObjectCreateDefaults) {
  SceneObject* object = object_create();
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->kind, 0);
  EXPECT_EQ(object->flags, OBJECT_VISIBLE);
  EXPECT_EQ(object->radius, 1.0f);
  EXPECT_EQ(object->parent_number, -1);
  EXPECT_EQ(object->track, nullptr);
  EXPECT_EQ(object->payload, nullptr);
  EXPECT_EQ(object->angle_add[2], 0);
  object_free(object);

  // Eight bytes cannot hold an object, so the creation has to fail.
  heap_set_limit(8);
  object = object_create();
  heap_set_limit(SIZE_MAX);
  EXPECT_EQ(object, nullptr);
  EXPECT_STREQ(object_error_text(), "[OBJECT] Unable to allocate memory");
}

struct KindCase {
  int32_t kind;
  // Compared exactly with everything object_load writes to standard output, line end included.
  const char* printed;
};

TEST_F(MeshTest, ObjectLoadByKind) {
  const KindCase cases[] = {
      {OBJECT_PICTURE, "  \xFE Loading vio:pic.vio.. =)\n"},
      {OBJECT_SOUND, "[!] Error: Type missmath!\n"},
      {OBJECT_CAMERA, "[!] Error: Type missmath!\n"},
      {OBJECT_EMPTY, "[!] Error: Type missmath!\n"},
      {0, "[!] Error: Type missmath!\n"},
  };
  for (const KindCase& c : cases) {
    SCOPED_TRACE(c.kind);
    SceneObject* object = object_create();
    object->kind = c.kind;
    testing::internal::CaptureStdout();
    // The object comes back even when nothing was loaded: pic.vio is not there, and the other
    // kinds are turned down with a message. Only the payload shows whether there is content.
    EXPECT_EQ(object_load(object, "pic.vio", ""), object);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
    EXPECT_EQ(object->payload, nullptr);
    object_free(object);
  }
}

TEST_F(MeshTest, MeshObjectsLoadTheirMeshAndRadius) {
  V3oMesh m = single_triangle();
  m.vertices = {0, 0, 0, 0, 6, 8, 1, 0, 0};
  write_mesh("objects/m.v3o", m);
  SceneObject* object = object_create();
  // The kind selects what object_load does, so it has to be set before the call.
  object->kind = OBJECT_MESH;
  ASSERT_EQ(object_load(object, "objects/m.v3o", ""), object);
  ASSERT_NE(object_mesh(object), nullptr);
  // Loading leaves the default radius of 1; object_update_radius must be called to take it from
  // the mesh, here 10 from the vertex (0, 6, 8).
  EXPECT_EQ(object->radius, 1.0f);
  object_update_radius(object);
  EXPECT_EQ(object->radius, 10.0f);

  // A second file replaces the first mesh; a failing one keeps it.
  const int32_t blocks = mem_live_blocks();
  ASSERT_EQ(object_load(object, "objects/m.v3o", ""), object);
  // An unchanged block count shows that the old mesh was released when the new one took its place.
  EXPECT_EQ(mem_live_blocks(), blocks);
  Mesh* kept = object_mesh(object);
  EXPECT_EQ(object_load(object, "objects/none.v3o", ""), nullptr);
  // The object's error wraps the mesh loader's text in a prefix and a closing full stop.
  EXPECT_STREQ(object_error_text(), "[OBJECT] - [V3O] Unable to open file.");
  EXPECT_EQ(object_mesh(object), kept);

  object->track = track_create(6);
  object_free(object);
  // The count to compare with was taken while the object and its mesh were alive, so freeing them
  // must bring it below that.
  EXPECT_LT(mem_live_blocks(), blocks);

  SceneObject* empty = object_create();
  empty->kind = OBJECT_EMPTY;
  // An object without a mesh keeps the radius it had.
  object_update_radius(empty);
  EXPECT_EQ(empty->radius, 1.0f);
  object_free(empty);
}

}  // namespace
