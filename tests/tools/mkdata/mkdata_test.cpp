// The content builder, end to end: one build into a scratch folder (loose
// and packed), then every file checked through the show's own loaders
// against what its part needs, the module played in libopenmpt and read back
// with the show's XM reader, and the build repeated for determinism.
#include <gtest/gtest.h>
#include <libopenmpt/libopenmpt.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "demo/demo_part.h"
#include "display/dx7_driver.h"
#include "effects3d/credits.h"
#include "effects3d/worm.h"
#include "engine/key_track.h"
#include "engine/mesh.h"
#include "engine/scene.h"
#include "platform/xm_reader.h"
#include "services/alloc.h"
#include "services/file.h"
#include "services/picture.h"
#include "tools/mkdata/content_fractal.h"
#include "tools/mkdata/content_worm.h"
#include "tools/mkdata/mkdata.h"
#include "tools/mkdata/module.h"
#include "tools/mkdata/pmath.h"
#include "tools/mkdata/raytrace_data.h"
#include "tools/mkdata/synth.h"
#include "tools/mkdata/timeline.h"
#include "tools/writers/xm_writer.h"

namespace fs = std::filesystem;

namespace {

struct Built {
  fs::path root, loose, packed;
  DataTree tree;  // the loose tree as written, velmora.xm included
  std::string error;
};

Built* built = nullptr;

// Runs the loaders from inside a tree (data paths are relative).
struct InDir {
  fs::path previous;
  explicit InDir(const fs::path& dir) : previous(fs::current_path()) { fs::current_path(dir); }
  ~InDir() { fs::current_path(previous); }
};

std::vector<uint8_t> read_file(const fs::path& p) {
  FILE* f = std::fopen(p.c_str(), "rb");
  std::vector<uint8_t> out;
  if (!f) return out;
  int c;
  while ((c = std::fgetc(f)) != EOF) out.push_back(static_cast<uint8_t>(c));
  std::fclose(f);
  return out;
}

class Mkdata : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    built = new Built;
    built->root = fs::temp_directory_path() / ("velmora-mkdata-test-" + std::to_string(getpid()));
    fs::remove_all(built->root);
    built->loose = built->root / "loose";
    built->packed = built->root / "show";
    MkdataOptions o;
    o.out_dir = built->packed.string();
    o.pack = true;
    o.loose_dir = built->loose.string();
    o.threads = 4;
    if (!mkdata_run(o, &built->error)) return;
    tree_read_dir(&built->tree, built->loose.string(), "data", &built->error);
    built->tree.files["velmora.xm"] = read_file(built->loose / "velmora.xm");
  }
  static void TearDownTestSuite() {
    fs::remove_all(built->root);
    delete built;
    built = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(built->error.empty()) << built->error; }
};

enum Block { RGBA, INDICES };
struct PictureNeed {
  const char* path;
  Block block;
  int min_w, min_h;  // at least
  int max_w, max_h;  // at most (0: any)
};

// What each part reads from its pictures.
const PictureNeed picture_needs[] = {
    {"data/intro/images/velmora.vio", RGBA, 640, 80, 640, 80},
    {"data/intro/images/velm.vio", RGBA, 1, 1, 0, 0},
    {"data/intro/lady/back.vio", RGBA, 256, 256, 256, 256},
    // the reveal starts drawing 16 pixels in, at x 88 and y 200 - h/2 - 32
    {"data/intro/images/ulvan2.vio", RGBA, 49, 49, 584, 368},
    {"data/credits/ulvan_bo.vio", RGBA, 640, 80, 640, 80},
    {"data/credits/images/lila.vio", RGBA, 256, 256, 256, 256},
    // the credits sway 64 pixels either way in a 320-pixel view, from row 53
    {"data/credits/images/team.vio", INDICES, 1, 1, 192, 107},
    {"data/credits/images/coding.vio", INDICES, 1, 1, 192, 107},
    {"data/credits/images/graphics.vio", INDICES, 1, 1, 192, 107},
    {"data/credits/images/music.vio", INDICES, 1, 1, 192, 107},
    {"data/credits/images/velmora.vio", INDICES, 1, 1, 192, 107},
    {"data/credits/images/ulvan.vio", INDICES, 1, 1, 192, 107},
    {"data/water/images/envmap.vio", RGBA, 256, 256, 256, 256},
    {"data/water/images/bgpic.vio", RGBA, 320, 161, 320, 0},
    {"data/mucker/muck_t1.vio", RGBA, 256, 256, 256, 256},
    {"data/mucker/muck_t2.vio", RGBA, 256, 256, 256, 256},
    {"data/p1pic/bubbla.vio", RGBA, 320, 480, 320, 480},
    {"data/tunnel/wef3.vio", RGBA, 256, 256, 256, 256},
    {"data/tunnel/blob.vio", RGBA, 1, 1, 0, 0},  // RGBA bytes up to offset 54
    {"data/fzoom/images/palette.vio", RGBA, 256, 1, 0, 0},
    {"data/kivra/images/envmap.vio", RGBA, 256, 256, 256, 256},
    {"data/kivra/images/bgpic.vio", RGBA, 320, 120, 320, 0},
    // covers the side panels too, so its faded last image is one grey
    {"data/picvisa/pic.vio", RGBA, 640, 480, 640, 480},
    {"data/mask/bghora.vio", RGBA, 320, 89, 320, 0},
    {"data/endpart/bgpic.vio", RGBA, 640, 480, 640, 480},
    {"data/endpart/scr_text.vio", INDICES, 160, 480, 160, 480},
};

