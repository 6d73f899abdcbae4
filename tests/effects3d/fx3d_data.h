// Data for the five three-dimensional parts, made in code: picture and mesh
// builders, and one writer per part that puts every file the part reads under
// "data/" in the working directory (the pictures at their real sizes, meshes
// small or of the real face counts).
// Shared by the test suite, the frame benchmark and the frame viewer; it does
// not use GoogleTest.
#pragma once
#include <cstdint>
#include <string>

#include "tests/support/scratch.h"
#include "tools/writers/v3o_writer.h"
#include "tools/writers/vio_writer.h"

void write_mesh(const std::string& path, const V3oMesh& mesh);

// An rgba picture whose pixel i is the word i: reads from the wrong place
// show at once.
VioImage counting_picture(int width, int height);

// Meshes with one environment-mapped material (no texture table): a torus of
// rings x sides quads, a latitude-longitude sphere.
V3oMesh torus_mesh(int rings, int sides, float major, float minor);
V3oMesh sphere_mesh(int stacks, int slices, float radius);

// Whether a part's meshes get the face counts of the show's own data.
enum class MeshDetail { small, full };

void write_credits_data();
void write_water_data(MeshDetail detail);
void write_env_objects_data(MeshDetail detail);
void write_worm_data();
void write_intro_data(MeshDetail detail);
// Every file of the five parts, meshes of the real face counts.
void write_all_data();
// The worm's key text for n keys: a slow writhing wave.
std::string worm_key_text(int keys);
