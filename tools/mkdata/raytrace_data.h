// The raytracing parts' data, made by the content builder: the realtime
// part's scene (data/rrm_vox/my_scene.rrm) and the second part's frames traced
// ahead of time with our own tracer (data/trace2/trace2.dat, 80x40 RGB each).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// 71 steps at 0.05 per tick: 19.9 s, a little more than the part's section
// plays, so its one sweep of the camera and turn of the spheres is all seen.
constexpr int TRACE2_FRAMES = 72;
constexpr int TRACE2_SUPERSAMPLE = 4;        // 4x4 rays per stored pixel
constexpr float REALTIME_TRACK_SPAN = 330.0f;  // scene time the tracks cover (about 2 minutes)

// The realtime scene as RRM text.
std::string raytracer_realtime_scene();
// The second scene as RRM text, at animation position `frame` of
// TRACE2_FRAMES (objects placed for that frame; the camera is 320x160 rays).
std::string raytracer_trace2_scene(int frame);
// One stored frame (80 x 40 x 3 bytes into out); false if its scene fails.
bool raytracer_trace2_frame(int frame, uint8_t* out);
// All frames of trace2.dat; `threads` workers trace a fixed share each, so
// the bytes are the same for any count. False with a message on failure.
bool raytracer_trace2_frames(int threads, std::vector<uint8_t>* frames, std::string* error);

// Writes out_dir/data/rrm_vox/my_scene.rrm and out_dir/data/trace2/trace2.dat.
bool write_raytracer_data(const std::string& out_dir, std::string* error);
