// Which processor paths the pixel code takes: the wide AVX2 forms where the
// processor has AVX2, else the SSE2 and plain forms that give the same
// results. Setting VELMORA_NO_AVX2 (to anything but empty or "0") in the
// environment keeps to the narrow forms, so that the paths of processors
// without AVX2 run, and are tested, on any machine. Read once, on the first
// call. Called by the display copies, the water part and the ray packets.
#pragma once

bool cpu_has_avx2();
// The decision itself: whether the wide forms may run on a processor that
// has (or lacks) AVX2, with the environment variable's value (null if unset).
bool cpu_avx2_allowed(bool processor_has_avx2, const char* no_avx2_value);
