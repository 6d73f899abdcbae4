// An MP4 writer for the capture tool. The frames go through a pipe to ffmpeg
// (started with fork/exec and an explicit argument list, no shell), which
// encodes them as they come; the music is kept aside as raw samples, and when
// the run ends a second ffmpeg puts the two together into the MP4. (One
// ffmpeg reading raw frames and samples from two pipes at once reads them
// without blocking and then takes half frames for whole ones.)
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "tools/writers/atomic_file.h"

// The intermediate files have fresh names of their own beside the MP4, and the
// MP4 itself is made as a temporary that replaces the target only when ffmpeg
// succeeded, so a failed run leaves any old file of that name as it was.
struct VideoPipe {
  pid_t pid = -1;
  int video_fd = -1;
  FILE* audio = nullptr;
  std::string path, video_path, audio_path;
  AtomicFile result;
  bool failed = false;
  std::string error;
};

// Frames come at 1000/14 per second (one per tick).
bool video_open(VideoPipe* pipe, const std::string& path, int width, int height);
// pixels: count words, bytes r, g, b, unused.
bool video_frame(VideoPipe* pipe, const uint32_t* pixels, size_t count);
// count interleaved stereo frames of 16-bit samples at 44100 Hz.
bool video_audio(VideoPipe* pipe, const int16_t* frames, size_t count);
// Ends the frames, waits for ffmpeg, joins the music, puts the MP4 in place
// and removes the intermediate files; true when the MP4 was written.
bool video_close(VideoPipe* pipe);
