// The heap with remembered sizes, the counted and tracked allocators and the
// word helpers. Only the main thread allocates, so nothing here is locked.
#include "services/alloc.h"

#include <cstdlib>
#include <cstdio>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "services/fatal.h"

namespace {

// glibc's malloc_usable_size rounds up, so the heap keeps the requested size
// in a small header of its own in front of every block; 16 bytes keep the
// block as aligned as malloc's own result.
struct alignas(16) HeapHeader {
  size_t size;
};
static_assert(sizeof(HeapHeader) == 16);

constexpr int TRACK_BUCKETS = 8192;  // keyed by the low 13 bits of the address

struct TrackRecord {
  uintptr_t address;
  size_t size;
  TrackRecord* next;
};

struct AllocState {
  int32_t live_bytes;
  int32_t peak_bytes;
  int32_t live_blocks;
  int32_t peak_blocks;
  size_t heap_limit;  // requests above this fail (tests and fuzzers lower it)
  bool buckets_ready;
  TrackRecord* buckets[TRACK_BUCKETS];
};

AllocState state = {0, 0, 0, 0, SIZE_MAX, false, {}};

HeapHeader* header_of(const void* block) {
  return static_cast<HeapHeader*>(const_cast<void*>(block)) - 1;
}

bool heap_refuses(size_t size) {
  return size > state.heap_limit || size > SIZE_MAX - sizeof(HeapHeader);
}

}  // namespace

void* heap_alloc(size_t size) {
  if (heap_refuses(size)) return nullptr;
  auto* header = static_cast<HeapHeader*>(malloc(sizeof(HeapHeader) + size));
  if (!header) return nullptr;
  header->size = size;
  return header + 1;
}

// As heap_alloc, zero-filled. Fresh pages come zeroed from the system, so a
// large block is not written (and its pages not touched) until it is used.
void* heap_alloc_zeroed(size_t size) {
  if (heap_refuses(size)) return nullptr;
  auto* header = static_cast<HeapHeader*>(calloc(1, sizeof(HeapHeader) + size));
  if (!header) return nullptr;
  header->size = size;
  return header + 1;
}

void* heap_realloc(void* block, size_t size) {
  if (!block) return heap_alloc(size);
  if (heap_refuses(size)) return nullptr;
  auto* header = static_cast<HeapHeader*>(realloc(header_of(block), sizeof(HeapHeader) + size));
  if (!header) return nullptr;
  header->size = size;
  return header + 1;
}

size_t heap_size(const void* block) { return block ? header_of(block)->size : 0; }

void heap_free(void* block) {
  if (block) free(header_of(block));
}

void heap_set_limit(size_t bytes) { state.heap_limit = bytes; }

void* counted_alloc(size_t size) {
  // The counters are 32-bit: a block they could not count is refused.
  if (size > INT32_MAX || static_cast<int64_t>(state.live_bytes) + static_cast<int64_t>(size) > INT32_MAX)
    return nullptr;
  void* block = heap_alloc_zeroed(size);
  if (!block) return nullptr;
  state.live_bytes += static_cast<int32_t>(size);
  if (state.live_bytes > state.peak_bytes) state.peak_bytes = state.live_bytes;
  state.live_blocks += 1;
  if (state.live_blocks > state.peak_blocks) state.peak_blocks = state.live_blocks;
  return block;
}

void* counted_alloc_or_exit(size_t size) {
  void* block = counted_alloc(size);
  if (!block) {
    fputs("[!] Fatal memory allocation failure!\n", stderr);
    fatal_exit(-1);
  }
  return block;
}

void counted_free(void* block) {
  if (!block) return;
  state.live_blocks -= 1;
  // The owner may have resized the block: subtract what the heap holds now.
  state.live_bytes = static_cast<int32_t>(static_cast<int64_t>(state.live_bytes) -
                                          static_cast<int64_t>(heap_size(block)));
  heap_free(block);
}

int32_t mem_live_bytes() { return state.live_bytes; }
int32_t mem_peak_bytes() { return state.peak_bytes; }
int32_t mem_live_blocks() { return state.live_blocks; }
int32_t mem_peak_blocks() { return state.peak_blocks; }

void mem_reset_counters() {
  state.live_bytes = state.peak_bytes = state.live_blocks = state.peak_blocks = 0;
}

void* tracked_alloc(size_t size) {
  void* block = heap_alloc(size);
  if (!block) return nullptr;
  if (!state.buckets_ready) {
    for (TrackRecord*& head : state.buckets) head = nullptr;
    state.buckets_ready = true;
  }
  auto* record = static_cast<TrackRecord*>(heap_alloc(sizeof(TrackRecord)));
  if (!record) {
    heap_free(block);
    return nullptr;
  }
  const uintptr_t address = reinterpret_cast<uintptr_t>(block);
  TrackRecord*& head = state.buckets[address % TRACK_BUCKETS];
  *record = {address, size, head};
  head = record;
  return block;
}

int tracked_free(void* block) {
  if (!block || !state.buckets_ready) return 0;
  const uintptr_t address = reinterpret_cast<uintptr_t>(block);
  TrackRecord** link = &state.buckets[address % TRACK_BUCKETS];
  // The first record whose block contains the address decides; a block of
  // 0 bytes still answers for its own start.
  while (*link) {
    const TrackRecord* record = *link;
    const size_t span = record->size ? record->size : 1;
    if (address >= record->address && address - record->address < span) break;
    link = &(*link)->next;
  }
  TrackRecord* record = *link;
  // An address inside a block is not that block: releasing it from there
  // would hand the heap a pointer it never gave out.
  if (!record || record->address != address) return 0;
  *link = record->next;
  heap_free(block);
  heap_free(record);
  return 1;
}

int tracked_copy_words(uint32_t* destination, const uint32_t* source, int32_t count) {
  if (!destination || !source) return 0;
  copy_words(destination, source, count);
  return 1;
}

void fill_words(uint32_t* destination, uint32_t value, int32_t count) {
  int32_t i = 0;
#if defined(__SSE2__)
  // Depth and colour clears of whole buffers run every frame: four words a store.
  const __m128i four = _mm_set1_epi32(static_cast<int>(value));
  for (; i + 4 <= count; i += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + i), four);
#endif
  for (; i < count; ++i) destination[i] = value;
}

void copy_words(uint32_t* destination, const uint32_t* source, int32_t count) {
  // memmove gives the forward copy's result for every overlap it allows.
  if (count > 0) memmove(destination, source, static_cast<size_t>(count) * sizeof(uint32_t));
}
