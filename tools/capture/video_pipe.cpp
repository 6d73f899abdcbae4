// The ffmpeg pipe.
#include "tools/capture/video_pipe.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// Starts ffmpeg with args; its standard input is stdin_fd (or /dev/null when
// negative) and its standard output goes to our standard error, away from
// the show's transcript. Returns the process id, -1 on failure.
pid_t spawn_ffmpeg(std::vector<std::string> args, int stdin_fd, int close_in_child) {
  // argv only points into args, which lives until the exec. It is built before the fork so that
  // the child has nothing left to allocate.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid != 0) return pid;
  int input = stdin_fd >= 0 ? stdin_fd : open("/dev/null", O_RDONLY);
  dup2(input, 0);
  if (input != 0) close(input);
  // The write end of our own pipe: while ffmpeg held a copy of it, its input would never end and
  // video_close would wait for ever.
  if (close_in_child >= 0) close(close_in_child);
  dup2(2, 1);
  execvp(argv[0], argv.data());
  // Reached only when the exec failed. _exit leaves the stdio buffers copied from the parent
  // unflushed, so their content is not written twice; wait_ok then reports exit status 127.
  _exit(127);
}

bool wait_ok(pid_t pid, std::string* error, const char* what) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      *error = std::string(what) + ": lost the ffmpeg process";
      return false;
    }
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  *error = std::string(what) + ": ffmpeg failed" +
           (WIFEXITED(status) ? " (exit status " + std::to_string(WEXITSTATUS(status)) + ")" : "");
  return false;
}

// A new empty file named after base with a fresh part and the suffix; "" on failure.
std::string fresh_file(const std::string& base, const char* suffix) {
  std::string name = base + ".XXXXXX" + suffix;
  // mkstemps replaces the six X in place and needs the suffix length (4 for ".mp4") to find them.
  // The empty file stays to hold the name, hence -y when ffmpeg writes the frames.
  const int fd = mkstemps(name.data(), static_cast<int>(std::strlen(suffix)));
  if (fd < 0) return "";
  close(fd);
  return name;
}

// Removes what the pipe made on the way, and the unfinished MP4.
void remove_intermediates(VideoPipe* p) {
  if (!p->video_path.empty()) std::remove(p->video_path.c_str());
  if (!p->audio_path.empty()) std::remove(p->audio_path.c_str());
  p->video_path.clear();
  p->audio_path.clear();
  atomic_abandon(&p->result);
}

}  // namespace

bool video_open(VideoPipe* p, const std::string& path, int width, int height) {
  p->path = path;
  if (!atomic_begin(&p->result, path, &p->error)) return false;
  if (p->result.temp.empty()) {
    atomic_abandon(&p->result);
    p->error = path + ": not a regular file (an MP4 is written by name)";
    return false;
  }
  p->video_path = fresh_file(p->result.temp + ".frames", ".mp4");
  p->audio_path = fresh_file(p->result.temp + ".music", ".raw");
  p->audio = p->audio_path.empty() ? nullptr : std::fopen(p->audio_path.c_str(), "wb");
  if (p->video_path.empty() || !p->audio) {
    p->error = "cannot make the intermediate files beside " + path;
    remove_intermediates(p);
    return false;
  }
  int fds[2];
  if (pipe(fds) != 0) {
    p->error = "no pipe for ffmpeg";
    std::fclose(p->audio);
    p->audio = nullptr;
    remove_intermediates(p);
    return false;
  }
  // A reader that goes away must not end us with SIGPIPE; write reports it.
  signal(SIGPIPE, SIG_IGN);
  std::string size = std::to_string(width) + "x" + std::to_string(height);
  // Raw video has no header, so size and format here must match what video_frame sends: four bytes
  // a pixel, the last one ignored. 500/7 is 1000/14 in lowest terms, about 71.43 frames a second.
  p->pid = spawn_ffmpeg({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgb0",
                         "-s", size, "-framerate", "500/7", "-i", "pipe:0", "-c:v", "libx264", "-preset", "veryfast",
                         "-crf", "18", "-pix_fmt", "yuv420p", p->video_path},
                        fds[0], fds[1]);
  // With our copy of the read end closed, a write after ffmpeg has died fails with EPIPE instead
  // of filling the pipe and blocking.
  close(fds[0]);
  if (p->pid < 0) {
    close(fds[1]);
    p->error = "cannot start ffmpeg";
    std::fclose(p->audio);
    p->audio = nullptr;
    remove_intermediates(p);
    return false;
  }
  p->video_fd = fds[1];
  // Keeps programs started later from inheriting the write end, which would hold ffmpeg's input
  // open after video_close has closed ours.
  fcntl(p->video_fd, F_SETFD, FD_CLOEXEC);
  return true;
}

// Blocks while the pipe is full. count is not compared with the size given to video_open; a
// different number of pixels would shift the frames that follow.
bool video_frame(VideoPipe* p, const uint32_t* pixels, size_t count) {
  if (p->failed || p->video_fd < 0) return false;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(pixels);
  size_t left = count * 4;
  while (left > 0) {
    ssize_t n = write(p->video_fd, bytes, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      p->failed = true;
      p->error = std::string("sending frames to ffmpeg: ") + std::strerror(errno);
      return false;
    }
    bytes += n;
    left -= size_t(n);
  }
  return true;
}

bool video_audio(VideoPipe* p, const int16_t* frames, size_t count) {
  if (p->failed || !p->audio) return false;
  // Little-endian samples, as ffmpeg's s16le reads them.
  std::vector<uint8_t> bytes(count * 4);
  // A sample of -2 is 0xFFFE and goes out as FE, FF, whatever the byte order of the machine.
  for (size_t i = 0; i < count * 2; i++) {
    uint16_t v = uint16_t(frames[i]);
    bytes[2 * i] = uint8_t(v);
    bytes[2 * i + 1] = uint8_t(v >> 8);
  }
  if (std::fwrite(bytes.data(), 1, bytes.size(), p->audio) != bytes.size()) {
    p->failed = true;
    p->error = "cannot write " + p->audio_path;
  }
  return !p->failed;
}

// The pipe is closed before the wait because its end is what makes ffmpeg finish. The music must
// be flushed by fclose before the second ffmpeg reads it. Called again, pid is negative and it
// only returns false.
bool video_close(VideoPipe* p) {
  if (p->pid < 0) return false;
  if (p->video_fd >= 0) close(p->video_fd);
  p->video_fd = -1;
  bool ok = wait_ok(p->pid, &p->error, "encoding the frames") && !p->failed;
  p->pid = -1;
  // fclose writes out the last buffered samples and can fail on a full disk. ok is tested last, so
  // the file is closed in either case and an earlier error text is kept.
  if (p->audio && std::fclose(p->audio) != 0 && ok) {
    ok = false;
    p->error = "cannot write " + p->audio_path;
  }
  p->audio = nullptr;
  if (ok) {
    // Into the temporary (named without .mp4, hence -f mp4).
    pid_t mux = spawn_ffmpeg({"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-i", p->video_path,
                              "-f", "s16le", "-ar", "44100", "-ac", "2", "-i", p->audio_path, "-map", "0:v", "-map",
                              "1:a", "-c:v", "copy", "-c:a", "aac", "-b:a", "192k", "-movflags", "+faststart", "-f",
                              "mp4", p->result.temp},
                             -1, -1);
    ok = mux > 0 && wait_ok(mux, &p->error, "adding the music");
  }
  if (ok) ok = atomic_commit(&p->result, &p->error);
  remove_intermediates(p);
  return ok;
}