TEST_F(Mkdata, EveryPictureLoadsWithTheBlockAndSizeItsPartReads) {
  InDir in(built->loose);
  for (const PictureNeed& need : picture_needs) {
    SCOPED_TRACE(need.path);
    Picture* p = picture_load(need.path);
    ASSERT_NE(p, nullptr);
    EXPECT_NE(need.block == RGBA ? static_cast<void*>(p->rgba) : static_cast<void*>(p->indices), nullptr);
    EXPECT_GE(p->width, need.min_w);
    EXPECT_GE(p->height, need.min_h);
    if (need.max_w) {
      EXPECT_LE(p->width, need.max_w);
    }
    if (need.max_h) {
      EXPECT_LE(p->height, need.max_h);
    }
    if (std::strstr(need.path, "blob")) {
      EXPECT_GT(p->width * p->height * 4, 54);
    }
    picture_free(p);
  }
}

TEST_F(Mkdata, CreditMasksAndEndTextUseTheirIndices) {
  InDir in(built->loose);
  struct Mask {
    const char* path;
    int background, text;
  };
  const Mask masks[] = {
      {"data/credits/images/team.vio", 1, 2},     {"data/credits/images/coding.vio", 1, 2},
      {"data/credits/images/graphics.vio", 1, 2}, {"data/credits/images/music.vio", 1, 2},
      {"data/credits/images/velmora.vio", 1, 2},  {"data/credits/images/ulvan.vio", 1, 2},
      {"data/endpart/scr_text.vio", 0, 2},
  };
  for (const Mask& m : masks) {
    SCOPED_TRACE(m.path);
    Picture* p = picture_load(m.path);
    ASSERT_NE(p, nullptr);
    ASSERT_NE(p->indices, nullptr);
    int n = p->width * p->height, text = 0, background = 0;
    for (int i = 0; i < n; i++) {
      text += p->indices[i] == m.text;
      background += p->indices[i] == m.background;
    }
    EXPECT_EQ(text + background, n);
    EXPECT_GT(text, n / 20);  // legible: a real share of the picture is text
    EXPECT_GT(background, n / 4);
    picture_free(p);
  }
}

// A greeting pixel is transparent when every channel is within 10 of red 250;
// a pixel that is almost the key (a fringe of anti-aliasing against it) would
// show as a red halo over the fractal.
TEST_F(Mkdata, GreetingsKeyOutCleanlyAndFitTheView) {
  InDir in(built->loose);
  const char* names[] = {"zephan", "lurdo", "wimsa", "kelt", "orbane", "tivex", "sarnum", "pelkio", "grona"};
  for (const char* name : names) {
    std::string path = std::string("data/fzoom/images/") + name + ".vio";
    SCOPED_TRACE(path);
    Picture* p = picture_load(path.c_str());
    ASSERT_NE(p, nullptr);
    ASSERT_NE(p->rgba, nullptr);
    EXPECT_LE(p->width, 320);
    EXPECT_LE(p->height, 160);
    int transparent = 0, fringe = 0, n = p->width * p->height;
    for (int i = 0; i < n; i++) {
      int r = p->rgba[i] & 255, g = p->rgba[i] >> 8 & 255, b = p->rgba[i] >> 16 & 255;
      int d = std::max({std::abs(r - 250), g, b});
      transparent += d < 10;
      fringe += d >= 10 && d < 60;
    }
    EXPECT_GT(transparent, n / 4);
    EXPECT_LT(transparent, n);
    EXPECT_EQ(fringe, 0);
    picture_free(p);
  }
}

