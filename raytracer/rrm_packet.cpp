// Packet tracing: the baseline four-lane body, the eight-lane one where the
// processor has AVX2, and the choice between them.
#include "raytracer/rrm_packet.h"

#include <atomic>

#include <cstdint>

#include "display/output_driver.h"
#include "raytracer/rrm_trace.h"
#include "services/cpu_paths.h"

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace {
#define PACKET_LANES 4
#include "raytracer/rrm_packet_lanes.inc"
#undef PACKET_LANES
}  // namespace

namespace {

int choose_lanes() {
#if defined(__x86_64__) || defined(__i386__)
  if (rrm_packet_avx2_built() && cpu_has_avx2()) return 8;
#endif
  return 4;
}

// 0: not chosen yet. Atomic because the content builder traces from several
// threads, and each may be the first to choose.
std::atomic<int> lanes{0};

int current_lanes() {
  int chosen = lanes.load(std::memory_order_relaxed);
  if (chosen == 0) {
    chosen = choose_lanes();
    lanes.store(chosen, std::memory_order_relaxed);
  }
  return chosen;
}

}  // namespace

bool rrm_trace_image_packets(const RrmCamera* camera, const RrmScene* scene, PixelBuffer* image) {
  if (current_lanes() == 8) return rrm_trace_image_packets_avx2(camera, scene, image);
  return trace_image_lanes(camera, scene, image);
}

int rrm_packet_lanes() { return current_lanes(); }

int rrm_packet_set_lanes(int wanted) {
  int chosen = (wanted == 8 && choose_lanes() == 8) ? 8 : 4;
  lanes.store(chosen, std::memory_order_relaxed);
  return chosen;
}
