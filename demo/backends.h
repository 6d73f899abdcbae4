// Installing a whole set of platform backends: the program velmora uses the
// native ones, the web page the browser ones (demo/web/backends_web.h); tests,
// the capture tool and the page's virtual-clock mode the virtual ones, started
// afresh.
#pragma once

// The native ones also take SIGINT and SIGTERM as requests to stop the show.
void install_native_backends();
// Resets the virtual clock, windows, full screen, timer and music, and
// installs them.
void install_virtual_backends();
