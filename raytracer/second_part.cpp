// The second raytracing part. Like the realtime part it shows, after the
// wait, the image it finished in the previous frame.
//
// The animation has no end of its own: once the time reaches the last stored
// frame that frame is held. A file without one whole frame fails the load,
// since there is nothing to play.
#include "raytracer/second_part.h"

#include <cstdio>

#include "display/output_driver.h"
#include "raytracer/grid_upscale.h"
#include "raytracer/rrm_scene.h"
#include "services/alloc.h"
#include "services/file.h"

namespace {

constexpr uint32_t BACKGROUND = pixel_rgb(0x18, 0x10, 0x40);
const char* const FRAMES_PATH = "data/trace2/trace2.dat";

// second_part_reset writes the same values back, so both lists must change together. The -1 clock
// makes the first update only take a reading.
SecondPartState part = {nullptr, nullptr, 0, nullptr, nullptr, 0.0f, -1.0f, 0};

// A failure returns 0 and leaves what was already taken in part, where second_unload and
// second_part_reset find it.
int second_load(DemoContext* context) {
  part.driver = context->driver;
  int32_t size = 0;
  part.frames = static_cast<uint8_t*>(load_whole(FRAMES_PATH, &size));
  if (!part.frames) {
    printf("[Trace 2]: %s\n", rrm_code_text(RRM_ERROR_OPEN));
    return 0;
  }
  // The division drops an incomplete frame at the end: 19300 bytes give 2 frames and the last 100
  // bytes are never read.
  part.frame_count = size / TRACE2_FRAME_BYTES;
  if (part.frame_count < 1) {
    printf("[Trace 2]: %s holds no whole frame.\n", FRAMES_PATH);
    return 0;
  }
  part.small = part.driver->create_buffer(TRACE2_WIDTH, TRACE2_HEIGHT);
  part.large = part.driver->create_buffer(TRACE2_WIDTH * 4, TRACE2_HEIGHT * 4);
  if (!part.small || !part.large) {
    printf("[Trace 2]: unable to open buffer...\n");
    return 0;
  }
  // trace2_cross_fade keeps the top byte of each pixel, so the one written by this clear stays
  // through the later frames.
  part.driver->select_buffer(part.small);
  part.driver->clear(BACKGROUND);
  return 1;
}

int second_start(DemoContext*) {
  part.time = 0.0f;
  return 1;
}

int second_event(DemoContext*, int) { return 1; }

int second_unload(DemoContext*) {
  if (part.driver) {
    part.driver->free_buffer(part.large);
    part.driver->free_buffer(part.small);
  }
  // With the pointers null, second_frame returns before it draws.
  part.large = nullptr;
  part.small = nullptr;
  return 1;
}

int second_update(DemoContext* context) {
  const float clock = context->frame_clock.load();
  // Without a first reading there is no interval to add: a clock starting at 500 would otherwise
  // skip about 25 stored frames.
  if (part.previous_clock < 0.0f) {
    part.previous_clock = clock;
    return 1;
  }
  // Twenty ticks advance one stored frame. The sum may run past the last frame, since
  // trace2_cross_fade does the holding.
  part.time += (clock - part.previous_clock) * TRACE2_RATE;
  part.previous_clock = clock;
  return 1;
}

int second_frame(DemoContext* context) {
  context->wait_frame();
  OutputDriver* driver = part.driver;
  if (!driver || !part.small || !part.large || part.frame_count < 1) return 1;  // load did not finish
  driver->select_buffer(part.large);
  // Must come before upscale_grid, which overwrites the large buffer with the image for the next
  // call.
  driver->blit_mode(0, 80, part.phase, 1);
  trace2_cross_fade(part.frames, part.frame_count, part.time, part.small->pixels);
  upscale_grid(part.small, part.large);
  part.phase = (part.phase + 1) % 4;
  return 1;
}

}  // namespace

void trace2_cross_fade(const uint8_t* frames, int32_t frame_count, float time, uint32_t* pixels) {
  if (!frames || frame_count < 1 || !pixels) return;
  constexpr int count = TRACE2_WIDTH * TRACE2_HEIGHT;
  const float last = static_cast<float>(frame_count - 1);
  // Written as negations so that a NaN time also lands here and shows the first frame. A single
  // frame makes last 0, so it never reaches the blend, which needs two.
  if (!(time < last) || !(time > 0.0f)) {
    // Held at the last frame (or at the first for a time before it).
    const uint8_t* a = frames + static_cast<int64_t>(time > 0.0f ? frame_count - 1 : 0) * TRACE2_FRAME_BYTES;
    for (int p = 0; p < count; p++, a += 3)
      pixels[p] = (pixels[p] & 0xFF000000u) | pixel_rgb(a[0], a[1], a[2]);
    return;
  }
  // Here time lies strictly between 0 and last, so k is at most frame_count - 2 and frame k + 1
  // exists. Time 2.25 gives k = 2, f = 0.25 and g = 0.75; bytes 100 and 200 then blend to 125.
  const int32_t k = static_cast<int32_t>(time);
  const float f = time - static_cast<float>(k);
  const float g = 1.0f - f;
  const uint8_t* a = frames + static_cast<int64_t>(k) * TRACE2_FRAME_BYTES;
  const uint8_t* b = a + TRACE2_FRAME_BYTES;
  for (int p = 0; p < count; p++, a += 3, b += 3) {
    uint32_t bytes[3];
    for (int c = 0; c < 3; c++) {
      const float v = static_cast<float>(a[c]) * g + static_cast<float>(b[c]) * f;
      const int32_t t = static_cast<int32_t>(v);
      bytes[c] = static_cast<uint32_t>(t < 0 ? 0 : (t > 255 ? 255 : t));
    }
    pixels[p] = (pixels[p] & 0xFF000000u) | pixel_rgb(bytes[0], bytes[1], bytes[2]);
  }
}

DemoPart second_raytracing_part = {
    "Raytracing...  by Falvern",
    second_load,
    second_start,
    second_event,
    second_frame,
    second_unload,
    second_update,
};

const SecondPartState* second_part_state() { return &part; }

void second_part_reset() {
  // Runs before the state is overwritten, because it needs the driver and both buffer pointers.
  second_unload(nullptr);
  counted_free(part.frames);
  part = SecondPartState{nullptr, nullptr, 0, nullptr, nullptr, 0.0f, -1.0f, 0};
}
