// The show's data tree while the content builder makes it: every file by its
// path under the output directory ("data/intro/lady/test2.v3d", "velmora.xm"),
// kept in path order so that writing and packing are the same on every run.
// The builder's units add files; main writes the tree loose or packed.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct DataTree {
  std::map<std::string, std::vector<uint8_t>> files;
};

void tree_add(DataTree* tree, const std::string& path, std::vector<uint8_t> bytes);
void tree_add_text(DataTree* tree, const std::string& path, const std::string& text);
// Moves every file of src into tree; a path present in both is an error
// (reported through the return value), since two units must never make one file.
bool tree_merge(DataTree* tree, DataTree* src, std::string* error);

// Lists, in the output directory, every file the last run wrote there: a run
// replaces those and removes the ones it no longer makes, and never touches
// any other file.
constexpr const char* TREE_MANIFEST = ".velmora-mkdata";

// Writes every file below out_dir, creating directories as needed. Each file
// goes through a temporary and a rename, so a failed run leaves the old ones.
bool tree_write_loose(const DataTree& tree, const std::string& out_dir, std::string* error);
// Writes the files outside data/ loose and packs each top-level data folder
// (data/<name>/...) into data/<name>.dbf, its entries LZO1X-compressed and
// scrambled, named by their path below the folder ("lady/test2.v3d"). Files
// directly in data/ stay loose. The archives are encoded on `threads` threads.
bool tree_write_packed(const DataTree& tree, const std::string& out_dir, int threads,
                       std::string* error);
// Reads every regular file below dir/prefix into tree under prefix/...
bool tree_read_dir(DataTree* tree, const std::string& dir, const std::string& prefix,
                   std::string* error);
// The archive layout tree_write_packed uses: top-level data folder of a path
// ("data/intro/lady/x.v3o" -> "intro"), or "" for a file outside any folder.
std::string tree_archive_folder(const std::string& path);