// The engine computes vertex normals as (c - a) x (b - a). The scene player
// draws faces for which those point outward; the exploding objects test the
// opposite winding themselves; the torus is drawn from both sides. Each mesh
// keeps to the face budget that lets its part draw a frame in well under a
// millisecond, and keeps enough faces to read as smooth.
TEST_F(Mkdata, MeshesLoadWithTheWindingTheirPartDrawsAndSmoothNormals) {
  InDir in(built->loose);
  struct MeshCase {
    const char* path;
    const char* texture_dir;
    int orientation;  // +1: engine normals outward, -1: inward
    int min_faces, max_faces;
  };
  const MeshCase cases[] = {
      {"data/intro/lady/floor.v3o", "data/intro/lady", 1, 200, 400},
      {"data/intro/lady/pedestal.v3o", "data/intro/lady", 1, 100, 260},
      {"data/intro/lady/lady.v3o", "data/intro/lady", 1, 900, 1300},
      {"data/intro/lady/ring.v3o", "data/intro/lady", 1, 80, 200},
      {"data/intro/lady/orb.v3o", "data/intro/lady", 1, 60, 120},
      {"data/kivra/objects/obj2.v3o", "./", -1, 800, 1300},
      {"data/kivra/objects/obj0.v3o", "./", -1, 300, 600},
      {"data/water/objects/torus.v3o", "./", -1, 500, 800},
  };
  for (const MeshCase& c : cases) {
    SCOPED_TRACE(c.path);
    Mesh* m = mesh_load(c.path, c.texture_dir);
    ASSERT_NE(m, nullptr) << mesh_error_text();
    EXPECT_GE(m->face_count, c.min_faces);
    EXPECT_LE(m->face_count, c.max_faces);
    double volume = 0;
    std::vector<int> used(static_cast<size_t>(m->vertex_count), 0);
    for (int f = 0; f < m->face_count; f++) {
      const MeshFace& face = m->faces[f];
      ASSERT_EQ(face.flags, 4u);
      const Vec3 &a = m->vertices[face.a], &b = m->vertices[face.b], &cc = m->vertices[face.c];
      Vec3 ca{cc.x - a.x, cc.y - a.y, cc.z - a.z}, ba{b.x - a.x, b.y - a.y, b.z - a.z}, n;
      vec3_cross(&ca, &ba, &n);
      volume += vec3_dot(&a, &n);
      used[face.a] = used[face.b] = used[face.c] = 1;
      uint32_t flags = m->materials[face.material].flags;
      EXPECT_EQ(flags & 0x96, 0x80u);  // environment-mapped
    }
    EXPECT_GT(volume * c.orientation, 0);
    for (int v = 0; v < m->vertex_count; v++) {
      ASSERT_TRUE(used[v]) << "vertex " << v << " belongs to no face";
      EXPECT_NEAR(vec3_length(&m->normals[v]), 1.0f, 1e-3f);
    }
    // Textures of the figure's scene are 256 x 256 pictures.
    for (int t = 0; t < m->texture_count; t++) {
      ASSERT_NE(m->textures[t].picture, nullptr) << m->textures[t].name;
      EXPECT_EQ(m->textures[t].picture->width, 256);
      EXPECT_EQ(m->textures[t].picture->height, 256);
      EXPECT_NE(m->textures[t].picture->rgba, nullptr);
    }
    mesh_free(m);
  }
}

TEST_F(Mkdata, IntroSceneLoadsWithACameraThatHasATarget) {
  InDir in(built->loose);
  Scene* s = scene_load("data/intro/lady/test2.v3d", "data/intro/lady", "data/intro/lady");
  ASSERT_NE(s, nullptr) << scene_error_text();
  ASSERT_NE(s->camera, nullptr);
  EXPECT_TRUE(s->camera->flags & 4);
  ASSERT_NE(s->camera->target, nullptr);
  ASSERT_NE(s->camera->track, nullptr);
  int objects = 0, lights = 0, faces = 0;
  for (SceneObject* o = s->objects; o; o = o->next == o ? nullptr : o->next) {
    objects++;
    EXPECT_NE(o->track, nullptr);
    if (const Mesh* mesh = object_mesh(o)) faces += mesh->face_count;
    if (objects > 50) break;
  }
  // The whole scene, every object counted, within the intro's frame budget.
  EXPECT_LE(faces, 2000);
  EXPECT_GE(faces, 1000);
  for (SceneObject* o = s->lights; o; o = o->next == o ? nullptr : o->next) {
    lights++;
    if (lights > 50) break;
  }
  EXPECT_GE(objects, 5);
  EXPECT_GE(lights, 1);
  // The intro scrolls its tiled backdrop by the vertical part of the look,
  // a row a frame once 16 v.y reaches 1, and a backdrop that moves between
  // the four phases of the view's refresh shows each star as four dots: the
  // camera looks level over the whole scene (time 1 on, 0.14 a tick, for
  // longer than the intro's section lasts).
  for (float t = 1.0f; t < 1.0f + 0.14f * 3000; t += 0.25f) {
    track_evaluate(s->camera->track, t);
    track_evaluate(s->camera->target->track, t);
    const float* eye = s->camera->track->values;
    const float* target = s->camera->target->track->values;
    Vec3 v{target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]};
    ASSERT_GT(vec3_length(&v), 1.0f) << "time " << t;
    vec3_normalize(&v);
    ASSERT_LT(std::fabs(16.0f * v.y), 1.0f) << "time " << t;
  }
  scene_free(s);
}

