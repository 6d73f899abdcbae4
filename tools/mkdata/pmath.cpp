/*
 * Evaluates the elementary functions as fixed-length series in double arithmetic; the standard
 * library supplies just rounding, exponent splitting and scaling, and square roots. Larger
 * arguments are first brought into a small range where the series converges fast, then the result
 * is mapped back. The calls build on each other: pow runs log and then exp, tanh uses exp, and
 * asin and acos go through atan2 to atan.
 */
#include "tools/mkdata/pmath.h"

#include <cmath>

namespace pm {

namespace {

constexpr double PI = 3.141592653589793238;
// With 33 significant bits here, k * HALF_PI_HI is exact for k up to about 2^20, so the
// subtraction in reduce keeps its low digits.
constexpr double HALF_PI_HI = 1.5707963267341256;      // 33 bits of pi/2
constexpr double HALF_PI_LO = 6.077100506506192e-11;   // the rest
constexpr double LN2_HI = 0.6931471803691238;          // 32 bits of ln 2
constexpr double LN2_LO = 1.9082149292705877e-10;
constexpr double LN2 = 0.6931471805599453;

// Taylor series on |r| <= pi/4.
double sin_kernel(double r) {
  double r2 = r * r, term = r, sum = r;
  for (int k = 1; k <= 11; k++) {
    term *= -r2 / ((2 * k) * (2 * k + 1));
    sum += term;
  }
  return sum;
}

double cos_kernel(double r) {
  double r2 = r * r, term = 1, sum = 1;
  for (int k = 1; k <= 11; k++) {
    term *= -r2 / ((2 * k - 1) * (2 * k));
    sum += term;
  }
  return sum;
}

// x = k * pi/2 + r with |r| <= pi/4.
double reduce(double x, long long* quadrant) {
  // For x = 3, k is 2 and r is -0.1416, so sin takes case 2 and returns -sin_kernel(-0.1416) =
  // 0.1411.
  double k = std::nearbyint(x / (PI / 2));
  *quadrant = static_cast<long long>(k);
  return (x - k * HALF_PI_HI) - k * HALF_PI_LO;
}

}  // namespace

double sin(double x) {
  long long q;
  double r = reduce(x, &q);
  // The mask also maps negative quadrants correctly: -1 & 3 is 3.
  switch (q & 3) {
    case 0: return sin_kernel(r);
    case 1: return cos_kernel(r);
    case 2: return -sin_kernel(r);
    default: return -cos_kernel(r);
  }
}

double cos(double x) {
  long long q;
  double r = reduce(x, &q);
  switch (q & 3) {
    case 0: return cos_kernel(r);
    case 1: return -sin_kernel(r);
    case 2: return -cos_kernel(r);
    default: return sin_kernel(r);
  }
}

double exp(double x) {
  if (x > 709) return HUGE_VAL;
  if (x < -745) return 0;
  // Uses e^x = 2^k * e^r. For x = 1, k is 1, r is 0.3069 and the series gives 1.3591, which ldexp
  // doubles to 2.7183.
  double k = std::nearbyint(x / LN2);
  double r = (x - k * LN2_HI) - k * LN2_LO;  // |r| <= ln2 / 2
  double term = 1, sum = 1;
  for (int n = 1; n <= 16; n++) {
    term *= r / n;
    sum += term;
  }
  return std::ldexp(sum, static_cast<int>(k));
}

double log(double x) {
  // Written as a negated test so that NaN lands here too and comes back as NaN, as negative input
  // does.
  if (!(x > 0)) return x == 0 ? -HUGE_VAL : NAN;
  int e;
  double m = std::frexp(x, &e);  // x = m * 2^e, m in [0.5, 1)
  // Centring m around 1 keeps s small, and keeps e at 0 for x just below 1, where two large parts
  // would otherwise cancel.
  if (m < 0.7071067811865476) {
    m *= 2;
    e--;
  }
  // log m = 2 atanh(s), s = (m - 1) / (m + 1), |s| < 0.172
  double s = (m - 1) / (m + 1), s2 = s * s, term = s, sum = s;
  for (int k = 1; k <= 12; k++) {
    term *= s2;
    sum += term / (2 * k + 1);
  }
  return 2 * sum + e * LN2_HI + e * LN2_LO;
}

double log2(double x) { return log(x) / LN2; }

double pow(double x, double y) {
  if (x == 0) return y > 0 ? 0 : HUGE_VAL;
  if (y == 0) return 1;
  return exp(y * log(x));
}

double atan(double x) {
  bool negative = x < 0;
  if (negative) x = -x;
  bool inverted = x > 1;
  if (inverted) x = 1 / x;
  // Shift by pi/6 when x > tan(pi/12), so the series argument stays small.
  bool shifted = x > 0.2679491924311227;
  const double sqrt3 = 1.7320508075688772;
  // From the tangent difference formula: x = 1 becomes 0.268, whose arctangent 0.2618 plus pi/6
  // gives pi/4. The steps are undone below in reverse order.
  if (shifted) x = (x * sqrt3 - 1) / (x + sqrt3);
  double x2 = x * x, term = x, sum = x;
  for (int k = 1; k <= 14; k++) {
    term *= -x2;
    sum += term / (2 * k + 1);
  }
  if (shifted) sum += PI / 6;
  if (inverted) sum = PI / 2 - sum;
  return negative ? -sum : sum;
}

double atan2(double y, double x) {
  if (x > 0) return atan(y / x);
  if (x < 0) return y >= 0 ? atan(y / x) + PI : atan(y / x) - PI;
  if (y > 0) return PI / 2;
  if (y < 0) return -PI / 2;
  return 0;
}

// The product form keeps digits near x = 1 or -1 that 1 - x * x would round away.
double asin(double x) { return atan2(x, std::sqrt((1 - x) * (1 + x))); }
double acos(double x) { return atan2(std::sqrt((1 - x) * (1 + x)), x); }

double tanh(double x) {
  // Past 20 the result rounds to 1 anyway, and the early return keeps exp from overflowing into
  // infinity divided by infinity.
  if (x > 20) return 1;
  if (x < -20) return -1;
  double e = exp(2 * x);
  return (e - 1) / (e + 1);
}

double hypot(double x, double y) { return std::sqrt(x * x + y * y); }

}  // namespace pm
