// The browser set of platform backends: the page's canvas, keys, clock and
// AudioWorklet.
#include "demo/web/backends_web.h"

#include "platform/web/web_backends.h"

void install_web_backends() {
  window_install(&window_web);
  fullscreen_install(&fullscreen_web);
  timer_install(&timer_web);
  music_install(&music_web);
}
