#include "tools/mkdata/data_tree.h"

#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "services/archive.h"
#include "tools/writers/atomic_file.h"
#include "tools/writers/dbf_writer.h"

namespace fs = std::filesystem;

void tree_add(DataTree* tree, const std::string& path, std::vector<uint8_t> bytes) {
  tree->files[path] = std::move(bytes);
}

void tree_add_text(DataTree* tree, const std::string& path, const std::string& text) {
  tree->files[path] = std::vector<uint8_t>(text.begin(), text.end());
}

bool tree_merge(DataTree* tree, DataTree* src, std::string* error) {
  for (auto& [path, bytes] : src->files) {
    if (tree->files.count(path)) {
      *error = "two units made " + path;
      return false;
    }
    tree->files[path] = std::move(bytes);
  }
  src->files.clear();
  return true;
}

namespace {

// One file of the output: its path below the output directory and its bytes.
using OutputFile = std::pair<std::string, const std::vector<uint8_t>*>;

// A path the manifest may name: relative, without empty, "." or ".."
// components, so that a damaged manifest cannot reach outside the folder.
bool safe_relative(const std::string& path) {
  if (path.empty() || path[0] == '/') return false;
  size_t start = 0;
  for (;;) {
    const size_t slash = path.find('/', start);
    const std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string::npos) return true;
    start = slash + 1;
  }
}

std::set<std::string> read_manifest(const fs::path& dir) {
  std::set<std::string> paths;
  std::ifstream in(dir / TREE_MANIFEST);
  for (std::string line; std::getline(in, line);)
    if (safe_relative(line)) paths.insert(line);
  return paths;
}

bool write_manifest(const fs::path& dir, const std::set<std::string>& paths, std::string* error) {
  std::string text;
  for (const std::string& path : paths) text += path + "\n";
  return atomic_write((dir / TREE_MANIFEST).string(), text.data(), text.size(), error);
}

bool write_file(const fs::path& path, const std::vector<uint8_t>& bytes, std::string* error) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) {
    *error = "cannot make " + path.parent_path().string() + ": " + ec.message();
    return false;
  }
  return atomic_write(path.string(), bytes.data(), bytes.size(), error);
}

// Removes a file an earlier run wrote (only a regular file), then every
// folder above it up to dir that is left empty.
void remove_stale(const fs::path& dir, const std::string& path) {
  std::error_code ec;
  fs::path file = dir / path;
  if (!fs::is_regular_file(fs::symlink_status(file, ec))) return;
  fs::remove(file, ec);
  for (fs::path up = fs::path(path).parent_path(); !up.empty(); up = up.parent_path())
    if (!fs::remove(dir / up, ec)) break;  // not empty (or not there): stop
}

// Writes the files below dir in place of what the last run wrote there. The
// manifest lists every file a run wrote, so that the next run removes those
// it no longer makes and nothing else: files of the user's own in the folder
// stay. It names the new files before they are written, so a run that fails
// half-way still knows them.
bool write_output(const std::string& dir, const std::vector<OutputFile>& files, std::string* error) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  const std::set<std::string> old = read_manifest(dir);
  std::set<std::string> now;
  for (const OutputFile& file : files) now.insert(file.first);
  std::set<std::string> both = old;
  both.insert(now.begin(), now.end());
  if (!write_manifest(dir, both, error)) return false;
  for (const OutputFile& file : files)
    if (!write_file(fs::path(dir) / file.first, *file.second, error)) return false;
  for (const std::string& path : old)
    if (!now.count(path)) remove_stale(dir, path);
  return write_manifest(dir, now, error);
}

}  // namespace

bool tree_write_loose(const DataTree& tree, const std::string& out_dir, std::string* error) {
  std::vector<OutputFile> files;
  for (const auto& [path, bytes] : tree.files) files.emplace_back(path, &bytes);
  return write_output(out_dir, files, error);
}

std::string tree_archive_folder(const std::string& path) {
  if (path.rfind("data/", 0) != 0) return "";
  size_t slash = path.find('/', 5);
  if (slash == std::string::npos) return "";
  return path.substr(5, slash - 5);
}

bool tree_write_packed(const DataTree& tree, const std::string& out_dir, int threads,
                       std::string* error) {
  std::map<std::string, std::vector<DbfEntrySource>> archives;
  std::vector<OutputFile> files;
  for (const auto& [path, bytes] : tree.files) {
    std::string folder = tree_archive_folder(path);
    if (folder.empty()) {
      files.emplace_back(path, &bytes);
      continue;
    }
    DbfEntrySource entry;
    entry.name = path.substr(5 + folder.size() + 1);
    entry.data = bytes;
    entry.flags = ARCHIVE_FLAG_LZO | ARCHIVE_FLAG_SCRAMBLED;
    archives[folder].push_back(std::move(entry));
  }
  // A fixed partition of the archives over the threads: archive k goes to
  // thread k % threads, and each result lands in its own slot.
  std::vector<std::string> names;
  for (const auto& kv : archives) names.push_back(kv.first);
  std::vector<std::vector<uint8_t>> encoded(names.size());
  if (threads < 1) threads = 1;
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; t++)
    workers.emplace_back([&, t] {
      for (size_t k = static_cast<size_t>(t); k < names.size(); k += static_cast<size_t>(threads))
        encoded[k] = dbf_encode(archives[names[k]]);
    });
  for (auto& w : workers) w.join();
  for (size_t k = 0; k < names.size(); k++) files.emplace_back("data/" + names[k] + ".dbf", &encoded[k]);
  return write_output(out_dir, files, error);
}

bool tree_read_dir(DataTree* tree, const std::string& dir, const std::string& prefix,
                   std::string* error) {
  fs::path root = fs::path(dir) / prefix;
  std::error_code ec;
  if (!fs::exists(root, ec)) return true;
  std::vector<fs::path> paths;
  for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (ec) break;
    if (it->is_regular_file()) paths.push_back(it->path());
  }
  if (ec) {
    *error = "cannot list " + root.string();
    return false;
  }
  for (const auto& p : paths) {
    std::ifstream in(p, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.eof() && in.fail()) {
      *error = "cannot read " + p.string();
      return false;
    }
    std::string rel = fs::relative(p, dir).generic_string();
    tree->files[rel] = std::move(bytes);
  }
  return true;
}
