// Output through a temporary file and a rename.
#include "tools/writers/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

struct AtomicState {
  std::once_flag setup;
  mode_t umask_bits;
};
AtomicState state;

// What fopen would give a new file: 0666 less the process's umask, read once
// (umask can only be read by setting it).
void set_up() {
  std::call_once(state.setup, [] {
    state.umask_bits = umask(022);
    umask(state.umask_bits);
    signal(SIGXFSZ, SIG_IGN);
  });
}

bool failed(std::string* error, const std::string& path, const char* why) {
  if (error) *error = path + ": " + why;
  return false;
}

std::string directory_of(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool atomic_begin(AtomicFile* file, const std::string& path, std::string* error) {
  set_up();
  *file = AtomicFile{};
  if (path.empty()) return failed(error, path, "no file name");
  file->target = path;
  struct stat info;
  if (lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
    // Replace what the link names, not the link itself.
    char resolved[PATH_MAX];
    if (!realpath(path.c_str(), resolved)) return failed(error, path, "a symbolic link to nothing");
    file->target = resolved;
  }
  const bool exists = stat(file->target.c_str(), &info) == 0;
  if (exists && S_ISDIR(info.st_mode)) return failed(error, path, "is a directory");
  if (exists && !S_ISREG(info.st_mode)) {
    // A device or a FIFO cannot be replaced by a file: it is written in place
    // (and, whatever happens, never removed).
    const int fd = open(file->target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 || !(file->stream = fdopen(fd, "wb"))) {
      const int cause = errno;
      if (fd >= 0) close(fd);
      return failed(error, path, strerror(cause));
    }
    return true;
  }
  std::string temp = directory_of(file->target) + "/." + name_of(file->target) + ".tmp-XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) return failed(error, path, strerror(errno));
  // The new file gets the old one's permissions, or those of a fresh file.
  const mode_t mode = exists ? info.st_mode & 07777 : 0666 & ~state.umask_bits;
  if (fchmod(fd, mode) != 0 || !(file->stream = fdopen(fd, "wb"))) {
    const int cause = errno;
    close(fd);
    unlink(temp.c_str());
    return failed(error, path, strerror(cause));
  }
  file->temp = temp;
  return true;
}

bool atomic_commit(AtomicFile* file, std::string* error) {
  if (!file->stream) return failed(error, file->target, "not open for writing");
  const bool regular = !file->temp.empty();
  bool ok = fflush(file->stream) == 0 && (!regular || fsync(fileno(file->stream)) == 0);
  int cause = errno;
  if (fclose(file->stream) != 0 && ok) {
    ok = false;
    cause = errno;
  }
  file->stream = nullptr;
  if (ok && regular && rename(file->temp.c_str(), file->target.c_str()) != 0) {
    ok = false;
    cause = errno;
  }
  if (!ok && regular) unlink(file->temp.c_str());
  file->temp.clear();
  return ok || failed(error, file->target, strerror(cause));
}

void atomic_abandon(AtomicFile* file) {
  if (file->stream) fclose(file->stream);
  file->stream = nullptr;
  if (!file->temp.empty()) unlink(file->temp.c_str());
  file->temp.clear();
}

bool atomic_write(const std::string& path, const void* data, size_t size, std::string* error) {
  AtomicFile file;
  if (!atomic_begin(&file, path, error)) return false;
  if (size && fwrite(data, 1, size, file.stream) != size) {
    const int cause = errno;
    atomic_abandon(&file);
    return failed(error, file.target, strerror(cause));
  }
  return atomic_commit(&file, error);
}
