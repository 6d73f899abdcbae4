// An MP4 writer for the capture tool: ffmpeg started with fork/exec and an
// explicit argument list (no shell), raw 640x480 frames on one pipe and 16-bit
// stereo 44100 Hz audio on another. Both pipes are written without blocking
// on either alone, so ffmpeg can read them in any order.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Bytes waiting for a pipe; sent counts those already written.
struct PipeBuffer {
  std::vector<uint8_t> bytes;
  size_t sent = 0;
  bool empty() const { return sent == bytes.size(); }
};

struct VideoPipe {
  pid_t pid = -1;
  int video_fd = -1, audio_fd = -1;
  PipeBuffer video_pending, audio_pending;
  bool failed = false;
  std::string error;
};

// Frames come at 1000/14 per second (one per tick).
bool video_open(VideoPipe* pipe, const std::string& path, int width, int height);
// pixels: width x height words, bytes r, g, b, unused.
bool video_frame(VideoPipe* pipe, const uint32_t* pixels, size_t count);
bool video_audio(VideoPipe* pipe, const int16_t* frames, size_t count);
// Sends what is left, closes both pipes and waits for ffmpeg; true when it
// finished without error.
bool video_close(VideoPipe* pipe);
