// velmora-pack: packs a directory level of the data tree into the archive
// the show looks for ("NAME.dbf" next to directory NAME), lists an archive
// and extracts an entry. Reading goes through the show's own archive reader.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "services/alloc.h"
#include "services/archive.h"
#include "tools/writers/dbf_writer.h"

namespace fs = std::filesystem;

namespace {

constexpr int EXIT_BAD_FILE = 1;
constexpr int EXIT_BAD_ARGUMENTS = 2;

const char* const usage_text =
    "usage: velmora-pack pack [--lzo] [--scramble] [--store] [-o ARCHIVE] DIRECTORY\n"
    "       velmora-pack list ARCHIVE\n"
    "       velmora-pack extract ARCHIVE ENTRY OUTPUT\n"
    "\n"
    "pack     packs every file below DIRECTORY into DIRECTORY.dbf (or ARCHIVE);\n"
    "         entry names are the paths below DIRECTORY with '/' separators.\n"
    "         --lzo compresses, --scramble scrambles, --store does neither;\n"
    "         without any of them entries are compressed and scrambled.\n"
    "list     prints each entry's size, stored length, flags and name\n"
    "extract  writes the bytes of ENTRY (names ignore case) to OUTPUT\n"
    "\n"
    "Exit status: 0 done, 1 a file could not be read or written, 2 bad arguments.\n";

int usage(const std::string& problem) {
  fprintf(stderr, "velmora-pack: %s\n\n%s", problem.c_str(), usage_text);
  return EXIT_BAD_ARGUMENTS;
}

int fail(const std::string& problem) {
  fprintf(stderr, "velmora-pack: %s\n", problem.c_str());
  return EXIT_BAD_FILE;
}

bool read_file(const fs::path& path, std::vector<uint8_t>* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// True when path is root or lies below it (both need not exist yet).
bool is_within(const fs::path& path, const fs::path& root) {
  const fs::path p = fs::weakly_canonical(path), r = fs::weakly_canonical(root);
  auto mismatch = std::mismatch(r.begin(), r.end(), p.begin(), p.end());
  return mismatch.first == r.end();
}

bool same_file(const fs::path& a, const fs::path& b) {
  std::error_code error;
  return fs::weakly_canonical(a, error) == fs::weakly_canonical(b, error) || fs::equivalent(a, b, error);
}

std::string flags_text(uint32_t flags) {
  if (flags & ARCHIVE_FLAG_NO_DATA) return "no-data";
  std::string text;
  if (flags & ARCHIVE_FLAG_LZO) text = "lzo";
  if (flags & ARCHIVE_FLAG_SCRAMBLED) text += text.empty() ? "scrambled" : "+scrambled";
  return text.empty() ? "stored" : text;
}

// Reads one entry through the archive reader into bytes; false on failure.
bool read_entry(ArchiveEntry* entry, std::vector<uint8_t>* bytes) {
  void* block = counted_alloc(entry->size);
  if (!block) return false;
  const bool ok = archive_read(entry, block);
  if (ok) bytes->assign(static_cast<uint8_t*>(block), static_cast<uint8_t*>(block) + entry->size);
  counted_free(block);
  return ok;
}

Archive* open_archive(const std::string& path) {
  Archive* archive = archive_open(path.c_str());
  if (!archive) fail(path + ": not a readable archive");
  return archive;
}

int pack(const std::vector<std::string>& args) {
  uint32_t flags = 0;
  bool chosen = false, store = false;
  std::string directory, output;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--lzo" || a == "--scramble" || a == "--store") {
      chosen = true;
      if (a == "--lzo") flags |= ARCHIVE_FLAG_LZO;
      if (a == "--scramble") flags |= ARCHIVE_FLAG_SCRAMBLED;
      if (a == "--store") store = true;
    } else if (a == "-o" && i + 1 < args.size()) {
      output = args[++i];
    } else if (!a.empty() && a[0] == '-') {
      return usage("unknown option " + a);
    } else if (directory.empty()) {
      directory = a;
    } else {
      return usage("more than one directory given");
    }
  }
  if (directory.empty()) return usage("pack needs a directory");
  if (store && flags) return usage("--store cannot be combined with --lzo or --scramble");
  if (!chosen) flags = ARCHIVE_FLAG_LZO | ARCHIVE_FLAG_SCRAMBLED;

