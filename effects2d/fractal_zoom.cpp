// The fractal zoom and greetings: every frame maps each view pixel through
// its ring and sector, shifted by the zoom, to a palette colour, then draws
// the greetings whose ring-shift window holds the zoom.
#include "effects2d/fractal_zoom.h"

#include "display/output_driver.h"
#include "services/alloc.h"
#include "services/file.h"
#include "services/picture.h"

#include <cmath>
#include <cstdio>

namespace {

// Each view pixel gets a fixed entry in a table of rings and sectors at load time, and zooming
// means reading that table a number of whole rings further on. Updates advance the zoom by the
// clock and cut it to the ring shift c; a frame only reads c, recolours the view through the
// palette and scales the greetings on top. The part ends itself when the deepest ring would leave
// the table. Loading fills the shared state in steps, and a step that fails releases everything
// gathered so far, so its caller only passes the 0 on.
constexpr int PALETTE_ENTRIES = 256;

struct SlotPlacement {
  const char* path;
  int32_t start, end, x, y;
};

// start and end are ring shifts, end excluded, and x and y are the centre in the view. Every
// window is 100 shifts long, so the span that draw_greeting divides by is not zero. Where windows
// overlap, as from 170 to 199, the later entry is drawn over the earlier one.
constexpr SlotPlacement PLACEMENTS[FRACTAL_GREETINGS] = {
    {"data/fzoom/images/zephan.vio", 100, 200, 160, 60},
    {"data/fzoom/images/lurdo.vio", 170, 270, 200, 110},
    {"data/fzoom/images/wimsa.vio", 240, 340, 140, 40},
    {"data/fzoom/images/kelt.vio", 340, 440, 220, 50},
    {"data/fzoom/images/orbane.vio", 420, 520, 120, 100},
    {"data/fzoom/images/tivex.vio", 495, 595, 235, 125},
    {"data/fzoom/images/sarnum.vio", 570, 670, 160, 80},
    {"data/fzoom/images/pelkio.vio", 645, 745, 240, 80},
    {"data/fzoom/images/grona.vio", 720, 820, 165, 125},
};

// zoom and previous_clock are never reset; start resets only the phase.
FractalZoomState state = [] {
  FractalZoomState initial{};
  initial.previous_clock = -1.0f;
  return initial;
}();

// Works from any stage of loading. Pointers are nulled after freeing so that a later call does not
// free them again.
void release_all() {
  OutputDriver* driver = state.driver;
  picture_free(state.palette_picture);
  state.palette_picture = nullptr;
  if (driver) {
    driver->free_buffer(state.palette);
    driver->free_buffer(state.view);
  }
  state.palette = state.view = nullptr;
  for (GreetingSlot& slot : state.slots) {
    if (driver) driver->free_buffer(slot.buffer);
    picture_free(slot.picture);
    counted_free(slot.mask);
    slot.buffer = nullptr;
    slot.picture = nullptr;
    slot.mask = nullptr;
  }
  counted_free(state.offsets);
  counted_free(state.circles);
  state.offsets = nullptr;
  state.circles = nullptr;
}

int fail(const char* message) {
  fputs(message, stdout);
  release_all();
  return 0;
}

bool usable(const Picture* picture) { return picture && picture->rgba && picture->width >= 0 && picture->height >= 0; }

int load_palette() {
  Picture* picture = picture_load("data/fzoom/images/palette.vio");
  // Stored before it is checked, so that a refused picture is still released by fail.
  state.palette_picture = picture;
  // Entries 0-255 are written, so a smaller palette picture is refused.
  if (!usable(picture) || int64_t(picture->width) * picture->height < PALETTE_ENTRIES)
    return fail("Unable to load data/fzoom/images/palette.vio\n");
  state.palette = state.driver->create_buffer(picture->width, picture->height);
  if (!state.palette) return fail("Unable to create palette buffer!\n");
  copy_words(state.palette->pixels, picture->rgba, picture->width * picture->height);
  return 1;
}

// Copies the placement, then builds the pixel buffer and the mask. Failures are gathered in one
// place because each prints two lines, its own reason and the path, before everything is released.
int load_greeting(int index) {
  const SlotPlacement& placement = PLACEMENTS[index];
  GreetingSlot& slot = state.slots[index];
  slot.start = placement.start;
  slot.end = placement.end;
  slot.x = placement.x;
  slot.y = placement.y;
  slot.picture = picture_load(placement.path);
  const char* failure = nullptr;
  char line[DATA_PATH_MAX + 32];
  if (!usable(slot.picture)) {
    snprintf(line, sizeof line, "Unable to load '%s'\n", placement.path);
    failure = line;
  } else {
    const int32_t count = slot.picture->width * slot.picture->height;
    slot.buffer = state.driver->create_buffer(slot.picture->width, slot.picture->height);
    if (!slot.buffer) {
      failure = "Unable to create buffer!\n";
    } else {
      copy_words(slot.buffer->pixels, slot.picture->rgba, count);
      // An empty picture passes the check, so at least one byte is requested and a null result can
      // only mean failure.
      slot.mask = static_cast<uint8_t*>(counted_alloc(count > 0 ? count : 1));
      if (!slot.mask) {
        failure = "Unable to create mask!\n";
      } else {
        // The key colour is tested once here, which leaves drawing a single byte to compare per
        // pixel.
        for (int32_t k = 0; k < count; ++k) slot.mask[k] = greeting_transparent(slot.picture->rgba[k]) ? 0 : 1;
      }
    }
  }
  if (!failure) return 1;
  fputs(failure, stdout);
  printf("Unable to load %s\n", placement.path);
  release_all();
  return 0;
}

// Ring 0 runs through the view's corners and each ring lies nearer the centre
// by the file's ratio; the sector is the angle counter-clockwise from the right.
void build_offsets() {
  const int w = state.width, h = state.height, s = state.sectors;
  const double half_diagonal = std::sqrt(double(w) * w + double(h) * h) / 2.0;
  // Negative, because the ratio is below 1. The logarithm of r / half_diagonal is not positive
  // either, so rings count up from 0 toward the centre.
  const double log_ratio = std::log(double(state.ratio));
  const int64_t table_size = int64_t(state.ring_count) * s;
  int64_t largest = 0;
  for (int i = 0; i < h; ++i) {
    for (int j = 0; j < w; ++j) {
      const double dx = j - w / 2, dy = i - h / 2;
      double r = std::sqrt(dx * dx + dy * dy);
      // The centre pixel has no direction and its logarithm would be infinite, so it is treated as
      // lying at distance 1, in the ring of its direct neighbours.
      if (r == 0.0) r = 1.0;
      // With a ratio of 0.5, a pixel at a third of the half diagonal gives 1.58 and falls in ring
      // 1.
      const int64_t ring = static_cast<int64_t>(std::log(r / half_diagonal) / log_ratio);
      const double theta0 = std::acos(dx / r);
      // Screen rows grow downward, so dy is negative above the centre. The arc cosine covers only
      // half a turn, and the lower half is mirrored: straight down becomes three quarters of a
      // turn.
      const double theta = dy <= 0.0 ? theta0 : 2.0 * M_PI - theta0;
      // Rings are stored one after another, s entries each. With 256 sectors, straight up in ring
      // 2 is 2 * 256 + 64 = 576.
      const int64_t entry = static_cast<int64_t>(double(ring) * s + s * theta / (2.0 * M_PI));
      if (ring > largest) largest = ring;
      // An entry beyond the table only occurs when the view needs more rings
      // than the file has; frame then never draws, so 0 stands in.
      state.offsets[i * w + j] = entry < table_size ? static_cast<int32_t>(entry) : 0;
    }
  }
  state.rings = largest < INT32_MAX ? static_cast<int32_t>(largest) : INT32_MAX;
}

// The header is six big-endian 16-bit numbers, followed by the ring table. The file is closed on
// each failing path before fail is called, because release_all does not know about it.
int load_circles() {
  MemFile* file = data_open("data/fzoom/circles.dat", "rb");
  if (!file) return fail("Unable to open circles.dat for input!\n");
  state.width = data_read_u16_be(file);
  state.height = data_read_u16_be(file);
  state.sectors = data_read_u16_be(file);
  state.ring_count = data_read_u16_be(file);
  const uint16_t numerator = data_read_u16_be(file);
  const uint16_t denominator = data_read_u16_be(file);
  // The offset table is the view's, and the rings must shrink: a ratio in
  // (0, 1). The ring table must be whole in the file.
  const bool header_ok = file->size >= FRACTAL_HEADER_BYTES && state.width == FRACTAL_VIEW_WIDTH &&
                         state.height == FRACTAL_VIEW_HEIGHT && numerator > 0 && numerator < denominator;
  state.ratio = header_ok ? float(numerator) / float(denominator) : 0.0f;
  if (!header_ok) {
    data_close(file);
    return fail("Unable to create offset table!\n");
  }
  state.offsets = static_cast<int32_t*>(counted_alloc(size_t(state.width) * state.height * sizeof(int32_t)));
  if (!state.offsets) {
    data_close(file);
    return fail("Unable to create offset table!\n");
  }
  const int64_t table_size = int64_t(state.ring_count) * state.sectors;
  // The product is 64-bit, as two 16-bit counts can exceed a signed 32-bit number. An empty table
  // is refused along with one longer than the rest of the file.
  if (table_size == 0 || table_size > int64_t(file->size) - FRACTAL_HEADER_BYTES) {
    data_close(file);
    return fail("Unable to create circle table!\n");
  }
  state.circles = static_cast<uint8_t*>(counted_alloc(size_t(table_size)));
  if (!state.circles) {
    data_close(file);
    return fail("Unable to create circle table!\n");
  }
  // Needs only the header values and the offset memory, so it can run before the ring table is
  // read.
  build_offsets();
  const int32_t read = data_read(state.circles, 1, static_cast<int32_t>(table_size), file);
  data_close(file);
  if (read != table_size) return fail("Unable to create circle table!\n");
  return 1;
}

// Entry 0 is black; the fourth byte of every entry stays the picture's.
void build_palette() {
  uint32_t* entry = state.palette->pixels;
  entry[0] &= 0xFF000000u;
  for (int n = 1; n < PALETTE_ENTRIES; ++n) {
    // Red stays within 56 to 200, green and blue within 64 to 192, so each fits a byte. Entry 1
    // comes out as red 195, green 128 and blue 140.
    const int red = static_cast<int>(64.0 * std::cos((n - 1) * M_PI / 32.0) + 8.0 * std::sin(n * M_PI / 8.0) + 128.0);
    const int green = static_cast<int>(64.0 * std::sin((n - 1) * M_PI / 16.0) + 128.0);
    const int blue = static_cast<int>(64.0 * std::sin((n - 1) * M_PI / 64.0 + M_PI / 16.0) + 128.0);
    entry[n] = (entry[n] & 0xFF000000u) | pixel_rgb(red, green, blue);
  }
}

int part_load(DemoContext* context) {
  state.driver = context->driver;
  if (!load_palette()) return 0;
  state.view = state.driver->create_buffer(FRACTAL_VIEW_WIDTH, FRACTAL_VIEW_HEIGHT);
  if (!state.view) return fail("Unable to create buffer!\n");
  for (int index = 0; index < FRACTAL_GREETINGS; ++index)
    if (!load_greeting(index)) return 0;
  if (!load_circles()) return 0;
  // Writes into the buffer made by load_palette, so it has to come after it; the picture's colours
  // are replaced and only the fourth bytes survive.
  build_palette();
  state.driver->select_buffer(state.view);
  return 1;
}

int part_start(DemoContext*) {
  state.phase = 0;
  state.driver->select_buffer(state.view);
  return 1;
}

// The music sends this part no cues.
int part_event(DemoContext*, int) { return 1; }

// Nearest-neighbour scaled from full size at start to nothing at end,
// centred on the slot's place, key colour left out.
void draw_greeting(const GreetingSlot& slot, int c) {
  const int64_t w = slot.buffer->width, h = slot.buffer->height;
  const int64_t span = slot.end - slot.start;
  // A picture 80 wide in the window 100 to 200 is 40 wide at c = 150 and 0 at c = 199, where the
  // column loop simply does not run.
  const int64_t dw = w * (slot.end - c) / span;
  const int64_t dh = (slot.end - c) * h / span;
  if (dh <= 0) return;
  uint32_t* view = state.view->pixels;
  const uint32_t* source = slot.buffer->pixels;
  const int64_t left = slot.x - dw / 2, top = slot.y - dh / 2;
  for (int64_t i = 0; i < dh; ++i) {
    const int64_t y = top + i;
    // Rows and columns outside the view are skipped one by one, so a greeting may hang over any
    // edge.
    if (y < 0 || y >= FRACTAL_VIEW_HEIGHT) continue;
    // The division must come before the multiplication by w, so that the result is the start of a
    // whole row: with h = 60, dh = 30 and i = 5 it is row 10.
    const int64_t source_row = i * h / dh * w;
    for (int64_t j = 0; j < dw; ++j) {
      const int64_t x = left + j;
      if (x < 0 || x >= FRACTAL_VIEW_WIDTH) continue;
      const int64_t k = source_row + w * j / dw;
      if (slot.mask[k] == 1) view[y * FRACTAL_VIEW_WIDTH + x] = source[k];
    }
  }
}

int part_frame(DemoContext* context) {
  OutputDriver* driver = state.driver;
  driver->select_buffer(state.view);
  context->wait_frame();
  // Shows the view as the previous frame left it; the new picture is drawn below.
  driver->blit_mode(0, 80, state.phase, 1);
  const int c = state.c;
  // The next ring shift would leave the table: the zoom is over.
  if (int64_t(c) > int64_t(state.ring_count) - state.rings - 1) return 0;
  // Moving the base by c whole rings shifts every pixel at once, so the offsets never need
  // rebuilding.
  const uint8_t* circles = state.circles + int64_t(state.sectors) * c;
  const int32_t* offsets = state.offsets;
  const uint32_t* palette = state.palette->pixels;
  uint32_t* view = state.view->pixels;
  for (int p = 0; p < FRACTAL_VIEW_WIDTH * FRACTAL_VIEW_HEIGHT; ++p) view[p] = palette[circles[offsets[p]]];
  // Greetings come after the background, which has just overwritten the whole view and with it
  // their last size.
  for (const GreetingSlot& slot : state.slots)
    if (slot.start <= c && c < slot.end) draw_greeting(slot, c);
  state.phase = (state.phase + 1) % 4;
  return 1;
}

int part_unload(DemoContext*) {
  release_all();
  return 1;
}

int part_update(DemoContext* context) {
  const float clock = context->frame_clock;
  // The first update only records the clock, so the zoom does not jump by the time passed before
  // it.
  if (state.previous_clock < 0.0f) {
    state.previous_clock = clock;
    return 1;
  }
  // The fraction is kept in zoom and cut only for c: steps of one tick give 0.75, 1.5, 2.25 and 3,
  // so c runs 0, 1, 2, 3.
  state.zoom += (clock - state.previous_clock) * 0.75f;
  // Far past any table's end; keeps the cut toward zero defined.
  state.c = state.zoom < 1.0e9f ? static_cast<int32_t>(state.zoom) : 1000000000;
  state.previous_clock = clock;
  return 1;
}

}  // namespace

// Accepts near matches of the key colour: red from 241 to 255 with green and blue at most 9. The
// fourth byte is ignored.
int greeting_transparent(uint32_t pixel) {
  const int red = pixel & 0xFF, green = (pixel >> 8) & 0xFF, blue = (pixel >> 16) & 0xFF;
  return std::abs(red - 250) < 10 && green < 10 && blue < 10;
}

DemoPart fractal_zoom_part = {"Fractal Zoom & Greets by Falvern!", part_load, part_start, part_event,
                              part_frame, part_unload, part_update};

FractalZoomState* fractal_zoom_state() { return &state; }
