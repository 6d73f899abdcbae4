// The displacement part: per grid sample four table look-ups turn its polar
// coordinates into a texel; each frame refreshes one pixel of every 2 x 2
// cell of the window.
#include "effects2d/displacement.h"

#include "display/output_driver.h"
#include "services/alloc.h"
#include "services/picture.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// Loading precomputes the distance and angle of every grid sample and eight wave tables, and a
// frame then only adds offsets, looks up waves and copies texels into the window's buffer. Updates
// do the moving: they turn clock differences into new mode offsets, reveal and wipe rows and line
// positions, which the next frame reads. Cues merely switch the mode or start the wipe. Everything
// lives in one shared state, so loading has to succeed before start, update or frame may run. A
// frame calls show before it draws, so its new pixels go out with the next frame's show.
constexpr uint32_t BACKGROUND = pixel_rgb(0x18, 0x10, 0x40);
constexpr uint32_t WHITE = pixel_rgb(0xFF, 0xFF, 0xFF);
constexpr int HALF = DISPLACEMENT_GRID / 2;  // grid rows and columns run -80 .. 79
// The table length is a power of two, so masking wraps any index, negative ones too: 515 becomes 3
// and -1 becomes 511.
constexpr int WAVE_MASK = DISPLACEMENT_WAVE - 1;

// previous_clock is never reset.
DisplacementState state = [] {
  DisplacementState initial{};
  initial.previous_clock = -1.0f;
  return initial;
}();

// Numbering starts at 1, so wave(1) is entry 0 of the block and wave(8) is entry 3584. The number
// is not checked, and the block has to be allocated first.
int32_t* wave(int n) { return state.waves + (n - 1) * DISPLACEMENT_WAVE; }

// Serves both unload and a load that failed halfway. Pointers are nulled after freeing so that a
// second call does not free them again, and the modes are cleared because they borrow the pictures
// and wave tables released here.
void release_all() {
  OutputDriver* driver = state.driver;
  if (driver) {
    driver->free_buffer(state.view);
    driver->free_buffer(state.white_line);
    driver->free_buffer(state.clearing_line);
  }
  state.view = state.white_line = state.clearing_line = nullptr;
  for (Picture*& picture : state.pictures) {
    picture_free(picture);
    picture = nullptr;
  }
  counted_free(state.radius);
  counted_free(state.angle);
  counted_free(state.waves);
  state.radius = state.angle = state.waves = nullptr;
  for (DisplacementMode& mode : state.modes) mode = {};
}

int fail(const char* message) {
  fputs(message, stdout);
  release_all();
  return 0;
}

// The pictures are read as 256 rows of 256 texels.
bool usable(const Picture* picture) {
  // Only the area counts, since drawing ignores the picture's own row length. The product is taken
  // in 64 bits so that large dimensions cannot overflow it.
  return picture->rgba && int64_t(picture->width) * picture->height >= DISPLACEMENT_TEXELS;
}

// Distance and angle of every grid sample from the centre, in double
// precision like the wave tables.
void build_polar() {
  for (int row = 0; row < DISPLACEMENT_GRID; ++row) {
    for (int column = 0; column < DISPLACEMENT_GRID; ++column) {
      // The centre is sample (80, 80). The farthest corner lies at (-80, -80), which bounds the
      // stored radius at 113.
      const int x = column - HALF, y = row - HALF;
      const double r = std::sqrt(double(y * y + x * x));
      // The arc cosine maps straight down to 0 and straight up to 128. The centre has no direction
      // and would divide by zero, so it gets 64.
      const double d = r > 0.0 ? std::acos(y / r) * 128.0 / M_PI : 64.0;
      state.radius[row * DISPLACEMENT_GRID + column] = static_cast<int32_t>(r);
      // The left half is mirrored to complete a circle of 256 steps: a sample level with the
      // centre has d = 64, stored as 64 on the right and as 191 on the left.
      state.angle[row * DISPLACEMENT_GRID + column] = x < 0 ? static_cast<int32_t>(255.0 - d) : static_cast<int32_t>(d);
    }
  }
}

// Cuts toward zero before dropping the sign, so -3.9 gives 3.
int32_t trunc_abs(double value) { return std::abs(static_cast<int32_t>(value)); }

