// The show's allocators. Every part and service allocates through the counted
// allocator, whose four counters become the "Mem used" / "Mem leak" lines at the
// end of the show; the engine's own buffers and the full-screen driver's screen
// image use the tracked allocator, which is not counted. Also the 32-bit word
// fill and copy that nearly every pixel routine uses.
#pragma once
#include <cstddef>
#include <cstdint>

// The heap under both allocators. It remembers the size asked for, so
// heap_size() reports exactly what was requested (or last reallocated to).
// Owners of counted blocks may grow them with heap_realloc and still release
// them with counted_free, which then subtracts the new size.
void* heap_alloc(size_t size);
void* heap_alloc_zeroed(size_t size);
void* heap_realloc(void* block, size_t size);
size_t heap_size(const void* block);
void heap_free(void* block);
// Tests and fuzzers only: requests above bytes fail from now on, so that
// allocation failures can be provoked (SIZE_MAX lifts the limit).
void heap_set_limit(size_t bytes);

// Counted allocator: zero-filled blocks; null on failure (counters unchanged).
// A block the 32-bit counters could not count (live bytes past INT32_MAX) is
// refused like any other failure.
void* counted_alloc(size_t size);
// As counted_alloc, but prints "[!] Fatal memory allocation failure!\n" on
// standard error and ends the process with code -1 when no memory is left.
void* counted_alloc_or_exit(size_t size);
// Releases a counted block; null is ignored.
void counted_free(void* block);

int32_t mem_live_bytes();
int32_t mem_peak_bytes();
int32_t mem_live_blocks();
int32_t mem_peak_blocks();
// Tests only: sets all four counters back to 0.
void mem_reset_counters();

// Tracked allocator: blocks are registered in an 8192-bucket table keyed by
// address; not zero-filled, not counted.
void* tracked_alloc(size_t size);
// 1 if block was the start of a live tracked block (now released), else 0.
int tracked_free(void* block);
// 0 (nothing copied) if either pointer is null, else copies count words, 1.
int tracked_copy_words(uint32_t* destination, const uint32_t* source, int32_t count);

// Stores value into count consecutive words (count 0 writes nothing).
void fill_words(uint32_t* destination, uint32_t value, int32_t count);
// Copies count words from low to high addresses; overlap is allowed only when
// destination lies below source.
void copy_words(uint32_t* destination, const uint32_t* source, int32_t count);
