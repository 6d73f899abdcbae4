// The virtual backends' shared clock, for tests and the capture tool: one tick
// is 14 ms. Every main-loop pass advances exactly one tick: inside wait_frame
// when a part waits (the virtual timer's frame wait), otherwise at the pass's music
// poll. Listeners (the virtual timer's callback, the virtual music's renderer)
// run on the caller's thread, in the order they were added.
#pragma once
#include <cstdint>

using ClockListener = void (*)(void* user);

// Starts over at tick 0 with no listeners.
void vclock_reset();
// Adds a listener called once per tick.
void vclock_listen(ClockListener listener, void* user);
void vclock_unlisten(ClockListener listener, void* user);
// Advances one tick (calls every listener) and marks the current pass ticked.
void vclock_tick();
// Called once per loop pass by the virtual music's poll: ticks unless the pass
// has ticked already, then starts a new pass.
void vclock_end_pass();
int64_t vclock_ticks();
