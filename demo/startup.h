// The show's entry point: banner, options, usage and information screens,
// initialisation, loading the parts, opening the display, music and timer,
// the sequencer loop, shutdown and the statistics. The program velmora calls
// demo_main after installing the native backends; tests and the capture tool
// call it in-process on the virtual ones. Every exit but a normal return goes
// through fatal_exit, so a caller may install a handler to observe it.
#pragma once

#include "display/output_driver.h"

// Returns 0 after a normal end; the usage and information screens and every
// start-up failure (a display that cannot be opened among them) end through
// fatal_exit(1).
int demo_main(int argc, char** argv);

// steps 4-7 of start-up: sine table, driver setup, music; ends the process
// on failure.
void demo_init(OutputDriver* driver);

// Tests: the records the options gdi and dx7 select (null: the real drivers).
void demo_set_drivers(OutputDriver* gdi, OutputDriver* dx7);

// The events of the banner and the closing line.
constexpr const char* RELEASE_EVENT = "Saltmarsh Party";
constexpr int RELEASE_YEAR = 1999;
constexpr const char* RERELEASE_EVENT = "Harbour Lights";
constexpr int RERELEASE_YEAR = 2000;
