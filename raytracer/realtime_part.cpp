// The realtime raytracing part. What is on screen lags the trace by one
// frame: each frame first shows the view finished in the previous one.
//
// A scene without a camera, or with a camera grid larger than 40x40, fails
// the load with its own message: neither can be traced into the grid.
#include "raytracer/realtime_part.h"

#include <cstdio>

#include "display/output_driver.h"
#include "raytracer/grid_upscale.h"
#include "raytracer/rrm_scene.h"
#include "raytracer/rrm_trace.h"

namespace {

// Loads a scene, then traces it into a small grid that is upscaled into a view and shown inside a
// frame of white lines. The functions share one static state, part: load fills it, update advances
// its animation time, frame draws from it and reset releases it. Load must come first, since the
// buffers are created through the driver it stores.
constexpr uint32_t BACKGROUND = pixel_rgb(0x18, 0x10, 0x40);
constexpr uint32_t WHITE = pixel_rgb(0xFF, 0xFF, 0xFF);
const char* const SCENE_PATH = "data/rrm_vox/my_scene.rrm";

RealtimePartState part = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0.0f, -1.0f, 0};

PixelBuffer* make_buffer(int width, int height, const char* name) {
  PixelBuffer* buffer = part.driver->create_buffer(width, height);
  if (!buffer) printf("%s, unable to open buffer...\n", name);
  return buffer;
}

int realtime_load(DemoContext* context) {
  part.driver = context->driver;
  OutputDriver* driver = part.driver;
  part.scene = rrm_load(SCENE_PATH);
  if (!part.scene) {
    printf("FATAL! Unable to load my_scene.rrm.\n");
    printf("[Error]: %s\n", rrm_error_text());
    return 0;
  }
  const RrmCamera* camera = part.scene->camera;
  if (!camera) {
    printf("FATAL! my_scene.rrm has no camera.\n");
    return 0;
  }
  // Written as a negated <= so that a NaN size, which fails every comparison, is refused too.
  if (!(camera->width <= REALTIME_GRID && camera->height <= REALTIME_GRID)) {
    printf("FATAL! my_scene.rrm: a camera of %g x %g rays does not fit the %d x %d grid.\n",
           static_cast<double>(camera->width), static_cast<double>(camera->height), REALTIME_GRID,
           REALTIME_GRID);
    return 0;
  }

  if (!(part.grid = make_buffer(REALTIME_GRID, REALTIME_GRID, "grid"))) return 0;
  driver->select_buffer(part.grid);
  driver->clear(BACKGROUND);
  if (!(part.view = make_buffer(REALTIME_VIEW, REALTIME_VIEW, "view"))) return 0;
  if (!(part.band = make_buffer(640, 80, "band"))) return 0;
  driver->select_buffer(part.band);
  driver->clear(BACKGROUND);
  if (!(part.h_line = make_buffer(640, 1, "h_line"))) return 0;
  // v_line is the last buffer created, so realtime_frame can test it alone to know that the others
  // exist.
  if (!(part.v_line = make_buffer(1, 480, "v_line"))) return 0;
  driver->select_buffer(part.h_line);
  driver->clear(WHITE);
  driver->select_buffer(part.v_line);
  driver->clear(WHITE);
  return 1;
}

int realtime_start(DemoContext*) {
  part.time = 0.0f;
  // The band is 80 rows high and covers rows 0 to 79 and 400 to 479. It is drawn only here, not in
  // each frame.
  if (part.driver && part.band) {
    part.driver->select_buffer(part.band);
    part.driver->show(0, 0);
    part.driver->show(0, 400);
  }
  return 1;
}

int realtime_nothing(DemoContext*) { return 1; }
int realtime_event(DemoContext*, int) { return 1; }

int realtime_update(DemoContext* context) {
  const float clock = context->frame_clock.load();
  // A negative previous_clock means no earlier reading, so the first update only records the clock
  // and adds no time.
  if (!(part.previous_clock < 0.0f)) part.time += (clock - part.previous_clock) * REALTIME_RATE;
  part.previous_clock = clock;
  return 1;
}

int realtime_frame(DemoContext* context) {
  // Waits before the early return, so a part that failed to load still keeps the frame pace.
  context->wait_frame();
  OutputDriver* driver = part.driver;
  if (!driver || !part.scene || !part.v_line) return 1;  // load did not finish

  driver->select_buffer(part.h_line);
  driver->clear(WHITE);
  // The lines are longer than needed and pushed partly off screen: 640 pixels from -159 end at
  // column 480, and 480 rows from -80 end at row 399.
  driver->show(-159, 79);
  driver->show(159, 400);
  driver->select_buffer(part.v_line);
  driver->clear(WHITE);
  driver->show(159, -80);
  driver->show(480, 80);

  driver->select_buffer(part.view);
  driver->blit_mode(160, 80, part.phase, 1);

  // Must follow the blit and keep this order: animation sets the scene for part.time, the trace
  // fills the grid, and the upscaler reads that grid.
  rrm_animate(part.scene, part.time);
  rrm_trace_image(part.scene->camera, part.scene, part.grid);
  upscale_grid(part.grid, part.view);
  // Cycles 0, 1, 2, 3, so the blit repeats its phase every four frames.
  part.phase = (part.phase + 1) % 4;
  return 1;
}

}  // namespace

// Filled by position, so the functions must stay in the order of DemoPart's fields.
DemoPart realtime_raytracing_part = {
    "Realtime Raytraceing by Falvern",
    realtime_load,
    realtime_start,
    realtime_event,
    realtime_frame,
    realtime_nothing,
    realtime_update,
};

const RealtimePartState* realtime_part_state() { return &part; }

// Buffers go back through the driver that created them, before the last assignment forgets it.
// Pointers from realtime_part_state stay valid but then show the initial values.
void realtime_part_reset() {
  if (part.driver) {
    part.driver->free_buffer(part.grid);
    part.driver->free_buffer(part.view);
    part.driver->free_buffer(part.band);
    part.driver->free_buffer(part.h_line);
    part.driver->free_buffer(part.v_line);
  }
  rrm_free(part.scene);
  part = RealtimePartState{nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0.0f, -1.0f, 0};
}
