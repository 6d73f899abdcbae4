// Between the browser backends only (platform/web): the page's canvas, and the
// browser clock that the frame timer keeps and the music's poll shares. The
// page's own side of these calls is web/page.js (Module.page).
#pragma once
#include <cstdint>

// 1 when the page has a canvas to show the screen on.
int web_canvas_ready();
// Shows width x height pixels (bytes red, green, blue, alpha) on the canvas,
// its size becoming width x height.
void web_canvas_show(const uint8_t* rgba, int width, int height);

// Milliseconds on the page's monotonic clock.
double web_now_ms();
// Called by the music's poll once per loop pass: a pass in which nothing
// yielded to the browser (no part waited for a tick) yields now, until the
// next tick is due or the page has news (a music position, a key), so that a
// loop with no part running does not hold the page. Then fires the ticks that
// are due.
void web_clock_end_pass();
// Lets the browser run its queued events (keys above all), then fires the
// ticks that are due: for a loop that waits on the keyboard state without
// ever reaching a tick (a held Escape).
void web_clock_yield();
// How often the program has yielded to the browser so far.
unsigned long web_clock_yields();
