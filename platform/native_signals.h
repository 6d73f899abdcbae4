// Asking the native show to stop from outside its windows: SIGINT (Ctrl-C) and
// SIGTERM. The handler only sets a flag; the native window unit's pump turns a
// pending request into a close message for the active window, which both
// drivers answer as they answer their close box, so the show ends as it does
// on Escape (statistics, exit code 0). A second signal while a request is
// still pending ends the process the default way. The program velmora
// installs this before anything starts SDL (install_native_backends).
#pragma once

// Installs the two handlers (once; a signal the program was started with
// ignored, as a background job's SIGINT, stays ignored) and keeps SDL from
// installing its own.
void native_signals_install();
// Keeps SDL from installing signal handlers of its own; every native unit
// calls it before it starts an SDL subsystem, SDL's first look at the hint.
void native_sdl_no_signal_handlers();
// 1 when a request is pending, which is then taken; called by the native pump
// when it has a window to deliver it to.
int native_take_stop_request();
