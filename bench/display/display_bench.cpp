// What one loop pass costs the display: present converting the 640x480
// screen image into a 32-bit surface (kind 4 a row copy, kind 5 a byte swap)
// and blit_mode doubling a 320x240 buffer over the screen (mode 0 whole
// blocks, mode 1 one pixel of each block). Each has a memcpy of the same
// number of bytes beside it, run in the same process, as the yardstick. The
// whole native present (SDL's dummy video driver: its software renderer
// scales the picture to a 1024x768 desktop) shows what SDL adds. Run with
// VELMORA_NO_AVX2=1 for the paths of processors without AVX2.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "display/dx7_driver.h"
#include "platform/fullscreen.h"
#include "platform/fullscreen_virtual.h"
#include "platform/window.h"

namespace {

constexpr size_t SCREEN_BYTES = 640 * 480 * 4;

void open_with(uint32_t red, uint32_t green, uint32_t blue) {
  dx7_driver.close();
  vfullscreen_reset();
  vfullscreen_set_surface_format({32, PIXEL_FORMAT_RGB, 32, red, green, blue, 0});
  dx7_driver.setup();
  if (!dx7_driver.open(640, 480, 0)) std::abort();
}

void present(benchmark::State& state, uint32_t red, uint32_t green, uint32_t blue, int kind) {
  open_with(red, green, blue);
  if (dx7_surface_kind() != kind) std::abort();
  for (auto _ : state) {
    dx7_driver.present();
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(SCREEN_BYTES));
  dx7_driver.close();
}

void BM_present_kind4(benchmark::State& state) { present(state, 0xFF, 0xFF00, 0xFF0000, 4); }
void BM_present_kind5(benchmark::State& state) { present(state, 0xFF0000, 0xFF00, 0xFF, 5); }

void BM_present_native_dummy(benchmark::State& state) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  window_install(&window_native);
  fullscreen_install(&fullscreen_native);
  dx7_driver.setup();
  if (!dx7_driver.open(640, 480, 0)) {
    state.SkipWithError(dx7_driver.error_text());
    return;
  }
  for (auto _ : state) dx7_driver.present();
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(SCREEN_BYTES));
  state.counters["kind"] = dx7_surface_kind();
  dx7_driver.close();
  window_install(nullptr);
  fullscreen_install(nullptr);
}

void blit(benchmark::State& state, int mode) {
  dx7_driver.setup();
  PixelBuffer* b = dx7_driver.create_buffer(320, 240);
  for (int i = 0; i < 320 * 240; i++) b->pixels[i] = uint32_t(i) * 2654435761u;
  dx7_driver.select_buffer(b);
  int phase = 0;
  for (auto _ : state) {
    dx7_driver.blit_mode(0, 0, phase, mode);
    phase = (phase + 1) & 3;
    benchmark::ClobberMemory();
  }
  // Mode 0 writes the whole screen, mode 1 a quarter of it.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(mode == 0 ? SCREEN_BYTES : SCREEN_BYTES / 4));
  dx7_driver.free_buffer(b);
}

void BM_blit_mode0(benchmark::State& state) { blit(state, 0); }
void BM_blit_mode1(benchmark::State& state) { blit(state, 1); }

// The yardstick: a copy of bytes between two blocks as large as the screen.
void BM_memcpy(benchmark::State& state) {
  size_t bytes = size_t(state.range(0));
  std::vector<uint8_t> from(bytes, 1), to(bytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

}  // namespace

BENCHMARK(BM_present_kind4);
BENCHMARK(BM_present_kind5);
BENCHMARK(BM_present_native_dummy);
BENCHMARK(BM_memcpy)->Arg(int64_t(SCREEN_BYTES));
BENCHMARK(BM_blit_mode0);
BENCHMARK(BM_blit_mode1);
BENCHMARK(BM_memcpy)->Arg(int64_t(SCREEN_BYTES / 4));
// Mode 1 writes a quarter of the screen's bytes but into every other row:
// the copy as large as those rows.
BENCHMARK(BM_memcpy)->Arg(int64_t(SCREEN_BYTES / 2));

BENCHMARK_MAIN();
