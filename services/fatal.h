// The one way the show ends on bad input or exhausted memory (the tokenizer's
// parse errors, the fatal allocator, a part that cannot go on). Tests and
// fuzzers install a handler that does not return (it throws or jumps), so that
// a fatal path can be observed without ending the test process.
#pragma once

using FatalHandler = void (*)(int exit_code);
using FatalCleanup = void (*)();

// Flushes standard output and error, runs the cleanup, then calls the
// installed handler, or exit(exit_code) when none is installed. Never returns.
[[noreturn]] void fatal_exit(int exit_code);
// Installs a handler (null restores plain exit); returns the previous one.
FatalHandler set_fatal_handler(FatalHandler handler);
// What must stop before the process ends: the demo system's timer and music
// threads, so that none of their callbacks runs during exit. Runs once per
// fatal_exit (not again if it ends in another fatal_exit); null removes it.
void set_fatal_cleanup(FatalCleanup cleanup);
