// velmora-mkdata OUTDIR [--pack] [--loose DIR] [--threads N] [--preview DIR]:
// writes the show's module and data tree into OUTDIR (loose, or packed into one archive
// per top-level data folder with --pack; --loose DIR writes the loose tree
// there as well, from the same run; --preview DIR writes a PNG of every
// picture).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/mkdata/mkdata.h"

static int usage() {
  std::fprintf(stderr, "usage: velmora-mkdata OUTDIR [--pack] [--loose DIR] [--threads N] [--preview DIR]\n");
  return 2;
}

int main(int argc, char** argv) {
  MkdataOptions options;
  for (int i = 1; i < argc; i++) {
    if (!std::strcmp(argv[i], "--pack")) {
      options.pack = true;
    } else if (!std::strcmp(argv[i], "--loose") && i + 1 < argc) {
      options.loose_dir = argv[++i];
    } else if (!std::strcmp(argv[i], "--preview") && i + 1 < argc) {
      options.preview_dir = argv[++i];
    } else if (!std::strcmp(argv[i], "--threads") && i + 1 < argc) {
      options.threads = std::atoi(argv[++i]);
      if (options.threads < 1 || options.threads > 64) return usage();
    } else if (argv[i][0] == '-' || !options.out_dir.empty()) {
      return usage();
    } else {
      options.out_dir = argv[i];
    }
  }
  if (options.out_dir.empty()) return usage();
  std::string error;
  if (!mkdata_run(options, &error)) {
    std::fprintf(stderr, "velmora-mkdata: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
