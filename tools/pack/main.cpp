// velmora-pack: packs a directory level of the data tree into the archive
// the show looks for ("NAME.dbf" next to directory NAME), lists an archive
// and extracts an entry. Reading goes through the show's own archive reader.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "services/alloc.h"
#include "services/archive.h"
#include "services/file.h"
#include "services/printable.h"
#include "tools/writers/atomic_file.h"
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

// Names from archives and the file system reach the terminal escaped.
int usage(const std::string& problem) {
  fprintf(stderr, "velmora-pack: %s\n\n%s", printable(problem).c_str(), usage_text);
  return EXIT_BAD_ARGUMENTS;
}

// Prints and hands back the exit status in one step, so a caller can write return fail(...).
// open_archive uses it for the message alone and drops the value.
int fail(const std::string& problem) {
  fprintf(stderr, "velmora-pack: %s\n", printable(problem).c_str());
  return EXIT_BAD_FILE;
}

// A regular file's bytes (a FIFO or a device is refused before it can block).
bool read_file(const fs::path& path, std::vector<uint8_t>* bytes) {
  FILE* in = open_regular_file(path.c_str());
  if (!in) return false;
  bytes->clear();
  uint8_t chunk[65536];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, in)) > 0) bytes->insert(bytes->end(), chunk, chunk + n);
  // fread gives 0 both at the end of the file and after an error. Only ferror, asked while the
  // stream is still open, tells a whole file from one cut off midway; on false, bytes may hold a
  // part of the contents.
  const bool ok = !ferror(in);
  fclose(in);
  return ok;
}

// True when path is root or lies below it (both need not exist yet).
bool is_within(const fs::path& path, const fs::path& root) {
  // Compared component by component rather than as text: /a/data is the start of /a/data/x.dbf but
  // not of /a/data.dbf, whose last component differs. That is why the default output beside the
  // directory passes the check in pack.
  const fs::path p = fs::weakly_canonical(path), r = fs::weakly_canonical(root);
  auto mismatch = std::mismatch(r.begin(), r.end(), p.begin(), p.end());
  return mismatch.first == r.end();
}

// Canonical paths match for two spellings of one path, even when the file does not exist yet;
// equivalent adds a file reached under two names, such as hard links.
bool same_file(const fs::path& a, const fs::path& b) {
  std::error_code error;
  return fs::weakly_canonical(a, error) == fs::weakly_canonical(b, error) || fs::equivalent(a, b, error);
}

// The no-data flag hides the others. With both remaining flags set the text is "lzo+scrambled", 13
// characters, which just fills the flags column that list prints.
std::string flags_text(uint32_t flags) {
  if (flags & ARCHIVE_FLAG_NO_DATA) return "no-data";
  std::string text;
  if (flags & ARCHIVE_FLAG_LZO) text = "lzo";
  if (flags & ARCHIVE_FLAG_SCRAMBLED) text += text.empty() ? "scrambled" : "+scrambled";
  return text.empty() ? "stored" : text;
}

// Reads one entry through the archive reader into bytes; false on failure.
bool read_entry(ArchiveEntry* entry, std::vector<uint8_t>* bytes) {
  // The size is tested before the allocation, so a refused entry->size is never used as an amount
  // of memory to ask for.
  if (!archive_size_possible(entry)) return false;
  void* block = counted_alloc(entry->size);
  if (!block) return false;
  const bool ok = archive_read(entry, block);
  if (ok) bytes->assign(static_cast<uint8_t*>(block), static_cast<uint8_t*>(block) + entry->size);
  // The block only carries the data from the reader to the vector and is released on success and
  // failure alike. A failed read leaves bytes as it was.
  counted_free(block);
  return ok;
}

// On null the message has already been printed, so the caller only returns EXIT_BAD_FILE.
// Otherwise the caller must close the archive.
Archive* open_archive(const std::string& path) {
  Archive* archive = archive_open(path.c_str());
  if (!archive) fail(path + ": not a readable archive");
  return archive;
}