TEST_F(Mkdata, RingTableCoversEveryGreetingAndIsSampledFromTheMandelbrotSet) {
  const std::vector<uint8_t>& d = built->tree.files.at("data/fzoom/circles.dat");
  ASSERT_GE(d.size(), 12u);
  int W = d[0] << 8 | d[1], H = d[2] << 8 | d[3], S = d[4] << 8 | d[5], R = d[6] << 8 | d[7];
  int num = d[8] << 8 | d[9], den = d[10] << 8 | d[11];
  EXPECT_EQ(W, 320);
  EXPECT_EQ(H, 160);
  ASSERT_GT(den, num);
  double ratio = static_cast<double>(num) / den;
  ASSERT_EQ(d.size(), 12u + static_cast<size_t>(R) * S);
  int rings = fractal_view_rings(W, H, ratio);
  // The part draws while the shift c <= R - rings - 1; the last greeting
  // needs c up to its end at 820.
  EXPECT_GE(R - rings - 1, GREETING_LAST_SHIFT);
  auto cell = [&](double x, double y) {
    const double cx = -0.743643887037151, cy = 0.131825904205330;
    double rho = std::hypot(x - cx, y - cy), theta = std::atan2(y - cy, x - cx);
    if (theta < 0) theta += 2 * M_PI;
    int ring = static_cast<int>(std::log(rho / 1.6) / std::log(ratio));
    int sector = static_cast<int>(theta / (2 * M_PI) * S);
    return d[12 + static_cast<size_t>(ring) * S + sector];
  };
  struct Point {
    double x, y;
    bool inside;
  };
  const Point points[] = {{-0.2, 0.0, true}, {-1.0, 0.0, true}, {-0.1, 0.6, true},
                          {0.6, 0.0, false}, {-2.2, 0.4, false}, {-0.5, 0.9, false}};
  for (const Point& p : points) EXPECT_EQ(cell(p.x, p.y) == 0, p.inside) << p.x << ", " << p.y;
  // The deepest rings still carry structure: many distinct colours.
  std::set<int> colours(d.end() - S * 8, d.end());
  EXPECT_GT(colours.size(), 40u);
}

TEST_F(Mkdata, SignHasAtMostOneParticleEachAndStaysOnTheView) {
  const std::vector<uint8_t>& d = built->tree.files.at("data/tunnel/sign.scx");
  ASSERT_EQ(d.size(), 778u + 64000u);
  int lit = 0;
  for (int r = 0; r < 200; r++)
    for (int c = 0; c < 320; c++)
      if (d[778 + r * 320 + c]) {
        lit++;
        float sx = 1.5f * c - 240 + 160, sy = 2.4f * r - 240 + 80;
        EXPECT_TRUE(sx > 1 && sx < 316 && sy > 1 && sy < 155) << c << ", " << r;
      }
  EXPECT_LE(lit, 1300);
  EXPECT_GE(lit, 900);
}

TEST_F(Mkdata, WormKeyListHoldsNineTracksAndOutlastsItsSection) {
  const std::vector<uint8_t>& d = built->tree.files.at("data/mask/keylist.dat");
  std::istringstream in(std::string(d.begin(), d.end()));
  int n = 0;
  in >> n;
  ASSERT_EQ(n, WORM_KEYS);
  std::vector<double> values;
  double v;
  while (in >> v) values.push_back(v);
  EXPECT_EQ(values.size(), static_cast<size_t>(27 * n));
  for (const TimelineSection& s : timeline_sections())
    if (s.part == 11) {
      EXPECT_LT(s.bars * TIMELINE_ROWS_PER_BAR * timeline_row_frames() * 0.007, n - 1);
    }
}

