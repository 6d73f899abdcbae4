// Data for the five three-dimensional parts, made in code: a scratch working
// directory, picture and mesh builders, and one writer per part that puts
// every file the part reads under "data/" in the working directory (the
// pictures at their real sizes, meshes small or of the real face counts).
// Shared by the test suite, the frame benchmark and the frame viewer; it does
// not use GoogleTest.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/writers/v3o_writer.h"
#include "tools/writers/vio_writer.h"

// A fresh temporary directory that is the working directory while it lives.
class ScratchData {
 public:
  ScratchData();
  ~ScratchData();
  ScratchData(const ScratchData&) = delete;
  ScratchData& operator=(const ScratchData&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path previous_;
  std::filesystem::path path_;
};

// Files relative to the working directory, parent directories made.
void write_file(const std::string& path, const std::vector<uint8_t>& bytes);
void write_text(const std::string& path, const std::string& text);
void write_picture(const std::string& path, const VioImage& image);
void write_mesh(const std::string& path, const V3oMesh& mesh);

// Pictures: rgba with pixel (x, y) = colour(x, y); one colour; a palette
// picture with the given indices (missing ones 0) and a grey palette.
using PixelFunction = uint32_t (*)(int x, int y);
VioImage rgba_picture(int width, int height, PixelFunction colour);
VioImage solid_picture(int width, int height, uint32_t colour);
VioImage index_picture(int width, int height, const std::vector<uint8_t>& indices);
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
// The worm's key text for n keys: a slow writhing wave.
std::string worm_key_text(int keys);