// The files are gathered, checked and encoded in memory before atomic_begin is called, so a bad
// option, an unreadable file or a name clash ends the command before any output is started.
int pack(const std::vector<std::string>& args) {
  uint32_t flags = 0;
  // chosen is needed beside flags because --store leaves flags at 0, the same value as no option
  // at all, and only the latter gets the default of both flags.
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
      // A last -o with no value after it fails the condition above and is reported as an unknown
      // option by the next branch.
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
  // With trailing slashes removed, "data/" gives "data.dbf" beside the directory; otherwise the
  // name would become "data/.dbf", inside it.
  if (output.empty()) output = directory + ".dbf";
  // The archive must not land among (or on) the files it is made from.
  if (is_within(output, directory)) return usage(output + " lies inside " + directory + ", which it would pack");

  std::vector<DbfEntrySource> entries;
  for (fs::recursive_directory_iterator it(directory, error), end; it != end; it.increment(error)) {
    if (error) break;
    if (!it->is_regular_file(error)) {
      // A FIFO, socket or device has no contents to store (reading a FIFO
      // would wait for a writer): left out, and said so.
      std::error_code kind_error;
      if (!it->is_directory(kind_error))
        fprintf(stderr, "velmora-pack: %s: not a regular file, left out\n", printable(it->path().string()).c_str());
      // An error from the type test concerns this one entry. It is cleared so that it is not taken
      // for a failure of the directory walk.
      error.clear();
      continue;
    }
    DbfEntrySource entry;
    entry.name = fs::relative(it->path(), directory).generic_string();
    entry.flags = flags;
    // size() counts bytes, so a name with multi-byte characters reaches the limit with fewer than
    // 255 letters.
    if (entry.name.size() > 255) return fail(entry.name + ": name longer than 255 characters");
    if (!read_file(it->path(), &entry.data)) return fail(it->path().string() + ": cannot read");
    entries.push_back(std::move(entry));
  }
  // A failed increment turns the iterator into the end iterator and so leaves the loop without
  // reaching the break. This test catches that, and a failed start of the walk too, so a partial
  // listing is not packed.
  if (error) return fail(directory + ": " + error.message());
  // Sorted names make the same tree give the same archive.
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  if (entries.size() > 65535) return fail(directory + ": more than 65535 files");
  // The show finds entries ignoring case: of two such names only the first
  // could ever be read.
  std::vector<std::pair<std::string, size_t>> folded;
  for (size_t i = 0; i < entries.size(); ++i) {
    std::string name = entries[i].name;
    // tolower needs a value in the range of unsigned char; a byte above 127 in a signed char would
    // reach it as a negative number.
    for (char& c : name) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    folded.emplace_back(std::move(name), i);
  }
  // Sorting puts equal folded names side by side, so comparing neighbours is enough: Logo.vio and
  // logo.vio both become logo.vio. The index stored with each one leads back to the original
  // spelling for the message.
  std::sort(folded.begin(), folded.end());
  for (size_t i = 1; i < folded.size(); ++i)
    if (folded[i].first == folded[i - 1].first)
      return fail(directory + ": " + entries[folded[i - 1].second].name + " and " + entries[folded[i].second].name +
                  " differ only in case, which the show cannot tell apart");
  std::vector<uint8_t> encoded;
  try {
    encoded = dbf_encode(entries);
  } catch (const std::exception& e) {
    return fail(output + ": " + e.what());
  }

  // Written beside the old archive, read back with the show's reader, and
  // only then put in its place.
  AtomicFile file;
  std::string why;
  if (!atomic_begin(&file, output, &why)) return fail(why);
  // fwrite may only fill the stream's buffer, so a full disk can first show in fflush. The flush
  // is also needed because the check below opens the file by name and would not see bytes still
  // held in the buffer.
  if (fwrite(encoded.data(), 1, encoded.size(), file.stream) != encoded.size() || fflush(file.stream) != 0) {
    // Copied before atomic_abandon, whose own system calls could change errno.
    const std::string cause = strerror(errno);
    atomic_abandon(&file);
    return fail(output + ": cannot write: " + cause);
  }
  // Reading back needs a temporary file with a name; when temp is empty the check is skipped and
  // the commit follows directly.
  if (!file.temp.empty()) {
    Archive* archive = archive_open(file.temp.c_str());
    // A null archive skips the loop and is reported after it.
    for (size_t i = 0; archive && i < entries.size(); ++i) {
      std::vector<uint8_t> back;
      ArchiveEntry* entry = archive_find(archive, entries[i].name.c_str());
      // Looking up by name, decoding, and comparing with the bytes first read from disk tests the
      // name, the flags and the contents together.
      if (!entry || !read_entry(entry, &back) || back != entries[i].data) {
        archive_close(archive);
        atomic_abandon(&file);
        return fail(output + ": entry " + entries[i].name + " does not read back");
      }
    }
    if (!archive) {
      atomic_abandon(&file);
      return fail(output + ": the archive written does not read back");
    }
    // The reader lets go of the temporary file before the commit, just as the failure branch above
    // closes it before abandoning.
    archive_close(archive);
  }
  if (!atomic_commit(&file, &why)) return fail(why);
  size_t bytes = 0;
  // Adds up the sizes before compression, so the total printed is not the size of the archive
  // file.
  for (const DbfEntrySource& source : entries) bytes += source.data.size();
  printf("%s: %zu entries, %zu bytes, %s\n", printable(output).c_str(), entries.size(), bytes,
         flags_text(flags).c_str());
  return 0;
}

