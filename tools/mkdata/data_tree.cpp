#include "tools/mkdata/data_tree.h"

#include <filesystem>
#include <fstream>
#include <thread>

#include "services/archive.h"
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

static bool write_file(const fs::path& path, const std::vector<uint8_t>& bytes, std::string* error) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) {
    *error = "cannot write " + path.string();
    return false;
  }
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    *error = "short write to " + path.string();
    return false;
  }
  return true;
}

bool tree_write_loose(const DataTree& tree, const std::string& out_dir, std::string* error) {
  for (const auto& [path, bytes] : tree.files)
    if (!write_file(fs::path(out_dir) / path, bytes, error)) return false;
  return true;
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
  for (const auto& [path, bytes] : tree.files) {
    std::string folder = tree_archive_folder(path);
    if (folder.empty()) {
      if (!write_file(fs::path(out_dir) / path, bytes, error)) return false;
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
  for (size_t k = 0; k < names.size(); k++)
    if (!write_file(fs::path(out_dir) / "data" / (names[k] + ".dbf"), encoded[k], error)) return false;
  return true;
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
