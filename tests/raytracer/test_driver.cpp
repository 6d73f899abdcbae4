/*
 * Acts as an output driver that draws into memory. Buffers come from the counted allocator, and
 * show and blit_mode copy the selected buffer's pixels through put into a 640x480 array. Buffer
 * operations also append a text line to the log, so a test can check both the picture and the
 * order of calls. The selected buffer is test_driver.current: select sets it, and clear, show and
 * blit_mode read it. test_driver_reset has to run before drawing, because it gives the screen
 * vector its size.
 */
#include "tests/raytracer/test_driver.h"

#include <cstdio>

#include "services/alloc.h"

TestDriverState test_driver_state;

namespace {

constexpr int SCREEN_W = 640;
constexpr int SCREEN_H = 480;

std::string size_of(const PixelBuffer* b) {
  return b ? std::to_string(b->width) + "x" + std::to_string(b->height) : std::string("none");
}

// Clips to the screen, so a buffer may hang over an edge: shown at x = -159, its first 159 columns
// are dropped.
void put(int x, int y, uint32_t colour) {
  if (x < 0 || y < 0 || x >= SCREEN_W || y >= SCREEN_H) return;
  test_driver_state.screen[static_cast<size_t>(y) * SCREEN_W + x] = colour;
}

PixelBuffer* create(int width, int height) {
  // Logged before the failure check, so a refused size still appears in the log.
  test_driver_state.log.push_back("create " + std::to_string(width) + "x" + std::to_string(height));
  if (test_driver_state.failing_sizes.count({width, height})) return nullptr;
  auto* b = static_cast<PixelBuffer*>(counted_alloc(sizeof(PixelBuffer)));
  b->width = width;
  b->height = height;
  b->centre_x = width / 2;
  b->centre_y = height / 2;
  b->clip_right = width - 1;
  b->clip_bottom = height - 1;
  b->driver = &test_driver;
  b->pixels = static_cast<uint32_t*>(counted_alloc(static_cast<size_t>(width) * height * 4));
  b->rows = static_cast<int32_t*>(counted_alloc(static_cast<size_t>(height) * 4));
  // Index of the row's first pixel: with width 40, row 3 starts at 120.
  for (int r = 0; r < height; r++) b->rows[r] = r * width;
  test_driver_state.live_buffers++;
  return b;
}

void free_buffer(PixelBuffer* b) {
  if (!b) return;
  test_driver_state.log.push_back("free " + size_of(b));
  // Without this, a later clear or show would touch freed pixels.
  if (test_driver.current == b) test_driver.current = nullptr;
  counted_free(b->pixels);
  counted_free(b->rows);
  counted_free(b->depth);
  counted_free(b);
  test_driver_state.live_buffers--;
}

void select(PixelBuffer* b) {
  test_driver_state.log.push_back("select " + size_of(b));
  test_driver.current = b;
}

void clear(uint32_t colour) {
  char text[32];
  snprintf(text, sizeof text, "clear %06x", colour);
  test_driver_state.log.push_back(text);
  PixelBuffer* b = test_driver.current;
  if (!b) return;
  for (int i = 0; i < b->width * b->height; i++) b->pixels[i] = colour;
}

void show(int x, int y) {
  PixelBuffer* b = test_driver.current;
  test_driver_state.log.push_back("show " + size_of(b) + " " + std::to_string(x) + " " + std::to_string(y));
  if (!b) return;
  for (int j = 0; j < b->height; j++)
    for (int i = 0; i < b->width; i++) put(x + i, y + j, b->pixels[j * b->width + i]);
}

void blit_mode(int x, int y, int phase, int mode) {
  PixelBuffer* b = test_driver.current;
  test_driver_state.log.push_back("blit " + size_of(b) + " " + std::to_string(x) + " " + std::to_string(y) +
                                  " " + std::to_string(phase) + " " + std::to_string(mode));
  if (!b) return;
  test_driver_state.blitted.emplace_back(b->pixels, b->pixels + b->width * b->height);
  // Corners of a 2x2 block, clockwise from the top left; phases 0 to 3 together fill the block.
  static const int dx[4] = {0, 1, 1, 0}, dy[4] = {0, 0, 1, 1};
  const int p = (phase >= 0 && phase < 4) ? phase : 0;
  for (int j = 0; j < b->height; j++)
    for (int i = 0; i < b->width; i++) {
      const uint32_t c = b->pixels[j * b->width + i];
      // Mode 0 fills the whole 2x2 block. Modes 1 and 2 write one corner and leave the other three
      // as they were; other modes draw nothing, though the call is still logged and recorded.
      if (mode == 0) {
        for (int k = 0; k < 4; k++) put(x + 2 * i + dx[k], y + 2 * j + dy[k], c);
      } else if (mode == 1 || mode == 2) {
        put(x + 2 * i + dx[p], y + 2 * j + dy[p], c);
      }
    }
}

void nothing() {}
int no_keys() { return 0; }
const char* no_error() { return "no error"; }

}  // namespace

OutputDriver test_driver = {
    "test driver", 640, 480, 0, 639, 0, 479, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nothing, nothing,
    create, free_buffer, select, blit_mode, nothing, show, clear, nullptr, nothing,
    nullptr, nullptr, nullptr, nothing, nullptr, nullptr, nullptr, nullptr, nullptr,
    no_keys, no_keys, no_error,
};

// live_buffers is left alone, since buffers made earlier may still exist.
void test_driver_reset() {
  test_driver_state.screen.assign(static_cast<size_t>(SCREEN_W) * SCREEN_H, 0);
  test_driver_state.log.clear();
  test_driver_state.failing_sizes.clear();
  test_driver_state.blitted.clear();
  test_driver_state.waits = 0;
  test_driver.current = nullptr;
}

void test_wait_frame() {
  test_driver_state.waits++;
  test_driver_state.log.push_back("wait");
}
