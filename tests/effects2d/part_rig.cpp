/*
 * Supplies the fixtures and context that the part tests run on. A test creates a ScratchData
 * first, because write_file and write_picture resolve relative paths against the working directory
 * it switches to; the part then runs against the PartRig context and the screen image is read
 * back. The wait counter and the saved fatal handler are shared by the whole file rather than held
 * per object.
 */
#include "tests/effects2d/part_rig.h"

#include <unistd.h>

#include <fstream>
#include <stdexcept>

#include "display/dx7_driver.h"
#include "services/fatal.h"

namespace {
// Never reset, so tests compare the count before and after a step.
int wait_count = 0;
void count_wait() { ++wait_count; }
// There is room for one saved handler, so only one FatalTrap may live at a time.
FatalHandler previous_handler = nullptr;
[[noreturn]] void throw_fatal(int code) { throw FatalExit{code}; }
}  // namespace

ScratchData::ScratchData() : previous_(std::filesystem::current_path()) {
  std::string pattern = (std::filesystem::temp_directory_path() / "velmora-fx2d-XXXXXX").string();
  // mkdtemp writes the chosen name over the X characters, so it needs the string's own buffer.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  std::filesystem::current_path(path_);
}

ScratchData::~ScratchData() {
  std::error_code ignored;
  // Leaves the directory before deleting it. The error_code overloads keep a failure from throwing
  // out of the destructor.
  std::filesystem::current_path(previous_, ignored);
  std::filesystem::remove_all(path_, ignored);
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  const std::filesystem::path p(path);
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

void write_picture(const std::string& path, const VioImage& image) { write_file(path, vio_encode(image)); }

VioImage rgba_picture(int width, int height, uint32_t (*colour)(int x, int y)) {
  VioImage image;
  image.width = width;
  image.height = height;
  image.flags = 0x04;
  image.rgba.resize(size_t(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) image.rgba[size_t(y) * width + x] = colour(x, y);
  return image;
}

VioImage solid_picture(int width, int height, uint32_t colour) {
  VioImage image;
  image.width = width;
  image.height = height;
  image.flags = 0x04;
  image.rgba.assign(size_t(width) * height, colour);
  return image;
}

VioImage index_picture(int width, int height, const std::vector<uint8_t>& indices) {
  VioImage image;
  image.width = width;
  image.height = height;
  image.flags = 0x01;
  image.palette.resize(768);
  for (int i = 0; i < 256; ++i) image.palette[3 * i] = image.palette[3 * i + 1] = image.palette[3 * i + 2] = uint8_t(i);
  image.indices = indices;
  // Pads with zeros or cuts to fit, so an empty list gives a picture of index 0 throughout.
  image.indices.resize(size_t(width) * height);
  return image;
}

PartRig::PartRig() {
  dx7_driver.setup();
  context.driver = &dx7_driver;
  context.wait_frame = count_wait;
  context.frame_clock = 0.0f;
}

int PartRig::pass(const DemoPart& part) {
  part.update(&context);
  return part.frame(&context);
}

uint32_t PartRig::screen(int x, int y) const { return dx7_screen_image()[y * DX7_SCREEN_WIDTH + x]; }

void PartRig::fill_screen(uint32_t colour) {
  OutputDriver* driver = context.driver;
  PixelBuffer* previous = driver->current;
  PixelBuffer* full = driver->create_buffer(DX7_SCREEN_WIDTH, DX7_SCREEN_HEIGHT);
  driver->select_buffer(full);
  driver->clear(colour);
  driver->show(0, 0);
  driver->free_buffer(full);
  // Puts back the buffer the part had selected, since the temporary one is gone.
  driver->select_buffer(previous);
}

int rig_wait_count() { return wait_count; }

FatalTrap::FatalTrap() { previous_handler = set_fatal_handler(throw_fatal); }
FatalTrap::~FatalTrap() { set_fatal_handler(previous_handler); }
