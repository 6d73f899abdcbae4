// The web build's SSE2 header (cmake/web-include/emmintrin.h) against the
// processor's results for float-to-integer truncation, run under Node by
// web/test.sh: truncation toward zero, and 0x80000000 for NaN, infinities and
// every value outside the int32 range, in each of the four lanes.
#include <emmintrin.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

namespace {

struct Case {
  float in;
  int32_t out;
};

constexpr int32_t INDEFINITE = std::numeric_limits<int32_t>::min();

const Case CASES[] = {
    {0.0f, 0},
    {-0.0f, 0},
    {1e-45f, 0},
    {0.99f, 0},
    {-0.99f, 0},
    {1.5f, 1},
    {-1.5f, -1},
    {2.5f, 2},
    {-2.5f, -2},
    {255.999f, 255},
    {-255.999f, -255},
    {16777217.0f, 16777216},
    {2147483520.0f, 2147483520},  // the largest float below 2^31
    {2147483648.0f, INDEFINITE},
    {3e9f, INDEFINITE},
    {-2147483648.0f, INDEFINITE},  // exactly INT_MIN, which is also the answer
    {-2147483904.0f, INDEFINITE},  // the next float below
    {-3e9f, INDEFINITE},
    {std::numeric_limits<float>::infinity(), INDEFINITE},
    {-std::numeric_limits<float>::infinity(), INDEFINITE},
    {std::numeric_limits<float>::quiet_NaN(), INDEFINITE},
    {-std::numeric_limits<float>::quiet_NaN(), INDEFINITE},
};

}  // namespace

int main() {
  const int count = int(sizeof CASES / sizeof CASES[0]);
  int failures = 0;
  // Each case in every lane, the other lanes holding its neighbours.
  for (int first = 0; first < count; first++) {
    float in[4];
    for (int lane = 0; lane < 4; lane++) in[lane] = CASES[(first + lane) % count].in;
    int32_t out[4];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_cvttps_epi32(_mm_loadu_ps(in)));
    for (int lane = 0; lane < 4; lane++) {
      const Case& c = CASES[(first + lane) % count];
      if (out[lane] != c.out) {
        std::printf("FAIL _mm_cvttps_epi32(%g) in lane %d: %d, not %d\n", double(c.in), lane, out[lane], c.out);
        failures++;
      }
    }
  }
  std::printf("%s SSE2 truncation in the web build: %d cases in 4 lanes\n", failures ? "FAIL" : "ok  ", count);
  return failures ? 1 : 0;
}
