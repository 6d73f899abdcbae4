// The choice between the wide and the narrow processor paths.
#include "services/cpu_paths.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(CpuPaths, WideFormsOnlyWhereTheProcessorHasThemAndNobodyRefusedThem) {
  struct Case {
    bool has;
    const char* no_avx2;
    bool allowed;
  } cases[] = {
      {true, nullptr, true}, {true, "", true},       {true, "0", true},     {true, "1", false},
      {true, "yes", false},  {true, "00", false},    {false, nullptr, false}, {false, "0", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(cpu_avx2_allowed(c.has, c.no_avx2), c.allowed)
        << "processor " << c.has << ", VELMORA_NO_AVX2=" << (c.no_avx2 ? c.no_avx2 : "(unset)");
#if defined(__x86_64__)
  // This process chose by its own processor and environment.
  EXPECT_EQ(cpu_has_avx2(), cpu_avx2_allowed(__builtin_cpu_supports("avx2"), std::getenv("VELMORA_NO_AVX2")));
#endif
}

}  // namespace
