// The scene player: evaluates a loaded scene at its time, places camera,
// lights and objects in camera space, lights the faces and submits them to the
// target buffer's output driver (its line and triangle slots). The intro calls
// set_view, prepare and draw_scene once per frame.
#pragma once
#include <cstdint>

#include "engine/vecmath.h"

struct PixelBuffer;
struct Scene;
struct SceneCamera;
struct SceneObject;

using PlayerEmptySlot = void (*)();

struct ScenePlayer {
  const char* name;  // "Sceneplayer for .V3D files, V1.0"
  PixelBuffer* target;
  SceneCamera* camera;
  float unused_scale;
  void (*set_view)(PixelBuffer* buffer, SceneCamera* camera);
  void (*prepare)(Scene* scene);
  void (*draw_scene)(Scene* scene);
  void (*draw_object)(SceneObject* object);
  PlayerEmptySlot slot5, slot6, slot7;
  void (*draw_mesh)(SceneObject* object, const Vec3* position, int ax, int ay, int az);
  PlayerEmptySlot slot9;
};

extern ScenePlayer scene_player;

// Draw into this buffer (its owning driver receives the triangles) from this camera.
void player_set_view(PixelBuffer* buffer, SceneCamera* camera);
// Evaluates every track at scene->time, builds the camera matrix and puts the
// lights into camera space. Makes the scene current for the draws.
void player_prepare(Scene* scene);
// player_draw_object for every object of the scene, in order.
void player_draw_scene(Scene* scene);
// Places the object (under its parent or the camera), turns it by its angle
// increments and draws its mesh.
void player_draw_object(SceneObject* object);
// Draws the object's mesh at a camera-space position, its matrix set from the
// three angles (wrapped here), bypassing camera and parent.
void player_draw_mesh(SceneObject* object, const Vec3* position, int ax, int ay, int az);