  std::error_code error;
  if (!fs::is_directory(directory, error)) return fail(directory + ": not a directory");
  while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
  if (output.empty()) output = directory + ".dbf";
  // The archive must not land among (or on) the files it is made from.
  if (is_within(output, directory)) return usage(output + " lies inside " + directory + ", which it would pack");

  std::vector<DbfEntrySource> entries;
  for (fs::recursive_directory_iterator it(directory, error), end; it != end; it.increment(error)) {
    if (error) break;
    if (!it->is_regular_file(error)) continue;
    DbfEntrySource entry;
    entry.name = fs::relative(it->path(), directory).generic_string();
    entry.flags = flags;
    if (entry.name.size() > 255) return fail(entry.name + ": name longer than 255 characters");
    if (!read_file(it->path(), &entry.data)) return fail(it->path().string() + ": cannot read");
    entries.push_back(std::move(entry));
  }
  if (error) return fail(directory + ": " + error.message());
  // Sorted names make the same tree give the same archive.
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  if (entries.size() > 65535) return fail(directory + ": more than 65535 files");
  if (!dbf_write_file(entries, output)) return fail(output + ": cannot write");

  // Read everything back with the show's reader before calling it done.
  Archive* archive = open_archive(output);
  if (!archive) return EXIT_BAD_FILE;
  size_t bytes = 0;
  for (const DbfEntrySource& source : entries) {
    std::vector<uint8_t> back;
    ArchiveEntry* entry = archive_find(archive, source.name.c_str());
    if (!entry || !read_entry(entry, &back) || back != source.data) {
      archive_close(archive);
      return fail(output + ": entry " + source.name + " does not read back");
    }
    bytes += source.data.size();
  }
  archive_close(archive);
  printf("%s: %zu entries, %zu bytes, %s\n", output.c_str(), entries.size(), bytes, flags_text(flags).c_str());
  return 0;
}

int list(const std::vector<std::string>& args) {
  if (args.size() != 1) return usage("list needs exactly one archive");
  Archive* archive = open_archive(args[0]);
  if (!archive) return EXIT_BAD_FILE;
  printf("%10s %10s  %-13s %s\n", "size", "stored", "flags", "name");
  for (ArchiveEntry* entry = archive->first; entry; entry = entry->next)
    printf("%10u %10u  %-13s %s\n", entry->size, entry->stored_length, flags_text(entry->flags).c_str(), entry->name);
  printf("%d entries\n", archive->count);
  archive_close(archive);
  return 0;
}

int extract(const std::vector<std::string>& args) {
  if (args.size() != 3) return usage("extract needs an archive, an entry name and an output file");
  const std::string& path = args[0];
  const std::string& name = args[1];
  const std::string& output = args[2];
  if (same_file(output, path)) return usage(output + " is the archive itself");
  Archive* archive = open_archive(path);
  if (!archive) return EXIT_BAD_FILE;
  ArchiveEntry* entry = archive_find(archive, name.c_str());
  std::vector<uint8_t> bytes;
  const bool found = entry != nullptr, read = found && read_entry(entry, &bytes);
  archive_close(archive);
  if (!found) return fail(path + ": no entry " + name);
  if (!read) return fail(path + ": entry " + name + " is damaged");
  std::ofstream out(output, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) return fail(output + ": cannot write");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage("no command given");
  const std::string command = argv[1];
  const std::vector<std::string> args(argv + 2, argv + argc);
  if (command == "pack") return pack(args);
  if (command == "list") return list(args);
  if (command == "extract") return extract(args);
  if (command == "-h" || command == "--help") {
    fputs(usage_text, stdout);
    return 0;
  }
  return usage("unknown command " + command);
}