int list(const std::vector<std::string>& args) {
  if (args.size() != 1) return usage("list needs exactly one archive");
  Archive* archive = open_archive(args[0]);
  if (!archive) return EXIT_BAD_FILE;
  printf("%10s %10s  %-13s %s\n", "size", "stored", "flags", "name");
  // The entries are a linked list reached through the archive, so it is closed only after the last
  // one has been printed.
  for (ArchiveEntry* entry = archive->first; entry; entry = entry->next)
    printf("%10u %10u  %-13s %s\n", entry->size, entry->stored_length, flags_text(entry->flags).c_str(),
           printable(entry->name).c_str());
  printf("%d entries\n", archive->count);
  archive_close(archive);
  return 0;
}

int extract(const std::vector<std::string>& args) {
  if (args.size() != 3) return usage("extract needs an archive, an entry name and an output file");
  const std::string& path = args[0];
  const std::string& name = args[1];
  const std::string& output = args[2];
  // Tested before anything is opened, because writing the output would replace the archive with
  // one of its own entries.
  if (same_file(output, path)) return usage(output + " is the archive itself");
  Archive* archive = open_archive(path);
  if (!archive) return EXIT_BAD_FILE;
  ArchiveEntry* entry = archive_find(archive, name.c_str());
  std::vector<uint8_t> bytes;
  // Both outcomes are kept as flags so that the archive can be closed once, ahead of the two error
  // returns. bytes is a copy and outlives it.
  const bool found = entry != nullptr, read = found && read_entry(entry, &bytes);
  archive_close(archive);
  if (!found) return fail(path + ": no entry " + name);
  if (!read) return fail(path + ": entry " + name + " is damaged");
  std::string error;
  if (!atomic_write(output, bytes.data(), bytes.size(), &error)) return fail(error);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage("no command given");
  const std::string command = argv[1];
  // argc is at least 2 here, so the range is valid, and it is empty when only the command was
  // given. args[0] is thus the first word after the command.
  const std::vector<std::string> args(argv + 2, argv + argc);
  if (command == "pack") return pack(args);
  if (command == "list") return list(args);
  if (command == "extract") return extract(args);
  // Help that was asked for goes to stdout with status 0; usage() sends the same text to stderr
  // with status 2.
  if (command == "-h" || command == "--help") {
    fputs(usage_text, stdout);
    return 0;
  }
  return usage("unknown command " + command);
}
