// The browser backends of the platform units (the web build only): a canvas
// on the page for windows and the full-screen display, the page's key events,
// a timer on the page's clock that yields to the browser through Asyncify, and
// the music played by libopenmpt in an AudioWorklet. The web entry point
// installs them (demo/web/backends_web.cpp).
#pragma once

#include "platform/fullscreen.h"
#include "platform/mmtimer.h"
#include "platform/music.h"
#include "platform/window.h"

extern const WindowOps window_web;
extern const FullscreenOps fullscreen_web;
extern const TimerOps timer_web;
extern const MusicOps music_web;