void build_waves() {
  for (int i = 0; i < DISPLACEMENT_WAVE; ++i) {
    const double x = i * M_PI;
    // Swings between -16 and 16, so the divisor below stays between 112 and 144 and wave 1 gets an
    // uneven period.
    const double s = static_cast<float>(16.0 * std::sin(x / 16.0));
    wave(1)[i] = trunc_abs(32.0 * std::sin(x / (s + 128.0)));
    // Waves 2 to 8 repeat within the table, the slowest every 256 entries, so a masked index
    // passes the end without a jump.
    wave(2)[i] = static_cast<int32_t>(256.0 * std::sin(x / 128.0) + 16.0 * std::cos(x / 32.0));
    wave(3)[i] = trunc_abs(32.0 * std::sin(x / 64.0));
    wave(4)[i] = static_cast<int32_t>(128.0 * std::sin(x / 128.0) + trunc_abs(16.0 * std::cos(x / 64.0)));
    wave(5)[i] = trunc_abs(64.0 * std::sin(x / 32.0));
    wave(6)[i] = static_cast<int32_t>(256.0 * std::cos(x / 128.0));
    wave(7)[i] = static_cast<int32_t>(64.0 * std::cos(x / 128.0) + 8.0 * std::sin(x / 64.0));
    wave(8)[i] = static_cast<int32_t>(4.0 * std::sin(x / 16.0));
  }
}

// Has to run after the pictures and waves exist, because the modes take their pointers here. The
// clock of the last update is left alone.
void initial_values() {
  state.modes[0] = {0.0f, 0.0f, 0.0f, state.pictures[0], wave(1), wave(2)};
  state.modes[1] = {0.0f, 0.0f, 0.0f, state.pictures[1], wave(5), wave(6)};
  state.modes[2] = {0.0f, 0.0f, 0.0f, state.pictures[0], wave(3), wave(4)};
  state.mode = 0;
  state.phase = 0;
  state.pass_counter = 0;
  state.update_counter = 0;
  // Starts with no rows revealed, while the wipe row is at the bottom and the clear rows are past
  // the last view row, so nothing is wiped yet.
  state.reveal_row = -HALF;
  state.wipe_row = HALF;
  state.clear_row = state.last_clear_row = DISPLACEMENT_VIEW;
  state.fade = 0;
  state.lines_done = 0;
  state.x1 = -159.0f;
  state.x2 = 159.0f;
  state.line_time = 0.0f;
}

int part_load(DemoContext* context) {
  state.driver = context->driver;
  OutputDriver* driver = state.driver;
  state.pictures[0] = picture_load("data/mucker/muck_t1.vio");
  if (!state.pictures[0]) return fail("Mucker unable to open muck_t1.vio\n");
  state.pictures[1] = picture_load("data/mucker/muck_t2.vio");
  if (!state.pictures[1]) return fail("Mucker unable to open muck_t2.vio\n");
  if (!usable(state.pictures[0]) || !usable(state.pictures[1]))
    return fail("unable to locate 32 bits RGBA record\n");
  const size_t grid_bytes = DISPLACEMENT_GRID * DISPLACEMENT_GRID * sizeof(int32_t);
  state.radius = static_cast<int32_t*>(counted_alloc(grid_bytes));
  state.angle = static_cast<int32_t*>(counted_alloc(grid_bytes));
  state.waves = static_cast<int32_t*>(counted_alloc(8 * DISPLACEMENT_WAVE * sizeof(int32_t)));
  if (!state.radius || !state.angle || !state.waves) return fail("Mucka unable to open buffer\n");
  build_polar();
  build_waves();
  state.view = driver->create_buffer(DISPLACEMENT_VIEW, DISPLACEMENT_VIEW);
  if (!state.view) return fail("Mucka unable to open buffer\n");
  state.white_line = driver->create_buffer(640, 1);
  state.clearing_line = driver->create_buffer(640, 1);
  if (!state.white_line || !state.clearing_line) return fail("unable to open buffer...\n");
  driver->select_buffer(state.white_line);
  driver->clear(WHITE);
  driver->select_buffer(state.clearing_line);
  driver->clear(BACKGROUND);
  driver->select_buffer(state.view);
  driver->clear(BACKGROUND);
  initial_values();
  return 1;
}

// mode 0 wraps above 256, the others above 255; all wrap below 0 to 255.
float wrap_offset(float value, float highest) {
  // Overshoot is dropped instead of carried over: 300 becomes 0, not 44. Offsets therefore stay
  // within 0 to 256.
  if (value > highest) return 0.0f;
  if (value < 0.0f) return 255.0f;
  return value;
}

// The float-to-int cut for values the update keeps small; a wild clock
// difference is held inside int range first.
int32_t cut(float value) {
  if (value > 1.0e9f) return 1000000000;
  if (value < -1.0e9f) return -1000000000;
  return static_cast<int32_t>(value);
}

