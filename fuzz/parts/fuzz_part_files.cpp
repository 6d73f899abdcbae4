// A part loaded with one of its pictures or meshes replaced by arbitrary
// bytes: the first input byte picks the file (among every ".vio" and ".v3o"
// the content builder makes for the parts that read them), the rest is the
// file. Pictures and meshes of any size, or none, must end in the part's own
// failure or in frames drawn within the part's buffers; the part's size
// checks are what is fuzzed here.
#include "effects3d/credits.h"
#include "fuzz/parts/part_fixture.h"

namespace {

std::vector<PartFile> files;
void release_panels() { credits_release_panels(); }

void (*after_unload(const DemoPart* part))() { return part == &credits_part ? release_panels : nullptr; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  files = part_files(part_fixture_setup(PART_CONTENT, PART_CONTENT_COUNT));
  for (const PartFile& file : files) part_fixture_warm(*file.part, after_unload(file.part));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || files.empty()) return 0;
  const PartFile& file = files[data[0] % files.size()];
  part_fixture_write(file.path, data + 1, size - 1);
  part_fixture_round(*file.part, 2, 1.0f, after_unload(file.part));
  part_fixture_restore(file.path);
  return 0;
}
