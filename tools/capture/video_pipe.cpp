// The ffmpeg pipe.
#include "tools/capture/video_pipe.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr int AUDIO_CHILD_FD = 3;

void set_nonblocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Writes as much as can go now from a pending buffer; false on a hard error.
bool flush_some(int fd, PipeBuffer* pending) {
  while (!pending->empty()) {
    ssize_t n = write(fd, pending->bytes.data() + pending->sent, pending->bytes.size() - pending->sent);
    if (n > 0) {
      pending->sent += size_t(n);
      if (pending->empty()) {
        pending->bytes.clear();
        pending->sent = 0;
      }
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return true;
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return false;
    }
  }
  return true;
}

// Keeps both pipes moving until the video buffer (and with all, the audio
// buffer too) is empty.
bool drain(VideoPipe* p, bool all) {
  while (!p->failed && (!p->video_pending.empty() || (all && !p->audio_pending.empty()))) {
    pollfd fds[2];
    int n = 0;
    if (!p->video_pending.empty()) fds[n++] = {p->video_fd, POLLOUT, 0};
    if (!p->audio_pending.empty()) fds[n++] = {p->audio_fd, POLLOUT, 0};
    if (poll(fds, nfds_t(n), 10000) <= 0) {
      if (errno == EINTR) continue;
      p->failed = true;
      p->error = "ffmpeg stopped reading";
      break;
    }
    for (int i = 0; i < n; i++) {
      if (fds[i].revents & (POLLERR | POLLHUP)) {
        p->failed = true;
        p->error = "ffmpeg closed its input";
      } else if (fds[i].revents & POLLOUT) {
        PipeBuffer* pending = fds[i].fd == p->video_fd ? &p->video_pending : &p->audio_pending;
        if (!flush_some(fds[i].fd, pending)) {
          p->failed = true;
          p->error = std::string("writing to ffmpeg: ") + std::strerror(errno);
        }
      }
    }
  }
  return !p->failed;
}

}  // namespace

bool video_open(VideoPipe* p, const std::string& path, int width, int height) {
  int video[2], audio[2];
  if (pipe(video) != 0) return false;
  if (pipe(audio) != 0) {
    close(video[0]);
    close(video[1]);
    return false;
  }
  std::string size = std::to_string(width) + "x" + std::to_string(height);
  std::vector<std::string> args = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y",
                                   "-f", "rawvideo", "-pix_fmt", "rgb0", "-s", size, "-framerate", "500/7",
                                   "-i", "pipe:0", "-f", "s16le", "-ar", "44100", "-ac", "2",
                                   "-i", "pipe:" + std::to_string(AUDIO_CHILD_FD), "-c:v", "libx264",
                                   "-preset", "veryfast", "-crf", "18", "-pix_fmt", "yuv420p", "-c:a", "aac",
                                   "-b:a", "192k", "-movflags", "+faststart", path};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  signal(SIGPIPE, SIG_IGN);
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    dup2(video[0], 0);
    dup2(audio[0], AUDIO_CHILD_FD);
    for (int fd : {video[0], video[1], audio[0], audio[1]})
      if (fd != 0 && fd != AUDIO_CHILD_FD) close(fd);
    // The show's transcript is on our standard output: keep ffmpeg off it.
    dup2(2, 1);
    execvp("ffmpeg", argv.data());
    _exit(127);
  }
  close(video[0]);
  close(audio[0]);
  p->pid = pid;
  p->video_fd = video[1];
  p->audio_fd = audio[1];
  fcntl(p->video_fd, F_SETFD, FD_CLOEXEC);
  fcntl(p->audio_fd, F_SETFD, FD_CLOEXEC);
  // Bigger pipes mean fewer turns per frame; failure here only costs speed.
  fcntl(p->video_fd, F_SETPIPE_SZ, 1 << 20);
  set_nonblocking(p->video_fd);
  set_nonblocking(p->audio_fd);
  return true;
}

bool video_frame(VideoPipe* p, const uint32_t* pixels, size_t count) {
  if (p->failed || p->pid < 0) return false;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(pixels);
  p->video_pending.bytes.insert(p->video_pending.bytes.end(), bytes, bytes + count * 4);
  return drain(p, false);
}

bool video_audio(VideoPipe* p, const int16_t* frames, size_t count) {
  if (p->failed || p->pid < 0) return false;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(frames);
  p->audio_pending.bytes.insert(p->audio_pending.bytes.end(), bytes, bytes + count * 4);
  if (!flush_some(p->audio_fd, &p->audio_pending)) {
    p->failed = true;
    p->error = "writing audio to ffmpeg failed";
  }
  return !p->failed;
}

bool video_close(VideoPipe* p) {
  if (p->pid < 0) return false;
  drain(p, true);
  close(p->video_fd);
  close(p->audio_fd);
  p->video_fd = p->audio_fd = -1;
  int status = 0;
  while (waitpid(p->pid, &status, 0) < 0 && errno == EINTR) {
  }
  p->pid = -1;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    if (p->error.empty()) p->error = "ffmpeg failed (exit status " + std::to_string(WEXITSTATUS(status)) + ")";
    return false;
  }
  return !p->failed;
}
