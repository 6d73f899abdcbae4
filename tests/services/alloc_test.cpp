// Counted allocator counters, the heap's exact sizes, the tracked allocator's
// table and the word helpers.
#include "services/alloc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "tests/support/scratch_dir.h"

namespace {

// The order of the fields matters, because the expected values are written as plain brace lists:
// {24, 1024, 1, 2} means 24 live bytes, a peak of 1024, one live block and a peak of two.
struct Counters {
  int32_t live_bytes, peak_bytes, live_blocks, peak_blocks;
  bool operator==(const Counters&) const = default;
};

Counters counters() { return {mem_live_bytes(), mem_peak_bytes(), mem_live_blocks(), mem_peak_blocks()}; }

// GoogleTest finds this by its name and argument type and uses it to print readable values when a
// comparison fails.
void PrintTo(const Counters& c, std::ostream* os) {
  *os << "{live " << c.live_bytes << " B / " << c.live_blocks << ", peak " << c.peak_bytes << " B / "
      << c.peak_blocks << "}";
}

// One step of a counter sequence: allocate `size` bytes, or free the block
// made by step `free_step` (-1: free null).
struct Step {
  enum { ALLOC, FREE } kind;
  int value;
};
constexpr Step alloc_of(int size) { return {Step::ALLOC, size}; }
constexpr Step free_of(int step) { return {Step::FREE, step}; }

struct CounterCase {
  const char* name;
  std::vector<Step> steps;
  Counters expected;
};

// Runs each sequence from zeroed counters. In the first case 1000 + 24 gives the peak of 1024
// bytes in two blocks, and freeing step 0 leaves 24 bytes in one block while the peaks stay.
TEST(CountedAlloc, CounterSequences) {
  const std::vector<CounterCase> cases = {
      {"two blocks, first freed", {alloc_of(1000), alloc_of(24), free_of(0)}, {24, 1024, 1, 2}},
      {"zero-byte block counts as a block", {alloc_of(0)}, {0, 0, 1, 1}},
      {"free of null changes nothing", {free_of(-1)}, {0, 0, 0, 0}},
      {"peak stays after the fall", {alloc_of(10), free_of(0), alloc_of(5)}, {5, 10, 1, 1}},
      {"all freed", {alloc_of(7), alloc_of(9), free_of(1), free_of(0)}, {0, 16, 0, 2}},
  };
  for (const CounterCase& c : cases) {
    SCOPED_TRACE(c.name);
    mem_reset_counters();
    std::vector<void*> blocks;  // by step; null once freed
    for (const Step& step : c.steps) {
      void* made = nullptr;
      if (step.kind == Step::ALLOC) {
        made = counted_alloc(static_cast<size_t>(step.value));
        ASSERT_NE(made, nullptr);
      } else if (step.value < 0) {
        counted_free(nullptr);
      } else {
        counted_free(blocks[static_cast<size_t>(step.value)]);
        blocks[static_cast<size_t>(step.value)] = nullptr;
      }
      // Free steps push a null too, which keeps the index in blocks equal to the step number that
      // free_of refers to.
      blocks.push_back(made);
    }
    EXPECT_EQ(counters(), c.expected);
    // Runs after the comparison, so the clean-up does not disturb the result. Blocks freed by a
    // step are null here and are not freed twice.
    for (void* block : blocks) counted_free(block);
    mem_reset_counters();
  }
}

TEST(CountedAlloc, BlocksAreZeroFilledOverTheirWholeSize) {
  for (size_t size : {1u, 3u, 4u, 5u, 63u, 4096u, 100003u}) {
    SCOPED_TRACE(size);
    // Dirty the heap first so a reused block would show old bytes.
    void* dirty = heap_alloc(size);
    memset(dirty, 0xA5, size);
    heap_free(dirty);
    auto* block = static_cast<uint8_t*>(counted_alloc(size));
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(std::all_of(block, block + size, [](uint8_t b) { return b == 0; }));
    counted_free(block);
  }
}

// Sizes must come back as requested, not rounded up to what the heap may really reserve. A request
// for 0 bytes still yields a real block, and growing 13 bytes by 3 must report 16.
TEST(Heap, ReportsRequestedSizesExactly) {
  for (size_t size : {0u, 1u, 13u, 1000u, 4097u}) {
    void* block = heap_alloc(size);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(heap_size(block), size);
    void* grown = heap_realloc(block, size + 3);
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(heap_size(grown), size + 3);
    heap_free(grown);
  }
  EXPECT_EQ(heap_size(nullptr), 0u);
}

// The counters add 100 at allocation, heap_realloc does not adjust them, and the free subtracts
// the current 101, so the live total ends at -1. The peak keeps the 100.
TEST(CountedAlloc, FreeSubtractsTheSizeTheBlockHasThen) {
  mem_reset_counters();
  void* block = counted_alloc(100);
  block = heap_realloc(block, 101);  // what the text readers do to add a 0
  counted_free(block);
  EXPECT_EQ(counters(), (Counters{-1, 100, 0, 1}));
  // Keeps the -1 from leaking into tests that run later in the same process.
  mem_reset_counters();
}

TEST(CountedAlloc, FailureLeavesTheCountersAlone) {
  mem_reset_counters();
  void* kept = counted_alloc(50);
  const Counters before = counters();
  heap_set_limit(1000);
  EXPECT_EQ(counted_alloc(1001), nullptr);
  heap_set_limit(SIZE_MAX);
  // A block the 32-bit counters could not hold is refused before the heap.
  EXPECT_EQ(counted_alloc(size_t{INT32_MAX} + 1), nullptr);
  // This size fits in 32 bits by itself, but not on top of the 50 bytes already live: 50 +
  // 2147483637 exceeds 2147483647.
  EXPECT_EQ(counted_alloc(size_t{INT32_MAX} - 10), nullptr);
  EXPECT_EQ(counters(), before);
  counted_free(kept);
}

TEST(CountedAlloc, OrExitReturnsBlocksAndIsFatalWhenMemoryRunsOut) {
  void* block = counted_alloc_or_exit(16);
  ASSERT_NE(block, nullptr);
  counted_free(block);

  // While this object is in scope the fatal path arrives as a FatalExit exception, so the test can
  // read the exit code and go on.
  FatalThrows throws;
  heap_set_limit(100);
  testing::internal::CaptureStderr();
  int code = 0;
  try {
    counted_alloc_or_exit(101);
  } catch (const FatalExit& e) {
    code = e.code;
  }
  // Lifted before the checks, so that code after this point can allocate normally again.
  heap_set_limit(SIZE_MAX);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[!] Fatal memory allocation failure!\n");
  EXPECT_EQ(code, -1);
}

// The statement runs in a child process, so its heap limit does not reach the other tests. The
// exit code -1 is seen as 255 because a process status keeps just the low 8 bits.
TEST(CountedAllocDeathTest, OrExitEndsTheProcessWithStatus255) {
  EXPECT_EXIT(
      {
        heap_set_limit(100);
        counted_alloc_or_exit(101);
      },
      testing::ExitedWithCode(255), "^\\[!\\] Fatal memory allocation failure!\n$");
}

// Addresses from elsewhere must be refused with 0 and leave the table as it was; the real block is
// freed last to show that the refusals did not unregister it.
TEST(TrackedAlloc, ReleasesOnlyWhatItHandedOut) {
  auto* block = static_cast<uint8_t*>(tracked_alloc(64));
  ASSERT_NE(block, nullptr);
  int on_stack = 0;
  void* counted = counted_alloc(8);
  EXPECT_EQ(tracked_free(nullptr), 0);
  EXPECT_EQ(tracked_free(&on_stack), 0);
  EXPECT_EQ(tracked_free(counted), 0);
  EXPECT_EQ(tracked_free(block + 4), 0);  // inside the block: not its start
  EXPECT_EQ(tracked_free(block), 1);      // still registered after the refusals
  EXPECT_EQ(tracked_free(block), 0);      // and now gone
  counted_free(counted);
}

TEST(TrackedAlloc, AnInteriorAddressInTheBlocksOwnBucketReleasesNothing) {
  // 8192 bytes in, the address falls into the block's own bucket and inside
  // its range: the lookup finds the block, but only its start may free it.
  auto* block = static_cast<uint8_t*>(tracked_alloc(3 * 8192));
  ASSERT_NE(block, nullptr);
  memset(block, 1, 3 * 8192);
  EXPECT_EQ(tracked_free(block + 8192), 0);
  EXPECT_EQ(tracked_free(block + 2 * 8192), 0);
  EXPECT_EQ(tracked_free(block), 1);
}

// Every seventh block has size 0 and must still be a distinct, registered address, or its release
// would not return 1 exactly once.
TEST(TrackedAlloc, ManyBlocksInAnyOrderAndZeroSizedOnes) {
  std::vector<void*> blocks;
  for (int i = 0; i < 3000; ++i) {
    blocks.push_back(tracked_alloc(static_cast<size_t>(i % 7 == 0 ? 0 : (i * 37) % 5000)));
    ASSERT_NE(blocks.back(), nullptr);
  }
  // The fixed seed repeats the same order on each run with the same library, so a failure can be
  // reproduced.
  std::shuffle(blocks.begin(), blocks.end(), std::mt19937(12345));
  for (void* block : blocks) EXPECT_EQ(tracked_free(block), 1);
  for (void* block : blocks) EXPECT_EQ(tracked_free(block), 0);
}

TEST(TrackedAlloc, CountedStatisticsDoNotSeeTrackedBlocks) {
  const Counters before = counters();
  void* block = tracked_alloc(4096);
  EXPECT_EQ(counters(), before);
  EXPECT_EQ(tracked_free(block), 1);
}

TEST(TrackedAlloc, FailureReturnsNull) {
  heap_set_limit(1000);
  EXPECT_EQ(tracked_alloc(1001), nullptr);
  heap_set_limit(SIZE_MAX);
}

// Both helpers write from index 1, which leaves a guard word on either side. With count 5, words 1
// to 5 change while 0 and 6 keep 0xDEADBEEF; counts of 0 and -3 must change nothing.
TEST(WordHelpers, FillAndCopyTouchExactlyCountWords) {
  struct Case {
    int32_t count;
  };
  for (const Case c : {Case{0}, Case{1}, Case{5}, Case{64}, Case{-3}}) {
    SCOPED_TRACE(c.count);
    std::vector<uint32_t> words(80, 0xDEADBEEF);
    fill_words(words.data() + 1, 0x01020304, c.count);
    const int32_t n = std::max(c.count, 0);
    EXPECT_EQ(words[0], 0xDEADBEEFu);
    for (int32_t i = 1; i <= n; ++i) EXPECT_EQ(words[i], 0x01020304u);
    EXPECT_EQ(words[n + 1], 0xDEADBEEFu);

    std::vector<uint32_t> source(80);
    for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint32_t>(i * 3 + 1);
    std::vector<uint32_t> copy(80, 0xDEADBEEF);
    copy_words(copy.data() + 1, source.data(), c.count);
    EXPECT_EQ(copy[0], 0xDEADBEEFu);
    for (int32_t i = 0; i < n; ++i) EXPECT_EQ(copy[i + 1], source[i]);
    EXPECT_EQ(copy[n + 1], 0xDEADBEEFu);
  }
}

// The destination lies below the source, so copying from the front reads each word before it is
// overwritten. Copying from the back would give 6, 7, 6, 7, 6, 7, 6, 7 instead.
TEST(WordHelpers, CopyDownOntoAnOverlappingRangeIsAForwardCopy) {
  std::vector<uint32_t> words = {0, 1, 2, 3, 4, 5, 6, 7};
  copy_words(words.data(), words.data() + 2, 6);
  EXPECT_EQ(words, (std::vector<uint32_t>{2, 3, 4, 5, 6, 7, 6, 7}));
}

// A refused call returns 0 and leaves the destination as it was. The last call copies three words,
// so the fourth keeps its 9.
TEST(WordHelpers, TrackedCopyRefusesNullPointers) {
  std::vector<uint32_t> destination(4, 9), source = {1, 2, 3, 4};
  EXPECT_EQ(tracked_copy_words(destination.data(), nullptr, 4), 0);
  EXPECT_EQ(tracked_copy_words(nullptr, source.data(), 4), 0);
  EXPECT_EQ(destination, (std::vector<uint32_t>(4, 9)));
  EXPECT_EQ(tracked_copy_words(destination.data(), source.data(), 3), 1);
  EXPECT_EQ(destination, (std::vector<uint32_t>{1, 2, 3, 9}));
}

}  // namespace
