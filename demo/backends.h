// Installing a whole set of platform backends: the program velmora uses the
// native ones; tests and the capture tool the virtual ones, started afresh.
#pragma once

// The native ones also take SIGINT and SIGTERM as requests to stop the show.
void install_native_backends();
// Resets the virtual clock, windows, full screen, timer and music, and
// installs them.
void install_virtual_backends();
