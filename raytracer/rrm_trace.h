// The tracer: camera basis and primary rays, sphere and plane routines,
// nearest hit, shading with shadows, diffuse and highlight, one reflection,
// whole images into a PixelBuffer and the animation of camera and lights.
// The raytracing parts and the content builder call it once per frame; the
// loader installs the object routines. One thread traces a scene at a time
// (the hit scratch lives in the object records).
#pragma once
#include <cstdint>

#include "raytracer/rrm_scene.h"

struct PixelBuffer;

constexpr float RRM_SURFACE_OFFSET = 0.0001f;
constexpr float RRM_MISS = -1.0f;
constexpr float RRM_FAR = 3.4028235e38f;
constexpr float RRM_HIGHLIGHT_SCALE = 100.0f;
constexpr int RRM_TRACE_DEPTH = 2;

// corner, right_span and down_span from position, target, up, zoom, width and
// height.
void camera_update_basis(RrmCamera* camera);
// The ray through grid column i, row j.
RrmRay camera_primary_ray(const RrmCamera* camera, int i, int j);

float sphere_intersect(const RrmObject* object, const RrmRay* ray);
float plane_intersect(const RrmObject* object, const RrmRay* ray);
void sphere_record_hit(RrmObject* object, const RrmRay* ray, float distance);
void plane_record_hit(RrmObject* object, const RrmRay* ray, float distance);

// The nearest object in front of the ray (first in list order on a tie) and
// its distance, or null.
RrmObject* rrm_nearest_hit(const RrmRay* ray, const RrmNode* objects, float* distance);
// The colour of the object's last recorded hit under the scene's lights.
void rrm_shade(const RrmObject* object, const RrmScene* scene, int16_t out[3]);
// The colour seen along a ray: its hit and one reflection.
void rrm_trace_ray(const RrmRay* ray, const RrmScene* scene, int16_t out[3]);
// A traced colour as a pixel: above 255 saturates, below 0 is 0.
uint32_t rrm_pack_color(const int16_t color[3]);
// Traces the camera's grid into the image's top-left corner; rows and columns
// beyond the image are not traced.
void rrm_trace_image(const RrmCamera* camera, const RrmScene* scene, PixelBuffer* image);
// The same image traced ray by ray through rrm_trace_ray; the reference the
// whole-image path is checked against.
void rrm_trace_image_plain(const RrmCamera* camera, const RrmScene* scene, PixelBuffer* image);
// Moves the camera and the lights along their tracks to the time.
void rrm_animate(RrmScene* scene, float time);
