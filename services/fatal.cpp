// The single exit for fatal errors, so that tests and fuzzers can intercept.
#include "services/fatal.h"

#include <cstdio>
#include <cstdlib>

namespace {
struct FatalState {
  FatalHandler handler;
};
FatalState state = {nullptr};
}  // namespace

void fatal_exit(int exit_code) {
  fflush(stdout);
  fflush(stderr);
  if (state.handler) state.handler(exit_code);
  // A handler that returns still ends the process.
  exit(exit_code);
}

FatalHandler set_fatal_handler(FatalHandler handler) {
  FatalHandler previous = state.handler;
  state.handler = handler;
  return previous;
}