// The worm's lighting is fixed (two light directions on each quad's normal),
// so its key list decides how the body is lit: played by the part itself
// over the whole of its section, the tube shows its roundness, lit across
// its middle and shaded toward one edge (a real share of it in shadow, and
// a wide spread of brightness), while most of it shows its checker colours
// and little of it is black.
TEST_F(Mkdata, WormKeyListPosesShadeTheTubeOverTheWholeSection) {
  InDir in(built->loose);
  dx7_driver.setup();  // the part builds the sine table itself
  static DemoContext context{};
  context.driver = &dx7_driver;
  context.wait_frame = [] {};
  context.frame_clock = 0.0f;
  ASSERT_EQ(worm_part.load(&context), 1);
  worm_part.start(&context);
  double section = 0;
  for (const TimelineSection& s : timeline_sections())
    if (s.part == 11) section = s.bars * TIMELINE_ROWS_PER_BAR * timeline_row_frames();
  long drawn = 0, dark = 0, black = 0;
  std::vector<long> brightness(256, 0);
  int frames = 0;
  for (int tick = 0; tick < section; tick += 16) {
    context.frame_clock = static_cast<float>(tick);
    worm_part.update(&context);
    worm_part.frame(&context);
    const PixelBuffer* view = worm_state()->view;
    long here = 0;
    for (int i = 0; i < view->width * view->height; i++) {
      if (view->depth[i] == DEPTH_FAR) continue;
      const uint32_t p = view->pixels[i];
      const int brightest = std::max({static_cast<int>(p & 255), static_cast<int>(p >> 8 & 255),
                                      static_cast<int>(p >> 16 & 255)});
      here++;
      brightness[brightest]++;
      dark += brightest < 48;
      black += (p & 0xFFFFFF) == 0;
    }
    EXPECT_GT(here, 1500) << "tick " << tick << ": the worm is too small or out of view";
    drawn += here;
    frames++;
  }
  worm_part.unload(&context);
  ASSERT_GT(frames, 50);
  EXPECT_GT(dark, drawn / 20) << "share of the body in shadow";
  EXPECT_LT(dark, drawn / 4) << "share of the body drawn dark";
  EXPECT_LT(black, drawn / 8) << "share of the body drawn black";
  // The brightest channel's 20th and 80th percentiles over the body.
  auto percentile = [&](double p) {
    long seen = 0;
    for (int v = 0; v < 256; v++)
      if ((seen += brightness[v]) >= p * drawn) return v;
    return 255;
  };
  EXPECT_GE(percentile(0.8) - percentile(0.2), 50) << "spread of the shading across the body";
}

// Each credit the cues show is drawn whole at both turns of the sway: the
// credits part brightens every view pixel under the picture's text, and
// none of the text falls off either side of the view.
TEST_F(Mkdata, CreditsStayWholeInTheViewAtBothTurnsOfTheSway) {
  InDir in(built->loose);
  static DemoContext context{};
  context.driver = &dx7_driver;
  context.wait_frame = [] {};
  ASSERT_EQ(credits_part.load(&context), 1);
  credits_part.start(&context);
  CreditsState* s = credits_state();
  s->light = 32.0f;
  const int n = s->view->width * s->view->height;
  for (int index = 0; index < CREDITS_SHOWN_PICTURES; index++) {
    const Picture* picture = s->pictures[index];
    int text = 0;
    for (int i = 0; i < picture->width * picture->height; i++) text += picture->indices[i] != 1;
    for (float sway : {0.5f * 3.14159265f, 1.5f * 3.14159265f}) {
      SCOPED_TRACE(testing::Message() << "picture " << index << ", sway " << sway);
      s->picture_index = index;
      s->sway_angle = sway;
      // The whole background (the four refresh phases) without the
      // picture, then its first phase again with the picture.
      s->picture_level = 0.0f;
      s->refresh_phase = 0;
      for (int phase = 0; phase < 4; phase++) credits_part.frame(&context);
      std::vector<uint32_t> plain(s->view->pixels, s->view->pixels + n);
      s->picture_level = 63.0f;
      s->refresh_phase = 0;
      credits_part.frame(&context);
      int brightened = 0;
      for (int i = 0; i < n; i++) brightened += s->view->pixels[i] != plain[i];
      EXPECT_EQ(brightened, text);
    }
  }
  credits_part.unload(&context);
  credits_release_panels();
}

std::vector<std::pair<int, uint8_t>> module_syncs(const std::vector<uint8_t>& xm) {
  XmSyncTable table;
  char error[128] = "";
  std::vector<std::pair<int, uint8_t>> out;
  if (xm_read(xm.data(), xm.size(), &table, error, sizeof error) != XM_READ_OK) {
    ADD_FAILURE() << error;
    return out;
  }
  int row0 = 0;
  for (int order = 0; order < table.song_length; order++) {
    int rows = xm_rows_at(table, order);
    for (int r = 0; r < rows; r++) {
      int count = 0;
      const uint8_t* codes = xm_codes_at(table, order, r, &count);
      for (int k = 0; k < count; k++) out.push_back({row0 + r, codes[k]});
    }
    row0 += rows;
  }
  return out;
}

TEST_F(Mkdata, ModuleSyncCodesAreTheTimeline) {
  std::vector<std::pair<int, uint8_t>> syncs = module_syncs(built->tree.files.at("velmora.xm"));
  const std::vector<TimelineCue>& cues = timeline_cues();
  ASSERT_EQ(syncs.size(), cues.size());
  for (size_t i = 0; i < cues.size(); i++) {
    EXPECT_EQ(syncs[i].first, timeline_cue_row(cues[i])) << cues[i].what;
    EXPECT_EQ(syncs[i].second, cues[i].code) << cues[i].what;
  }
}

// The frame (in timer ticks) of the k-th occurrence of a code.
double cue_frame(uint8_t code, int occurrence = 0) {
  for (const TimelineCue& c : timeline_cues())
    if (c.code == code && occurrence-- == 0) return timeline_cue_frame(c);
  ADD_FAILURE() << "no cue " << static_cast<int>(code);
  return 0;
}

