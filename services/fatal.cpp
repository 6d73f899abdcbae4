// The single exit for fatal errors, so that tests and fuzzers can intercept.
#include "services/fatal.h"

#include <cstdio>
#include <cstdlib>

namespace {
struct FatalState {
  FatalHandler handler;
  FatalCleanup cleanup;
  bool cleaning;  // inside the cleanup: a fatal error there does not loop
};
FatalState state = {nullptr, nullptr, false};
}  // namespace

void fatal_exit(int exit_code) {
  fflush(stdout);
  fflush(stderr);
  if (state.cleanup && !state.cleaning) {
    // Cleared again however the cleanup ends (a handler may throw through it).
    struct Cleaning {
      Cleaning() { state.cleaning = true; }
      ~Cleaning() { state.cleaning = false; }
    } cleaning;
    state.cleanup();
    fflush(stdout);
  }
  if (state.handler) state.handler(exit_code);
  // A handler that returns still ends the process.
  exit(exit_code);
}

FatalHandler set_fatal_handler(FatalHandler handler) {
  FatalHandler previous = state.handler;
  state.handler = handler;
  return previous;
}

void set_fatal_cleanup(FatalCleanup cleanup) { state.cleanup = cleanup; }
