// The content builder's driver: makes the whole tree (every part's data and
// the module) on a fixed set of worker threads, then writes it loose, packed,
// or both. velmora-mkdata and the tests call it.
#pragma once
#include <string>

#include "tools/mkdata/data_tree.h"

struct MkdataOptions {
  std::string out_dir;
  bool pack = false;       // out_dir gets archives instead of loose data files
  std::string loose_dir;   // if set, also the loose tree here
  int threads = 4;
  std::string preview_dir;  // if set, a PNG of every picture here
};

// Every file of the show in memory, the raytracer's files included (they are
// written through a staging folder below stage_dir, which is removed again).
bool mkdata_build_tree(DataTree* tree, const std::string& stage_dir, int threads, std::string* error);
// Writes the tree as the options say. Refuses a loose folder that is the
// output folder itself.
bool mkdata_run(const MkdataOptions& options, std::string* error);
// True when both paths name one folder (after links and "..").
bool mkdata_same_folder(const std::string& a, const std::string& b);
