// Packets of neighbouring primary rays traced side by side in float vectors
// (4 lanes, or 8 where the processor has AVX2), each lane doing exactly the
// single-precision operations of rrm_trace_ray in the same order, so the
// pixels are the same as the plain path's. Called by rrm_trace_image.
#pragma once

#include "raytracer/rrm_scene.h"

struct PixelBuffer;

// Traces the camera's grid into the image as rrm_trace_image does; false
// (nothing written) for a scene it does not cover: more than 64 objects or 16
// lights, or object routines other than the sphere and plane ones.
bool rrm_trace_image_packets(const RrmCamera* camera, const RrmScene* scene, PixelBuffer* image);

// The lane count in use (4 or 8).
int rrm_packet_lanes();
// Tests and benchmarks: use 4 lanes, or 8 where available; returns the count
// now in use.
int rrm_packet_set_lanes(int lanes);

// The eight-lane body (rrm_packet_avx2.cpp); false from both when the build
// has no AVX2 variant.
bool rrm_packet_avx2_built();
bool rrm_trace_image_packets_avx2(const RrmCamera* camera, const RrmScene* scene, PixelBuffer* image);
