// The eight-lane packet body, compiled for AVX2 (without fused multiply-add,
// so every lane still rounds as the scalar tracer does). Only called after a
// check that the processor has AVX2.
#include "raytracer/rrm_packet.h"

#include <cstdint>

#include "display/output_driver.h"
#include "raytracer/rrm_trace.h"

#if defined(__AVX2__)
#include <immintrin.h>

namespace {
#define PACKET_LANES 8
#include "raytracer/rrm_packet_lanes.inc"
#undef PACKET_LANES
}  // namespace

bool rrm_packet_avx2_built() { return true; }
bool rrm_trace_image_packets_avx2(const RrmCamera* camera, const RrmScene* scene, PixelBuffer* image) {
  return trace_image_lanes(camera, scene, image);
}
#else
bool rrm_packet_avx2_built() { return false; }
bool rrm_trace_image_packets_avx2(const RrmCamera*, const RrmScene*, PixelBuffer*) { return false; }
#endif
