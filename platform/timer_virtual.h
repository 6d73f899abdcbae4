// Controls of the virtual frame timer for tests and the capture tool: each
// step can be made to fail, and the events still alive can be counted.
#pragma once

// Forgets every event (and its clock listener) and every failure.
void vtimer_reset();

enum VirtualTimerFailure : int {
  VTIMER_FAIL_SYSTEM_TIME = 1,
  VTIMER_FAIL_DEV_CAPS = 2,
  VTIMER_FAIL_SET_EVENT = 4,
};
void vtimer_set_failures(int mask);
int vtimer_live_events();
