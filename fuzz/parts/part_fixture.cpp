/*
 * Builds the parts' data in memory, copies it to a temporary working directory, and runs one part
 * at a time from load to unload while balancing the counted blocks. Setup has to come first: it
 * fills the shared fixture, whose tree is the reference copy for restoring overwritten files and
 * whose context is handed to the part in each round. Warm and checked rounds share one routine and
 * differ in whether its block balance is judged. A fatal exit arrives as an exception, caught
 * around the load alone.
 */
#include "fuzz/parts/part_fixture.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <vector>

#include "display/dx7_driver.h"
#include "effects2d/bubbles.h"
#include "effects2d/displacement.h"
#include "effects2d/end_part.h"
#include "effects2d/fractal_zoom.h"
#include "effects2d/picture_part.h"
#include "effects2d/tunnel.h"
#include "effects3d/credits.h"
#include "effects3d/env_objects.h"
#include "effects3d/intro.h"
#include "effects3d/water.h"
#include "effects3d/worm.h"
#include "services/alloc.h"
#include "services/fatal.h"
#include "services/sine_table.h"
#include "tools/mkdata/content_bubbles.h"
#include "tools/mkdata/content_credits.h"
#include "tools/mkdata/content_displacement.h"
#include "tools/mkdata/content_end.h"
#include "tools/mkdata/content_env_objects.h"
#include "tools/mkdata/content_fractal.h"
#include "tools/mkdata/content_intro.h"
#include "tools/mkdata/content_picture.h"
#include "tools/mkdata/content_tunnel.h"
#include "tools/mkdata/content_water.h"
#include "tools/mkdata/content_worm.h"

namespace {

struct FuzzFatal {
  int code;
};

struct FixtureState {
  DemoContext context{};
  DataTree tree;
};
FixtureState fixture;

void throw_fatal(int code) { throw FuzzFatal{code}; }
// Empty, so a part that calls wait_frame carries on at once.
void count_wait() {}
// Binds the second argument, since a ContentUnit takes the tree and nothing else.
void fractal_content(DataTree* tree) { content_fractal(tree, 4); }

// The data folder each part reads its pictures and meshes from.
struct PartFolder {
  // The closing slash matters to the prefix test: "data/mask/" cannot match a folder that merely
  // starts with "data/mask".
  const char* folder;
  const DemoPart* part;
};
const PartFolder PART_FOLDERS[] = {
    {"data/intro/", &intro_part},         {"data/credits/", &credits_part},  {"data/water/", &water_part},
    {"data/mucker/", &displacement_part}, {"data/p1pic/", &bubbles_part},    {"data/tunnel/", &tunnel_part},
    {"data/fzoom/", &fractal_zoom_part},  {"data/kivra/", &env_objects_part}, {"data/picvisa/", &picture_part},
    {"data/mask/", &worm_part},           {"data/endpart/", &end_part},
};

bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

const ContentUnit PART_CONTENT[] = {content_intro,   content_credits,     content_water,   content_displacement,
                                    content_bubbles, content_tunnel,      fractal_content, content_env_objects,
                                    content_picture, content_worm,        content_end};
const size_t PART_CONTENT_COUNT = sizeof PART_CONTENT / sizeof PART_CONTENT[0];

std::vector<PartFile> part_files(const DataTree& tree) {
  std::vector<PartFile> files;
  for (const auto& entry : tree.files) {
    const std::string& path = entry.first;
    if (!ends_with(path, ".vio") && !ends_with(path, ".v3o")) continue;
    // No folder here is a prefix of another, so a file is listed at most once; one outside these
    // folders is left out. The resulting positions are the index bytes in the seeds, so a changed
    // order makes old seeds pick other files.
    for (const PartFolder& f : PART_FOLDERS)
      if (path.rfind(f.folder, 0) == 0) files.push_back({path, f.part});
  }
  return files;
}

DataTree part_fixture_content(const ContentUnit* content, size_t content_count) {
  DataTree tree;
  for (size_t i = 0; i < content_count; ++i) {
    DataTree part;
    content[i](&part);
    std::string error;
    if (!tree_merge(&tree, &part, &error)) {
      fprintf(stderr, "%s\n", error.c_str());
      abort();
    }
  }
  return tree;
}

void part_fixture_write(const std::string& path, const uint8_t* data, size_t size) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  FILE* out = fopen(path.c_str(), "wb");
  // An empty file skips fwrite, because an empty vector's data pointer may be null.
  if (!out || (size && fwrite(data, 1, size, out) != size) || fclose(out) != 0) abort();
}