TEST_F(Mkdata, TimelineGivesEveryPartTheTimeItsCourseNeeds) {
  const std::vector<TimelineCue>& cues = timeline_cues();
  ASSERT_EQ(cues.front().code, 0x00);
  EXPECT_LT(timeline_cue_frame(cues[0]), 3 / TIMELINE_FRAME_SECONDS);
  EXPECT_LT(cue_frame(0x01), 3 / TIMELINE_FRAME_SECONDS);
  // Codes on separate rows, at least a few ticks apart (only the newest code
  // of a pass is acted on).
  for (size_t i = 1; i < cues.size(); i++)
    EXPECT_GE(timeline_cue_frame(cues[i]) - timeline_cue_frame(cues[i - 1]), 3.0) << cues[i].what;
  // The parts start in the show's order, each made current after its start.
  const int order[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  double previous = -1;
  for (int part : order) {
    double start = cue_frame(static_cast<uint8_t>(part << 4)), current = cue_frame(static_cast<uint8_t>(part << 4 | 1));
    EXPECT_GT(start, previous) << part;
    EXPECT_GT(current, start) << part;
    previous = current;
  }
  // On the beat grid: every part after the first is made current on a bar
  // line a row after its start, and every cue with something to see sits on
  // a beat (stops, a row or two before a start, may fall between).
  for (const TimelineCue& c : cues) {
    int low = c.code & 0x0F, part = c.code >> 4;
    if (low == 1 && part > 0) {
      EXPECT_EQ(c.row, 0) << c.what;
      EXPECT_EQ(timeline_cue_row(c) - 1, timeline_cue_row(*std::find_if(cues.begin(), cues.end(), [&](const TimelineCue& s) {
                  return s.code == (part << 4);
                }))) << c.what;
    }
    if (low >= 3) {
      EXPECT_EQ(c.row % 4, 0) << c.what;
    }
  }
  // Cues each part counts on, as (code, occurrences).
  const std::pair<uint8_t, int> used[] = {{0x03, 1}, {0x04, 1}, {0x05, 1}, {0x06, 1}, {0x07, 1}, {0x13, 5},
                                          {0x23, 1}, {0x43, 2}, {0x44, 1}, {0x53, 1}, {0x63, 2}, {0x64, 1},
                                          {0x65, 1}, {0x66, 1}, {0x93, 1}, {0xC4, 2}};
  for (auto [code, count] : used) {
    int seen = 0;
    for (const TimelineCue& c : cues) seen += c.code == code;
    EXPECT_EQ(seen, count) << static_cast<int>(code);
  }
  struct Span {
    const char* what;
    uint8_t from;
    int from_occurrence;
    uint8_t to;
    double min_ticks;
  };
  const Span spans[] = {
      {"the reveal completes before the scene", 0x04, 0, 0x05, 1023},
      {"the opening fade (to level 63 at 0.5 a tick) before the reveal", 0x03, 0, 0x04, 64},
      {"the title fade (63 rows at 0.5 a tick) before the credits", 0x07, 0, 0x11, 126},
      {"the five credits, 62 ticks each, before the water", 0x13, 4, 0x20, 62},
      // fade-in 31, the torus from x 232 past the left edge at 0.6 a tick
      {"the torus crosses before the water's cue", 0x21, 0, 0x23, 31 + (232 + 340) / 0.6},
      {"the water's wipe (161 rows at 3 a tick) before the next start", 0x23, 0, 0x30, 54},
      {"the displacement's reveal (168 updates) before its second mode", 0x41, 0, 0x43, 168},
      // (the lines that slide apart may stop short: the next start covers them)
      {"the displacement's wipe blanks the view (80 ticks) before the stop", 0x44, 0, 0x42, 80},
      {"the bubble picture fades into the background (e from 32 by 2 a tick past 0xEF) before the stop", 0x53, 0,
       0x52, (0xEF - 32) / 2.0},
      {"the tunnel's gather (64 frames) before the burst", 0x64, 0, 0x65, 64},
      {"the tunnel's fade (1300 particles at 16 a tick) before the zoom", 0x66, 0, 0x70, 1300 / 16.0},
      {"the zoom runs to its last ring before the next start", 0x71, 0, 0x80, (FRACTAL_LAST_SHIFT + 1) / 0.75},
      // the star's own burst at path time 140 comes after its path has taken it
      // out of the view, by path time 136
      {"the star flies out of the view (path 136 at 0.095 a tick)", 0x81, 0, 0x82, 136 / 0.095},
      {"the picture's fade-out (32 ticks)", 0x93, 0, 0xA0, 32},
      {"the end text's fade (124 ticks) before the show ends", 0xC4, 0, 0xC4, 124},
  };
  for (const Span& s : spans) {
    double from = cue_frame(s.from, s.from_occurrence);
    double to = s.from == s.to ? cue_frame(s.to, 1) : cue_frame(s.to);
    EXPECT_GE(to - from, s.min_ticks) << s.what;
  }
  // The second raytracing part stays inside its frames at 0.05 a tick, and
  // shows most of them.
  double shown = (cue_frame(0xB0) - cue_frame(0xA1)) * 0.05;
  EXPECT_LT(shown, TRACE2_FRAMES - 1) << "second raytracing part outruns trace2.dat";
  EXPECT_GT(shown, 0.9 * (TRACE2_FRAMES - 1)) << "second raytracing part shows too little of trace2.dat";
  // 0xC0 sets the last part before the cue that ends the show, which is the last code.
  EXPECT_EQ(cues.back().code, 0xC4);
  EXPECT_LT(cue_frame(0xC0), cue_frame(0xC4, 1));
}

TEST_F(Mkdata, ModulePlaysInLibopenmptAtSafeLevels) {
  const std::vector<uint8_t>& xm = built->tree.files.at("velmora.xm");
  openmpt_module* m = openmpt_module_create_from_memory2(xm.data(), xm.size(), nullptr, nullptr, nullptr, nullptr,
                                                         nullptr, nullptr, nullptr);
  ASSERT_NE(m, nullptr);
  EXPECT_GE(openmpt_module_get_duration_seconds(m), 240.0);
  EXPECT_LE(openmpt_module_get_duration_seconds(m), 360.0);
  EXPECT_GE(openmpt_module_get_num_channels(m), 8);
  // A few seconds from the intro, the credits' beat and the tunnel's peak.
  const double starts[] = {30.0, 50.0, 150.0};
  std::vector<float> left(48000 * 4), right(48000 * 4);
  for (double start : starts) {
    SCOPED_TRACE(start);
    openmpt_module_set_position_seconds(m, start);
    size_t got = openmpt_module_read_float_stereo(m, 48000, left.size(), left.data(), right.data());
    ASSERT_EQ(got, left.size());
    double sum = 0, peak = 0;
    for (size_t i = 0; i < got; i++) {
      sum += left[i] * left[i] + right[i] * right[i];
      peak = std::max({peak, std::fabs(static_cast<double>(left[i])), std::fabs(static_cast<double>(right[i]))});
    }
    double rms = std::sqrt(sum / (2.0 * got));
    EXPECT_GT(rms, 0.02);  // not silent
    EXPECT_LT(peak, 0.95);  // not clipping
  }
  // The W effects as libopenmpt keeps them: command 37, parameter untouched.
  int order = 0;
  for (const TimelineCue& cue : timeline_cues()) {
    int row = timeline_cue_row(cue);
    order = row / MODULE_PATTERN_ROWS;
    int pattern = openmpt_module_get_order_pattern(m, order);
    EXPECT_EQ(openmpt_module_get_pattern_row_channel_command(m, pattern, row % MODULE_PATTERN_ROWS, MODULE_SYNC_CHANNEL,
                                                             OPENMPT_MODULE_COMMAND_EFFECT),
              37);
    EXPECT_EQ(openmpt_module_get_pattern_row_channel_command(m, pattern, row % MODULE_PATTERN_ROWS, MODULE_SYNC_CHANNEL,
                                                             OPENMPT_MODULE_COMMAND_PARAMETER),
              cue.code);
  }
  openmpt_module_destroy(m);
}

// The builder's own elementary functions agree with the C library to within
// a few units in the last place over the ranges the art and the synthesis use.
TEST(MkdataMath, PortableFunctionsMatchTheLibrary) {
  struct Case {
    const char* name;
    double (*ours)(double);
    double (*libm)(double);
    double lo, hi;
  };
  const Case cases[] = {
      {"sin", pm::sin, ::sin, -200, 200},   {"cos", pm::cos, ::cos, -200, 200},
      {"exp", pm::exp, ::exp, -50, 50},     {"log", pm::log, ::log, 1e-9, 1e9},
      {"atan", pm::atan, ::atan, -50, 50},  {"asin", pm::asin, ::asin, -1, 1},
      {"acos", pm::acos, ::acos, -1, 1},    {"tanh", pm::tanh, ::tanh, -25, 25},
  };
  for (const Case& c : cases)
    for (int i = 0; i <= 4000; i++) {
      double x = c.name[0] == 'l' ? c.lo * std::pow(c.hi / c.lo, i / 4000.0) : c.lo + (c.hi - c.lo) * i / 4000.0;
      double want = c.libm(x), got = c.ours(x);
      ASSERT_NEAR(got, want, 4e-15 * std::max(1.0, std::fabs(want))) << c.name << "(" << x << ")";
    }
  const double pairs[][2] = {{1, 1}, {-1, 1}, {1, -1}, {-1, -1}, {0, -3}, {3, 0}, {-3, 0}, {1e-9, -2}};
  for (const auto& p : pairs) EXPECT_NEAR(pm::atan2(p[0], p[1]), ::atan2(p[0], p[1]), 4e-15) << p[0] << ", " << p[1];
  EXPECT_NEAR(pm::pow(2.0, 0.5), std::sqrt(2.0), 1e-15);
  EXPECT_NEAR(pm::pow(0.99, 1366.0), ::pow(0.99, 1366.0), 1e-18);
}

// Each pitched instrument, alone in a one-row module, sounds the note it is
// given: the fundamental found by autocorrelation is within 1% of the note.
TEST(MkdataInstruments, PitchedInstrumentsPlayTheirNotesInTune) {
  struct Case {
    int instrument, midi;
  };
  const Case cases[] = {{INSTR_BASS, 33}, {INSTR_BASS, 45}, {INSTR_PAD, 57}, {INSTR_PAD, 64},
                        {INSTR_LEAD, 69}, {INSTR_LEAD, 81}, {INSTR_PLUCK, 72}, {INSTR_BELL, 76}};
  std::vector<XmInstrument> instruments = synth_instruments();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "instrument " << c.instrument << " note " << c.midi);
    XmModule m;
    m.channels = 2;
    m.instruments = instruments;
    XmPattern pat;
    pat.rows = 16;
    pat.cells.assign(32, XmCell{});
    pat.cells[0].note = static_cast<uint8_t>(c.midi - 11);
    pat.cells[0].instrument = static_cast<uint8_t>(c.instrument);
    m.patterns.push_back(pat);
    m.orders.push_back(0);
    std::vector<uint8_t> xm = xm_encode(m);
    openmpt_module* mod = openmpt_module_create_from_memory2(xm.data(), xm.size(), nullptr, nullptr, nullptr, nullptr,
                                                             nullptr, nullptr, nullptr);
    ASSERT_NE(mod, nullptr);
    const int rate = 48000;
    std::vector<float> buf(rate / 2);
    ASSERT_EQ(openmpt_module_read_float_mono(mod, rate, buf.size(), buf.data()), buf.size());
    openmpt_module_destroy(mod);
    double expected = 440.0 * std::pow(2.0, (c.midi - 69) / 12.0);
    // Autocorrelation over 0.2 s from 0.1 s, lags from 0.7 to 1.4 periods:
    // the best lag is one period.
    int start = rate / 10, length = rate / 5;
    int lo = static_cast<int>(rate / expected * 0.7), hi = static_cast<int>(rate / expected * 1.4);
    double best = -1e30;
    int best_lag = 0;
    for (int lag = lo; lag <= hi; lag++) {
      double sum = 0;
      for (int i = 0; i < length; i++) sum += buf[start + i] * buf[start + i + lag];
      if (sum > best) {
        best = sum;
        best_lag = lag;
      }
    }
    ASSERT_GT(best, 0);
    EXPECT_NEAR(rate / static_cast<double>(best_lag) / expected, 1.0, 0.01);
  }
}

