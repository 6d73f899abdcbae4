// Plausible data of the real sizes for the two-dimensional parts, made in
// code: every file those parts read, written under "data/" in the working
// directory. Shared by the frame benchmark and the frame viewer.
#pragma once

// Writes all of it; the fractal ring table takes the longest (about a second).
void write_effects2d_data();
