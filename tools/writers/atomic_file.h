// How every tool writes its output: into a temporary file in the target's
// directory, flushed to the disk and renamed over the target only when all of
// it was written, so a failure half-way (a full disk, a file-size limit, a
// read-back that does not match) leaves the old target as it was and no
// temporary behind. A target that is not a regular file (a device, a FIFO)
// is written in place and never removed or replaced. Used by the format
// writers, the content builder, the packer, the picture converter and the
// capture tool.
#pragma once
#include <cstdio>
#include <string>

struct AtomicFile {
  std::string target;  // where the result goes (a symbolic link is followed)
  std::string temp;    // the temporary; empty while writing in place
  FILE* stream = nullptr;
};

// Opens the temporary for writing; false with *error set ("PATH: cause").
// The first call also makes a file-size limit fail the write instead of
// ending the process (SIGXFSZ is ignored), so the temporary can be removed.
bool atomic_begin(AtomicFile* file, const std::string& path, std::string* error);
// Flushes, syncs and closes the stream, then renames the temporary over the
// target; on any failure the temporary is removed and false returned.
bool atomic_commit(AtomicFile* file, std::string* error);
// Closes the stream and removes the temporary; the target is untouched.
void atomic_abandon(AtomicFile* file);

// The whole file in one call: begin, write, commit.
bool atomic_write(const std::string& path, const void* data, size_t size, std::string* error);
