// The page's program: the show in a browser tab. By default it plays on the
// browser backends in real time; in the page's virtual-clock mode it plays on
// the virtual backends exactly as velmora-capture does, and hands the page the
// screen at the ticks the page asked for, so that tests can compare frames.
// The settings come from the page's address (web/page.js reads and checks
// them); the data tree is at /show, written there by the page before start-up.
#include <emscripten.h>
#include <unistd.h>

#include <cstdio>
#include <set>
#include <vector>

#include "demo/backends.h"
#include "demo/frame_costs.h"
#include "demo/sequencer.h"
#include "demo/startup.h"
#include "demo/web/backends_web.h"
#include "platform/fullscreen_virtual.h"
#include "platform/virtual_clock.h"
#include "platform/window.h"
#include "platform/window_virtual.h"
#include "services/fatal.h"

namespace {

constexpr int SCREEN_WIDTH = 640, SCREEN_HEIGHT = 480;
constexpr int MAX_FRAME_TICKS = 256;

struct PageProgram {
  std::set<long long> frame_ticks;
  std::vector<uint32_t> screen = std::vector<uint32_t>(size_t(SCREEN_WIDTH) * SCREEN_HEIGHT);
  const DemoPart* shown_part = nullptr;
  bool virtual_clock = false;
};

PageProgram program;

EM_JS(int, page_virtual_clock, (), { return Module.page.settings.virtual_clock ? 1 : 0; });
EM_JS(int, page_gdi, (), { return Module.page.settings.driver === "gdi" ? 1 : 0; });
EM_JS(int, page_stats, (), { return Module.page.settings.stats ? 1 : 0; });
EM_JS(double, page_until, (), { return Module.page.settings.until; });
EM_JS(int, page_frame_ticks, (double* ticks, int most), {
  const list = Module.page.settings.frames.slice(0, most);
  for (let i = 0; i < list.length; i++) HEAPF64[(ticks >> 3) + i] = list[i];
  return list.length;
});
EM_JS(void, page_frame, (double tick, const uint32_t* rgba), {
  Module.page.virtual_frame(tick, HEAPU8.subarray(rgba, rgba + 640 * 480 * 4));
});
EM_JS(void, page_part, (const char* name, double tick), { Module.page.part_changed(UTF8ToString(name), tick); });
EM_JS(void, page_ended, (int code), { Module.page.show_ended(code); });
EM_JS(double, program_clock_ms, (), { return performance.now(); });

double now_ms() { return program_clock_ms(); }

// Every tick of the virtual clock: the screen, when the page wants it.
void on_tick(void*) {
  long long tick = vclock_ticks();
  if (!program.frame_ticks.count(tick)) return;
  if (!vfullscreen_read_rgb(program.screen.data(), SCREEN_WIDTH, SCREEN_HEIGHT))
    std::fill(program.screen.begin(), program.screen.end(), 0u);  // nothing on the display yet
  for (uint32_t& p : program.screen) p |= 0xFF000000u;  // opaque on the canvas
  page_frame(double(tick), program.screen.data());
}

void part_begin(const DemoPart* part) {
  if (part != program.shown_part) {
    program.shown_part = part;
    // The virtual clock's tick tells the tests which frames show which part.
    page_part(part->name, program.virtual_clock ? double(vclock_ticks()) : -1.0);
  }
  frame_costs_part_begin(part);
}

const ShowObserver PAGE_OBSERVER = {part_begin, frame_costs_part_end, frame_costs_wait_begin, frame_costs_wait_end};

void finish(int code) {
  sequencer_observe(nullptr);
  if (page_stats()) frame_costs_print(stdout);
  std::fflush(stdout);
  page_ended(code);
}

// Start-up failures end through fatal_exit: the page hears of them first.
void on_fatal(int code) { finish(code); }

}  // namespace

int main() {
  if (chdir("/show") != 0) {
    std::printf("The page has not written the show's data.\n");
    page_ended(1);
    return 1;
  }
  program.virtual_clock = page_virtual_clock() != 0;
  if (program.virtual_clock) {
    install_virtual_backends();
    double ticks[MAX_FRAME_TICKS];
    for (int i = 0, n = page_frame_ticks(ticks, MAX_FRAME_TICKS); i < n; i++)
      program.frame_ticks.insert((long long)ticks[i]);
    vclock_listen(on_tick, nullptr);
    if (page_until() >= 1) vwindow_press_at((long long)page_until(), VK_ESCAPE);
  } else {
    install_web_backends();
  }
  frame_costs_reset(now_ms);
  sequencer_observe(&PAGE_OBSERVER);
  set_fatal_handler(on_fatal);

  char name[] = "velmora", gdi[] = "-gdi";
  char* argv[] = {name, page_gdi() ? gdi : nullptr, nullptr};
  int code = demo_main(page_gdi() ? 2 : 1, argv);
  set_fatal_handler(nullptr);
  finish(code);
  return code;
}
