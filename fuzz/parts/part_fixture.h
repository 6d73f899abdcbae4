// Shared by the part fuzzers: a scratch folder holding the real data of the
// parts from the content builder, the full-screen driver composing into its
// image without a display, a context whose wait_frame only counts, and one
// round per input: write the fuzzed file, load the part (a fatal exit, which
// the show would end on, throws here and counts as a failed load), draw a few
// frames when it loaded, unload, and check that every counted block came back.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "demo/demo_part.h"
#include "tools/mkdata/data_tree.h"

using ContentUnit = void (*)(DataTree*);

// Makes the scratch folder and enters it, writes every file of the content
// units' trees there, sets up the driver, the sine table and the fatal
// handler, and sends standard output to /dev/null. Returns the tree written.
const DataTree& part_fixture_setup(const ContentUnit* content, size_t content_count);
// The tree of the given content units (for the seed writer and the fixture).
DataTree part_fixture_content(const ContentUnit* content, size_t content_count);

// Every content unit of the parts that read pictures or meshes.
extern const ContentUnit PART_CONTENT[];
extern const size_t PART_CONTENT_COUNT;
// A picture or mesh of the tree and the part that loads it; in path order,
// which is what the first byte of a fuzz_part_files input picks from.
struct PartFile {
  std::string path;
  const DemoPart* part;
};
std::vector<PartFile> part_files(const DataTree& tree);
void part_fixture_write(const std::string& path, const uint8_t* data, size_t size);
// Puts the fixture's own copy of path back.
void part_fixture_restore(const std::string& path);
// Load, frames passes (update and frame, the clock advancing by ticks each)
// when the load succeeded, unload; after_unload (if any) releases what the
// part keeps beyond its unload. Aborts when a counted block is left over.
void part_fixture_round(const DemoPart& part, int frames, float ticks = 1.0f, void (*after_unload)() = nullptr);
// One load and unload of the part on the fixture's own data, before any
// round: the meshes' textures stay in the process-wide texture cache from
// their first load on, and must be there before the rounds count blocks.
void part_fixture_warm(const DemoPart& part, void (*after_unload)() = nullptr);
