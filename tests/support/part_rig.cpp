/*
 * Runs single demo parts against the real display driver or a copy of it with replaced buffer
 * functions, and checks what their load and unload leave behind. PartRig prepares the context a
 * part receives, and the expect functions build a fresh rig and data directory for each case,
 * write the data, load the part and compare the outcome. The driver copy, its counters and the
 * wait count are shared by the whole file, so only one rig can be set up for failures at a time.
 */
#include "tests/support/part_rig.h"

#include <gtest/gtest.h>

#include "display/dx7_driver.h"
#include "services/alloc.h"
#include "services/sine_table.h"

namespace {

// Runs on across rigs without a reset, so a test has to compare it with an earlier reading.
int wait_count = 0;
void count_wait() { ++wait_count; }

OutputDriver failing_driver;
int create_calls = 0;
int failing_call = 0;

PixelBuffer* failing_create(int width, int height) {
  // Calls count from 1. With failing_call 2 the first call succeeds, the second returns null and
  // later ones succeed again.
  if (++create_calls == failing_call) return nullptr;
  return dx7_driver.create_buffer(width, height);
}

// Fills the buffer by hand with new instead of the counted allocator. The clip edges are
// inclusive, and rows holds offsets in pixels: at a width of 320, row 2 starts at 640.
PixelBuffer* plain_create(int width, int height) {
  auto* buffer = new PixelBuffer{};
  buffer->width = width;
  buffer->height = height;
  buffer->centre_x = width / 2;
  buffer->centre_y = height / 2;
  buffer->clip_right = width - 1;
  buffer->clip_bottom = height - 1;
  buffer->pixels = new uint32_t[size_t(width) * height]();
  buffer->rows = new int32_t[height];
  for (int r = 0; r < height; ++r) buffer->rows[r] = r * width;
  buffer->driver = &dx7_driver;
  return buffer;
}

void plain_free(PixelBuffer* buffer) {
  if (!buffer) return;
  // Without this the driver would keep a pointer to a freed buffer.
  if (dx7_driver.current == buffer) dx7_driver.current = nullptr;
  counted_free(buffer->depth);  // the parts allocate depth buffers themselves
  delete[] buffer->pixels;
  delete[] buffer->rows;
  delete buffer;
}

// The shared sine table and the screen image exist before any test counts
// blocks, as they do in the show before the parts load.
struct SharedSetup : testing::Environment {
  void SetUp() override {
    if (!sine_table) build_sine_table();
    dx7_driver.setup();
  }
};
// Registered during static initialisation, so it is in place before the tests run. GoogleTest owns
// the object and deletes it.
const testing::Environment* const shared_setup = testing::AddGlobalTestEnvironment(new SharedSetup);

}  // namespace

PartRig::PartRig() {
  dx7_driver.setup();
  // The driver is shared by all rigs, so a buffer selected in an earlier test must not carry over.
  dx7_driver.current = nullptr;
  if (!sine_table) build_sine_table();
  context.driver = &dx7_driver;
  context.wait_frame = count_wait;
  context.frame_clock = 0.0f;
}

int PartRig::pass(const DemoPart& part) {
  part.update(&context);
  return part.frame(&context);
}

uint32_t PartRig::screen(int x, int y) const { return dx7_screen_image()[y * DX7_SCREEN_WIDTH + x]; }

void PartRig::fill_screen(uint32_t colour) {
  OutputDriver* driver = &dx7_driver;
  PixelBuffer* previous = driver->current;
  PixelBuffer* full = driver->create_buffer(DX7_SCREEN_WIDTH, DX7_SCREEN_HEIGHT);
  driver->select_buffer(full);
  driver->clear(colour);
  driver->show(0, 0);
  driver->free_buffer(full);
  driver->select_buffer(previous);
}

void PartRig::fail_create_buffer(int fail_call) {
  // The copy is made afresh on each call, which also drops replacements set by an earlier rig.
  // dx7_driver itself stays unchanged.
  failing_driver = dx7_driver;
  failing_driver.create_buffer = failing_create;
  create_calls = 0;
  failing_call = fail_call;
  context.driver = &failing_driver;
}

void PartRig::use_plain_buffers() {
  failing_driver = dx7_driver;
  failing_driver.create_buffer = plain_create;
  // Must be replaced together with create_buffer, because these buffers have to be released with
  // delete.
  failing_driver.free_buffer = plain_free;
  context.driver = &failing_driver;
}

int rig_wait_count() { return wait_count; }

LoadResult load_captured(const DemoPart& part, DemoContext* context) {
  float* table = sine_table;
  testing::internal::CaptureStdout();
  const int result = part.load(context);
  std::string output = testing::internal::GetCapturedStdout();
  // A load that installs a new sine table leaves the old one without an owner. Freeing it here
  // keeps the block counts of the callers balanced.
  if (sine_table != table) counted_free(table);
  return {result, output};
}

HeapLimit::HeapLimit(size_t bytes) { heap_set_limit(bytes); }
// Lifts the limit entirely instead of restoring an earlier one, so limits cannot be nested.
HeapLimit::~HeapLimit() { heap_set_limit(SIZE_MAX); }

void expect_load_failures(const DemoPart& part, void (*write_data)(), const std::vector<LoadFailure>& cases) {
  for (const LoadFailure& c : cases) {
    ScratchDir data;
    PartRig rig;
    write_data();
    c.prepare();
    // Counted after prepare, so that blocks it takes or frees are not charged to load.
    const int32_t blocks = mem_live_blocks();
    const LoadResult load = load_captured(part, &rig.context);
    EXPECT_EQ(load.result, 0) << c.what;
    EXPECT_EQ(load.output, c.output) << c.what;
    if (load.result == 1) part.unload(&rig.context);
    EXPECT_EQ(mem_live_blocks(), blocks) << c.what << ": what load took is released";
  }
}

void expect_resource_failures(const DemoPart& part, void (*write_data)(),
                              const std::vector<ResourceFailure>& cases) {
  for (const ResourceFailure& c : cases) {
    SCOPED_TRACE(testing::Message() << "create_buffer call " << c.failing_create << ", heap " << c.heap_limit);
    ScratchDir data;
    write_data();
    PartRig rig;
    // A failing_create of 0 selects the heap cases, where plain buffers keep the display buffers
    // off the counted allocator.
    if (c.failing_create)
      rig.fail_create_buffer(c.failing_create);
    else
      rig.use_plain_buffers();
    LoadResult load;
    {
      // The inner block ends the limit right after the load, before the checks and a possible
      // unload.
      HeapLimit limit(c.heap_limit);
      load = load_captured(part, &rig.context);
    }
    EXPECT_EQ(load.result, 0);
    EXPECT_EQ(load.output, c.output);
    if (load.result == 1) part.unload(&rig.context);
  }
}

void expect_unload_releases_everything(const DemoPart& part, void (*write_data)()) {
  ScratchDir data;
  PartRig rig;
  write_data();
  const int32_t blocks = mem_live_blocks(), bytes = mem_live_bytes();
  // Stops the test on a failed load, since unload is meant to follow a successful one.
  ASSERT_EQ(part.load(&rig.context), 1);
  part.unload(&rig.context);
  EXPECT_EQ(mem_live_blocks(), blocks);
  EXPECT_EQ(mem_live_bytes(), bytes);
}