TEST_F(Mkdata, PackedAndLooseTreesGiveTheSameBytesThroughTheFileLayer) {
  // Only archives (and the module, and the record of what was written) in the
  // packed tree, so nothing falls back to a loose copy.
  for (const auto& entry : fs::recursive_directory_iterator(built->packed)) {
    if (!entry.is_regular_file()) continue;
    std::string rel = fs::relative(entry.path(), built->packed).generic_string();
    EXPECT_TRUE(rel == "velmora.xm" || rel == TREE_MANIFEST || (rel.rfind("data/", 0) == 0 && rel.size() > 4 &&
                                        rel.compare(rel.size() - 4, 4, ".dbf") == 0 && rel.find('/', 5) == std::string::npos))
        << rel;
  }
  InDir in(built->packed);
  int checked = 0;
  for (const auto& [path, bytes] : built->tree.files) {
    if (path.rfind("data/", 0) != 0) continue;
    SCOPED_TRACE(path);
    char archive[DATA_PATH_MAX], name[DATA_PATH_MAX];
    ASSERT_EQ(resolve_path(path.c_str(), archive, name), 1);
    EXPECT_NE(archive[0], 0);  // found in an archive
    int32_t size = -1;
    void* data = load_whole(path.c_str(), &size);
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(static_cast<size_t>(size), bytes.size());
    EXPECT_EQ(std::memcmp(data, bytes.data(), bytes.size()), 0);
    counted_free(data);
    checked++;
  }
  EXPECT_GT(checked, 40);
}

TEST_F(Mkdata, TwoBuildsAreByteIdentical) {
  DataTree again;
  std::string error;
  ASSERT_TRUE(mkdata_build_tree(&again, built->root.string(), 3, &error)) << error;
  ASSERT_EQ(again.files.size(), built->tree.files.size());
  for (const auto& [path, bytes] : built->tree.files) {
    auto it = again.files.find(path);
    ASSERT_NE(it, again.files.end()) << path;
    EXPECT_TRUE(it->second == bytes) << path << " differs between two builds";
  }
}

}  // namespace