// Only the current mode's offsets move, so a mode entered by a cue starts from its initial zeros.
void animate(float d) {
  DisplacementMode& m = state.modes[state.mode];
  switch (state.mode) {
    case 0:
      m.b = wrap_offset(m.b + 0.5f * d, 256.0f);
      m.a = wrap_offset(m.a + 0.25f * d, 256.0f);
      break;
    case 1: {
      // trunc(d c) reaches 512 once an update covers more than two ticks:
      // the index runs on modulo the table.
      const int32_t index = ((cut(d * m.c) % DISPLACEMENT_WAVE) + DISPLACEMENT_WAVE) % DISPLACEMENT_WAVE;
      // The table adds a wobble of -2 to 2 per update that is not scaled by d. With d = 1 and c =
      // 8 the entry is 4, so b gains 2 + 1 = 3.
      m.b = wrap_offset(m.b + static_cast<float>(wave(8)[index] / 2) + d, 255.0f);
      m.a = wrap_offset(m.a - 0.75f * d, 255.0f);
      m.c = wrap_offset(m.c + 0.25f * d, 255.0f);
      break;
    }
    default:
      m.b = wrap_offset(m.b - 0.5f * d, 255.0f);
      m.a = wrap_offset(m.a + 0.5f * d, 255.0f);
      break;
  }
}

// The lines slide apart along a quarter sine over 160 ticks, then rest at
// +-480 for good.
void slide_lines(float d) {
  if (state.lines_done) return;
  // The sine peaks at 320 + 161 = 481, which ends the slide. At rest the top line ends at column
  // 159 and the bottom one starts at 480, flush with the window's sides.
  if (state.x2 >= 481.0f || state.line_time > 160.0f) {
    state.x1 = -480.0f;
    state.x2 = 480.0f;
    state.lines_done = 1;
    return;
  }
  const float s = static_cast<float>(std::sin(state.line_time * M_PI / 320.0));
  state.x1 = -(320.0f * s + 161.0f);
  state.x2 = 320.0f * s + 161.0f;
  state.line_time += d;
}

void update_step(DemoContext* context) {
  const float clock = context->frame_clock;
  // The first call only records the clock; a difference against the negative start value would
  // mean nothing. It does not count as an update either.
  if (state.previous_clock < 0.0f) {
    state.previous_clock = clock;
    return;
  }
  const float d = clock - state.previous_clock;
  if (state.update_counter < 168) {
    // Within five rows of the end the reveal snaps to it. A long tick can overshoot before that,
    // from 70 to 90 with d = 10, which draw_rows clamps.
    if (state.reveal_row + 5 >= HALF)
      state.reveal_row = HALF;
    else
      state.reveal_row = cut(static_cast<float>(state.reveal_row) + 2.0f * d);
  }
  if (state.fade) {
    if (state.wipe_row - 2 > -HALF) {
      // One grid row covers two view rows, so the clear row moves twice as fast and the two edges
      // stay together: with d = 1, grid row 78 is view row 2 * (78 + 80) = 316, just where 320 - 4
      // lands.
      state.wipe_row = cut(static_cast<float>(state.wipe_row) - 2.0f * d);
      state.clear_row = cut(static_cast<float>(state.clear_row) - 4.0f * d);
    } else {
      state.wipe_row = -HALF;
      state.clear_row = 0;
    }
  }
  animate(d);
  state.update_counter += 1;
  if (state.fade) slide_lines(d);
  state.previous_clock = clock;
}

int part_start(DemoContext* context) {
  update_step(context);
  state.driver->select_buffer(state.view);
  return 1;
}

// A third cue 1 stays in mode 2.
int part_event(DemoContext*, int cue) {
  if (cue == 1) {
    if (state.mode < DISPLACEMENT_MODES - 1) state.mode += 1;
  } else if (cue == 2) {
    // Puts the counter past the reveal's limit of 168, on the first cue 2 only. The wipe rows then
    // move in any mode, but only mode 2 draws with them.
    if (!state.fade) state.update_counter = 440;
    state.fade = 1;
  }
  return 1;
}

int clamp_row(int row) { return row < -HALF ? -HALF : (row > HALF ? HALF : row); }

