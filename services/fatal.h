// The one way the show ends on bad input or exhausted memory (the tokenizer's
// parse errors, the fatal allocator, a part that cannot go on). Tests and
// fuzzers install a handler that does not return (it throws or jumps), so that
// a fatal path can be observed without ending the test process.
#pragma once

using FatalHandler = void (*)(int exit_code);

// Flushes standard output and error, then calls the installed handler, or
// exit(exit_code) when none is installed. Never returns.
[[noreturn]] void fatal_exit(int exit_code);
// Installs a handler (null restores plain exit); returns the previous one.
FatalHandler set_fatal_handler(FatalHandler handler);
