// The processor-path choice, made once.
#include "services/cpu_paths.h"

#include <cstdlib>
#include <cstring>

bool cpu_avx2_allowed(bool processor_has_avx2, const char* no_avx2_value) {
  // Only the exact text "0" is exempt, so "00" refuses too.
  bool refused = no_avx2_value && no_avx2_value[0] && std::strcmp(no_avx2_value, "0") != 0;
  return processor_has_avx2 && !refused;
}

bool cpu_has_avx2() {
  // The static is initialised once, even with concurrent first callers; later changes to the
  // environment have no effect.
  static const bool allowed = [] {
#if defined(__x86_64__) || defined(__i386__)
    bool has = __builtin_cpu_supports("avx2");
#else
    bool has = false;
#endif
    return cpu_avx2_allowed(has, std::getenv("VELMORA_NO_AVX2"));
  }();
  return allowed;
}