// Sample rows first .. last - 1 (grid rows -80 .. 79) into every second pixel
// of every second view row from the phase origin. The table offsets stay
// inside the 512 entries and the texel inside 256 x 256 whatever the state.
template <int MODE>
void draw_rows(int first, int last) {
  // The origin walks round the 2 x 2 cell, so four successive phases touch each of its pixels
  // once.
  static constexpr int OFFSET_X[4] = {0, 1, 1, 0};
  static constexpr int OFFSET_Y[4] = {0, 0, 1, 1};
  const DisplacementMode& m = state.modes[MODE];
  const uint32_t* texture = m.picture->rgba;
  const int32_t* ta = m.ta;
  const int32_t* tb = m.tb;
  const int32_t* w7 = wave(7);
  const int a = cut(m.a), b = cut(m.b);
  const int phase = state.phase & 3;
  uint32_t* origin = state.view->pixels + OFFSET_Y[phase] * DISPLACEMENT_VIEW + OFFSET_X[phase];
  const int pass = state.pass_counter;
  for (int gy = clamp_row(first) + HALF; gy < clamp_row(last) + HALF; ++gy) {
    const int32_t* radius = state.radius + gy * DISPLACEMENT_GRID;
    const int32_t* angle = state.angle + gy * DISPLACEMENT_GRID;
    uint32_t* out = origin + 2 * gy * DISPLACEMENT_VIEW;
    for (int gx = 0; gx < DISPLACEMENT_GRID; ++gx) {
      const int r = radius[gx], t = angle[gx];
      int u, v;
      if constexpr (MODE == 0) {
        // Wave 1 lies within 0 to 32 and r is at most 113, so u stays below 256 without a mask and
        // cannot spill into the next texture row.
        u = r + ta[(a + (t & 255)) & WAVE_MASK];
        v = (t + tb[(b + (r >> 1)) & WAVE_MASK]) & 255;
      } else if constexpr (MODE == 1) {
        u = (r + ta[(a + (t & 63)) & WAVE_MASK]) & 65535;
        v = (t + tb[(b + r) & WAVE_MASK]) & 255;
      } else {
        u = (r + ta[(a + (t & 63)) & WAVE_MASK]) & 65535;
        // Wave 7 turns the radius into a ripple that moves with the pass counter; its negative
        // values wrap into 0 to 255 before they index tb.
        v = (t + tb[(b + (w7[(pass + r) & WAVE_MASK] & 255)) & WAVE_MASK]) & 255;
      }
      out[2 * gx] = texture[(v * 256 + u) & (DISPLACEMENT_TEXELS - 1)];
    }
  }
}

void draw_mode() {
  switch (state.mode) {
    case 0: draw_rows<0>(-HALF, state.reveal_row); break;
    case 1: draw_rows<1>(-HALF, HALF); break;
    default: {
      draw_rows<2>(-HALF, state.wipe_row);
      const int first = state.clear_row < 0 ? 0 : state.clear_row;
      const int last = state.last_clear_row > DISPLACEMENT_VIEW ? DISPLACEMENT_VIEW : state.last_clear_row;
      // Only the rows uncovered since the last drawing are filled: a clear row going from 320 to
      // 316 fills rows 316 to 319.
      if (first < last)
        fill_words(state.view->pixels + first * DISPLACEMENT_VIEW, BACKGROUND, (last - first) * DISPLACEMENT_VIEW);
      state.last_clear_row = state.clear_row;
      break;
    }
  }
  // Wave 7 repeats every 256 entries, so the counter can wrap here without a visible jump.
  state.pass_counter = (state.pass_counter + 1) % 256;
}

void draw_lines() {
  // The lines are drawn during the first 128 updates and again from cue 2 on.
  if (!(state.update_counter < 128 || state.fade)) return;
  OutputDriver* driver = state.driver;
  driver->select_buffer(state.clearing_line);
  // The clearing line begins where the white one ends, wiping what a line sliding left has
  // vacated; the bottom line is treated the same way on its left. With x1 = -161 it starts at
  // column 479.
  driver->show(cut(state.x1 + 640.0f), 79);
  driver->show(cut(state.x1 + 640.0f), 81);
  driver->show(cut(state.x2 - 640.0f), 400);
  driver->select_buffer(state.white_line);
  driver->show(cut(state.x1), 79);
  driver->show(cut(state.x2), 400);
}

int part_frame(DemoContext* context) {
  OutputDriver* driver = state.driver;
  context->wait_frame();
  driver->select_buffer(state.view);
  driver->show((640 - DISPLACEMENT_VIEW) / 2, (480 - DISPLACEMENT_VIEW) / 2);
  draw_mode();
  // Advances after drawing, so the next frame fills another pixel of each cell.
  state.phase = (state.phase + 1) % 4;
  draw_lines();
  return 1;
}

int part_unload(DemoContext*) {
  release_all();
  return 1;
}

int part_update(DemoContext* context) {
  update_step(context);
  return 1;
}

}  // namespace

DemoPart displacement_part = {"Displacement wannabe by Tamsk", part_load, part_start, part_event,
                              part_frame, part_unload, part_update};

DisplacementState* displacement_state() { return &state; }

// Gives null before loading and after unloading; n itself is not checked.
const int32_t* displacement_wave(int n) { return state.waves ? wave(n) : nullptr; }
