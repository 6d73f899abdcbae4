// The two sets of platform backends.
#include "demo/backends.h"

#include "platform/fullscreen.h"
#include "platform/fullscreen_virtual.h"
#include "platform/mmtimer.h"
#include "platform/native_signals.h"
#include "platform/music.h"
#include "platform/music_virtual.h"
#include "platform/timer_virtual.h"
#include "platform/virtual_clock.h"
#include "platform/window.h"
#include "platform/window_virtual.h"

void install_native_backends() {
  // Before anything starts SDL, which would take the signals for itself.
  native_signals_install();
  window_install(&window_native);
  fullscreen_install(&fullscreen_native);
  timer_install(&timer_native);
  music_install(&music_native);
}

void install_virtual_backends() {
  // The timer and the music listen to the clock: forget them before the clock.
  vtimer_reset();
  music_virtual_reset();
  vclock_reset();
  vwindow_reset();
  vfullscreen_reset();
  window_install(&window_virtual);
  fullscreen_install(&fullscreen_virtual);
  timer_install(&timer_virtual);
  music_install(&music_virtual);
}
