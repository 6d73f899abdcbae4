// The installed frame-timer backend. Virtual by default; the program
// installs the native one.
#include "platform/mmtimer.h"

const TimerOps* mmtimer = &timer_virtual;

void timer_install(const TimerOps* ops) { mmtimer = ops ? ops : &timer_virtual; }
