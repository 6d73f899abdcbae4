// Per-part frame costs.
#include "demo/frame_costs.h"

#include <algorithm>
#include <vector>

namespace {

// Collects frame times per part in one shared record. Begin notes the time and clears waited, each
// wait adds its length, and end stores the elapsed time less the waits under the part. The calls
// must keep that order because they share the same few fields.
struct PartCost {
  const DemoPart* part;
  std::vector<double> ms;
};

struct FrameCosts {
  double (*clock_ms)() = nullptr;
  std::vector<PartCost> costs;
  double part_start = 0, wait_start = 0, waited = 0;
};

FrameCosts fc;

double now() { return fc.clock_ms ? fc.clock_ms() : 0.0; }

}  // namespace

void frame_costs_reset(double (*clock_ms)()) {
  fc = FrameCosts{};
  fc.clock_ms = clock_ms;
}

void frame_costs_part_begin(const DemoPart*) {
  fc.waited = 0;
  fc.part_start = now();
}

void frame_costs_part_end(const DemoPart* part) {
  double spent = now() - fc.part_start - fc.waited;
  for (PartCost& c : fc.costs)
    if (c.part == part) {
      c.ms.push_back(spent);
      return;
    }
  fc.costs.push_back({part, {spent}});
}

void frame_costs_wait_begin() { fc.wait_start = now(); }
void frame_costs_wait_end() { fc.waited += now() - fc.wait_start; }

const ShowObserver frame_costs_observer = {frame_costs_part_begin, frame_costs_part_end, frame_costs_wait_begin,
                                           frame_costs_wait_end};

void frame_costs_print(FILE* out) {
  for (const PartCost& c : fc.costs) {
    // Sorts a copy, so the record can go on growing.
    std::vector<double> v = c.ms;
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    double median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    // For 200 frames the rank is (19800 + 99) / 100 = 198, so v[197] is taken; for 1 frame it is
    // 1.
    size_t rank = (n * 99 + 99) / 100;  // nearest rank, ceil(0.99 n)
    double p99 = v[std::min(n, std::max<size_t>(rank, 1)) - 1];
    std::fprintf(out, "part \"%s\": frames %zu, median %.3f ms, p99 %.3f ms, max %.3f ms\n", c.part->name, n,
                 median, p99, v.back());
  }
}
