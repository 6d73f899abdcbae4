// The native set of platform backends (SDL2, libopenmpt, POSIX threads).
#include "demo/backends.h"

#include "platform/fullscreen.h"
#include "platform/mmtimer.h"
#include "platform/music.h"
#include "platform/native_signals.h"
#include "platform/window.h"

void install_native_backends() {
  // Before anything starts SDL, which would take the signals for itself.
  native_signals_install();
  window_install(&window_native);
  fullscreen_install(&fullscreen_native);
  timer_install(&timer_native);
  music_install(&music_native);
}
