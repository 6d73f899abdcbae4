// The virtual backends' shared 14 ms clock: a tick counter, the listeners it
// calls on every tick and the per-pass flag that keeps one tick per loop pass.
#include "platform/virtual_clock.h"

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int MAX_LISTENERS = 16;

struct ClockEntry {
  ClockListener listener;
  void* user;
};

struct VirtualClock {
  ClockEntry entries[MAX_LISTENERS];
  int count = 0;
  int64_t ticks = 0;
  bool pass_ticked = false;
};

VirtualClock vclock;

}  // namespace

void vclock_reset() { vclock = VirtualClock{}; }

void vclock_listen(ClockListener listener, void* user) {
  if (!listener) return;
  if (vclock.count == MAX_LISTENERS) {
    std::fprintf(stderr, "vclock_listen: more than %d listeners\n", MAX_LISTENERS);
    std::abort();
  }
  vclock.entries[vclock.count++] = {listener, user};
}

void vclock_unlisten(ClockListener listener, void* user) {
  for (int i = 0; i < vclock.count; i++) {
    if (vclock.entries[i].listener == listener && vclock.entries[i].user == user) {
      for (int j = i + 1; j < vclock.count; j++) vclock.entries[j - 1] = vclock.entries[j];
      vclock.count--;
      return;
    }
  }
}

void vclock_tick() {
  vclock.ticks++;
  vclock.pass_ticked = true;
  // A listener may remove itself (or another) while we walk the list; walking
  // by index over the live table then simply sees the shortened list.
  for (int i = 0; i < vclock.count; i++) {
    ClockEntry entry = vclock.entries[i];
    entry.listener(entry.user);
    if (i < vclock.count && (vclock.entries[i].listener != entry.listener ||
                             vclock.entries[i].user != entry.user))
      i--;  // this entry went away: the next one moved into its slot
  }
}

void vclock_end_pass() {
  if (!vclock.pass_ticked) vclock_tick();
  vclock.pass_ticked = false;
}

int64_t vclock_ticks() { return vclock.ticks; }
