// SIGINT and SIGTERM as requests to stop: an async-signal-safe flag and the
// SDL hint that keeps SDL's own handlers out.
#include "platform/native_signals.h"

#include <SDL2/SDL.h>
#include <signal.h>

#include <atomic>

namespace {

struct NativeSignals {
  std::atomic<int> pending{0};
  bool installed = false;
};

NativeSignals ns;
static_assert(std::atomic<int>::is_always_lock_free, "the handler needs a lock-free flag");

void on_stop_signal(int signal_number) {
  if (ns.pending.exchange(1) == 0) return;
  // Asked twice and nobody took the first request: stop the hard way.
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

void install_one(int signal_number) {
  struct sigaction old = {};
  if (sigaction(signal_number, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) return;
  struct sigaction action = {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(signal_number, &action, nullptr);
}

}  // namespace

void native_sdl_no_signal_handlers() { SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1"); }

void native_signals_install() {
  native_sdl_no_signal_handlers();
  if (ns.installed) return;
  ns.installed = true;
  install_one(SIGINT);
  install_one(SIGTERM);
}

int native_take_stop_request() { return ns.pending.exchange(0); }