void part_fixture_restore(const std::string& path) {
  const std::vector<uint8_t>& bytes = fixture.tree.files.at(path);
  part_fixture_write(path, bytes.data(), bytes.size());
}

const DataTree& part_fixture_setup(const ContentUnit* content, size_t content_count) {
  // Static because mkdtemp writes the final name into it and the exit handler reads it after this
  // function has returned.
  static char pattern[] = "/tmp/velmora-fuzz-part-XXXXXX";
  if (!mkdtemp(pattern) || chdir(pattern) != 0) abort();
  atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(pattern, ignored);
  });
  fixture.tree = part_fixture_content(content, content_count);
  // The tree's paths are relative, so they land in the scratch folder only because chdir came
  // before.
  for (const auto& [path, bytes] : fixture.tree.files) part_fixture_write(path, bytes.data(), bytes.size());
  build_sine_table();
  dx7_driver.setup();
  fixture.context.driver = &dx7_driver;
  fixture.context.wait_frame = count_wait;
  set_fatal_handler(throw_fatal);
  if (!freopen("/dev/null", "w", stdout)) abort();
  return fixture.tree;
}

namespace {

// One round; the number of counted blocks it left over.
int32_t run_round(const DemoPart& part, int frames, float ticks, void (*after_unload)()) {
  DemoContext* context = &fixture.context;
  context->frame_clock = 0.0f;
  // The clock and this pointer outlive a round; resetting them keeps one input from depending on
  // the one before.
  dx7_driver.current = nullptr;
  float* table = sine_table;
  // Taken before the load. A load that rebuilds the sine table adds one block and freeing the old
  // table removes one, which leaves the balance at 0.
  const int32_t blocks = mem_live_blocks();
  int loaded = 0;
  try {
    loaded = part.load(context);
  } catch (const FuzzFatal&) {
    loaded = -1;
  }
  // Some loads build the shared table again; the show keeps every old one,
  // the fuzzer only the current.
  if (sine_table != table) counted_free(table);
  // Only exactly 1 counts as loaded; 0 and the -1 of a fatal exit both go straight to unload.
  if (loaded == 1) {
    part.start(context);
    for (int i = 0; i < frames; ++i) {
      part.update(context);
      part.frame(context);
      context->frame_clock = context->frame_clock.load() + ticks;
    }
  }
  // A load cut short by a fatal exit leaves its blocks in the part's state,
  // which unload releases (after a failed load it finds nothing left).
  part.unload(context);
  // Has to run before the count below, or the blocks it releases would be reported as left over.
  if (after_unload) after_unload();
  return mem_live_blocks() - blocks;
}

}  // namespace

void part_fixture_round(const DemoPart& part, int frames, float ticks, void (*after_unload)()) {
  const int32_t left = run_round(part, frames, ticks, after_unload);
  // A negative balance, more blocks freed than the round took, aborts as well.
  if (left == 0) return;
  fprintf(stderr, "part \"%s\": %d counted blocks left after unload\n", part.name, static_cast<int>(left));
  abort();
}

// The balance is ignored because textures cached by a first load are still held afterwards.
void part_fixture_warm(const DemoPart& part, void (*after_unload)()) { run_round(part, 1, 1.0f, after_unload); }
