// The two drivers on the virtual window and full-screen backends: opening and
// every open failure (with its code, its text and nothing left behind),
// close, the window driver's bitmap and activation, the full-screen driver's
// pixel-format kinds, present and the missing screen image.
#include <cstring>
#include <string>
#include <vector>

#include "tests/display/display_fixture.h"

namespace {

using Gdi = DisplayTest;
using Dx7 = DisplayTest;

// What the window shows, as buffer pixels without the fourth byte.
std::vector<uint32_t> shown_by_window() {
  // Gives an empty vector when the window has shown nothing. Otherwise w and h are filled in by
  // the call, and the result is a copy, so a later draw cannot change an image a test still holds.
  int w = 0, h = 0;
  const uint32_t* p = vwindow_shown(&w, &h);
  if (!p) return {};
  return std::vector<uint32_t>(p, p + size_t(w) * size_t(h));
}

// The metrics are set before open because the window's place and size come from them. The place is
// centred on the bare 640x480 picture, not on the framed size: x is (1280 - 640) / 2 = 320 and y
// is (1024 - 480) / 2 = 272, while the outer size is 642x502.
TEST_F(Gdi, OpensACentredCaptionedWindowWithFrameMetrics) {
  vwindow_set_metric(METRIC_SCREEN_WIDTH, 1280);
  vwindow_set_metric(METRIC_SCREEN_HEIGHT, 1024);
  vwindow_set_metric(METRIC_BORDER_WIDTH, 2);
  vwindow_set_metric(METRIC_BORDER_HEIGHT, 3);
  vwindow_set_metric(METRIC_SMALL_CAPTION_HEIGHT, 15);
  vwindow_set_metric(METRIC_DIALOG_FRAME_HEIGHT, 4);
  ASSERT_EQ(gdi_driver.open(640, 480, 0), 1);
  VirtualWindowInfo info;
  ASSERT_TRUE(vwindow_last_window(&info));
  EXPECT_STREQ(info.class_name, "VLM");
  EXPECT_STREQ(info.title, "Vorka");
  EXPECT_EQ(info.style, WINDOW_STYLE_POPUP | WINDOW_STYLE_CAPTION);
  EXPECT_EQ(info.x, (1280 - 640) / 2);
  EXPECT_EQ(info.y, (1024 - 480) / 2);
  EXPECT_EQ(info.width, 642);
  EXPECT_EQ(info.height, 480 + 15 + 3 + 4);
  EXPECT_EQ(info.shown, 1);
  // With nothing pending, error_text gives the neutral text, the same one a second read gives
  // after a failure.
  EXPECT_STREQ(gdi_driver.error_text(), "[Win32gdi] No error, so far...");
  EXPECT_EQ(gdi_driver.open_again, gdi_driver.open);
}

// Each stage of open is made to fail in turn. Reading error_text hands out the pending text and
// clears it, so the first read must give the failure and the second the neutral text. A failed
// open counts as closed, which is why close answers 0.
TEST_F(Gdi, EveryOpenFailureHasItsTextOnceAndLeavesNoWindow) {
  struct Case {
    int failures;
    const char* text;
  } cases[] = {
      {VWINDOW_FAIL_CREATE, "[Win32gdi] Failed opening window"},
      {VWINDOW_FAIL_REGISTER, "[Win32gdi] Failed opening window"},
      {VWINDOW_FAIL_SURFACE, "[Win32gdi] No device context"},
      {VWINDOW_FAIL_DIB, "[Win32gdi] Unable to get a Device Independent Bitmap"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Comes before the failure is set, because it puts the virtual window back to its starting
    // state and reads away any pending error text.
    reset();
    vwindow_set_failures(c.failures);
    EXPECT_EQ(gdi_driver.open(640, 480, 0), 0);
    EXPECT_EQ(vwindow_live_windows(), 0);
    EXPECT_EQ(vwindow_live_dibs(), 0);
    EXPECT_STREQ(gdi_driver.error_text(), c.text);
    EXPECT_STREQ(gdi_driver.error_text(), "[Win32gdi] No error, so far...");
    EXPECT_EQ(gdi_driver.close(), 0);
  }
}

// close answers 1 only when there was an open window to close, and 0 before the first open or
// after an earlier close, so calling it at any time is allowed.
TEST_F(Gdi, CloseTwiceAndCloseBeforeOpen) {
  EXPECT_EQ(gdi_driver.close(), 0);
  ASSERT_EQ(gdi_driver.open(640, 480, 0), 1);
  EXPECT_EQ(gdi_driver.close(), 1);
  EXPECT_EQ(gdi_driver.close(), 0);
  EXPECT_EQ(vwindow_live_windows(), 0);
  EXPECT_EQ(vwindow_live_dibs(), 0);
  EXPECT_GE(vwindow_quit_posted(), 1);
}

// The model is kept across the steps, as the window's bitmap is. A mode 1 or 2 draw writes one
// pixel in four, so the comparison also proves that the other three still hold what earlier steps
// left there.
TEST_F(Gdi, ShowAndBlitConvertIntoTheBottomUpBitmapAndCopyIt) {
  ASSERT_EQ(gdi_driver.open(640, 480, 0), 1);
  std::vector<uint32_t> model(640 * 480, 0);
  // The places are chosen to cross each edge. At x = -3 a 7 pixel row loses its first three pixels
  // and the rest land on 0 to 3. At (611, 455) with phase 3 the doubled copy writes x = 611 + 2i
  // and y = 456 + 2j, so 15 columns and 12 rows of the source reach the display.
  struct Step {
    int w, h, x, y, phase, mode;  // mode -1: show
  } steps[] = {
      {320, 240, 0, 0, 0, 0}, {7, 5, -3, 470, 0, -1}, {100, 50, 600, -20, 0, -1},
      {40, 30, 5, 7, 2, 1},   {40, 30, 611, 455, 3, 2}, {320, 160, 0, 80, 1, 1},
  };
  // Counted from here, so that copies made while opening do not matter.
  int copies = vwindow_copies();
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << s.w << "x" << s.h << " at " << s.x << "," << s.y << " mode " << s.mode);
    PixelBuffer* b = gdi_driver.create_buffer(s.w, s.h);
    fill_distinct(b, uint32_t(s.x + 1000));
    gdi_driver.select_buffer(b);
    if (s.mode < 0) {
      gdi_driver.show(s.x, s.y);
      model_show(model, 640, 480, b, s.x, s.y);
    } else {
      gdi_driver.blit_mode(s.x, s.y, s.phase, s.mode);
      model_blit(model, 640, 480, b, s.x, s.y, s.phase, s.mode);
    }
    // One draw call makes exactly one copy to the window, whether it is a plain show, a whole
    // doubled copy or a single phase.
    EXPECT_EQ(vwindow_copies(), ++copies);
    std::vector<uint32_t> shown = shown_by_window();
    // Must stop the test on a mismatch: first_difference reads as many pixels as the model has,
    // and an empty result would be read past its end.
    ASSERT_EQ(shown.size(), model.size());
    // The mask leaves out the fourth byte, which fill_distinct sets in every pixel and the window
    // does not keep.
    EXPECT_EQ(first_difference(shown.data(), model, 640, 0x00FFFFFF), "");
    gdi_driver.free_buffer(b);
  }
  // Pure red lands as red: the bitmap's bytes are blue, green, red.
  PixelBuffer* red = gdi_driver.create_buffer(1, 1);
  red->pixels[0] = pixel_rgb(255, 0, 0);
  gdi_driver.select_buffer(red);
  // Row 479 is the bottom row of the display and so the first one in the bottom-up bitmap. A
  // flipped row order or swapped red and blue would both show here.
  gdi_driver.show(0, 479);
  EXPECT_EQ(shown_by_window()[479 * 640], pixel_rgb(255, 0, 0));
  gdi_driver.free_buffer(red);
}

// The bounds are tight: x = 640 and y = 480 are the first places outside, and a 10 pixel buffer at
// x = -10 ends just before column 0. At (-9, -9) only its last pixel is left, at (0, 0), and that
// is enough for a copy.
TEST_F(Gdi, ShowOffTheDisplayCopiesNothing) {
  ASSERT_EQ(gdi_driver.open(640, 480, 0), 1);
  PixelBuffer* b = gdi_driver.create_buffer(10, 10);
  gdi_driver.select_buffer(b);
  int copies = vwindow_copies();
  gdi_driver.show(640, 0);
  gdi_driver.show(-10, 0);
  gdi_driver.show(0, 480);
  EXPECT_EQ(vwindow_copies(), copies);
  gdi_driver.show(-9, -9);
  EXPECT_EQ(vwindow_copies(), copies + 1);
  gdi_driver.free_buffer(b);
}

// Activation changes wait as window messages until a driver call pumps them. The first show
// therefore takes in the deactivation before it decides whether to draw, and the show after
// vwindow_activate(1) takes in the activation and draws in the same call.
TEST_F(Gdi, InactiveApplicationDrawsNothingUntilActivatedAgain) {
  ASSERT_EQ(gdi_driver.open(640, 480, 0), 1);
  PixelBuffer* b = gdi_driver.create_buffer(8, 8);
  gdi_driver.select_buffer(b);
  // Clears the selected buffer, not the window; the colour becomes visible only with the last
  // show.
  gdi_driver.clear(pixel_rgb(1, 2, 3));
  vwindow_activate(0);
  int copies = vwindow_copies();
  gdi_driver.show(0, 0);  // pumps the deactivation first
  gdi_driver.blit_mode(0, 0, 0, 0);
  EXPECT_EQ(vwindow_copies(), copies);
  EXPECT_EQ(gdi_is_active(), 0);
  vwindow_activate(1);
  gdi_driver.show(0, 0);
  EXPECT_EQ(vwindow_copies(), copies + 1);
  EXPECT_EQ(shown_by_window()[0], pixel_rgb(1, 2, 3));
  gdi_driver.free_buffer(b);
}

// Buffers can be created, selected and freed without a window; only the step that would copy to
// the window is left out.
TEST_F(Gdi, DrawingWhileClosedDoesNothing) {
  PixelBuffer* b = gdi_driver.create_buffer(8, 8);
  gdi_driver.select_buffer(b);
  gdi_driver.show(0, 0);
  gdi_driver.blit_mode(0, 0, 0, 0);
  EXPECT_EQ(vwindow_copies(), 0);
  gdi_driver.free_buffer(b);
}

TEST_F(Gdi, CloseBoxBecomesEscapeAndTheCursorIsRemoved) {
  ASSERT_EQ(gdi_driver.open(640, 480, 0), 1);
  // Both requests stay queued until key_hit pumps the messages, so the cursor can be checked only
  // after it.
  vwindow_request_close();
  vwindow_cursor_request();
  EXPECT_EQ(gdi_driver.key_hit(), 1);
  EXPECT_EQ(gdi_driver.read_key(), 27);
  EXPECT_EQ(gdi_driver.key_hit(), 0);
  EXPECT_EQ(vwindow_cursor_hidden(), 1);
  EXPECT_EQ(vwindow_live_windows(), 1);  // closing is left to the show
}

// The second open must release the first window and its bitmap itself. Otherwise two of each would
// be alive here, and the single close would leave one behind.
TEST_F(Gdi, OpeningAgainClosesTheFirstWindow) {
  ASSERT_EQ(gdi_driver.open(640, 480, 0), 1);
  ASSERT_EQ(gdi_driver.open(640, 480, 0), 1);
  EXPECT_EQ(vwindow_live_windows(), 1);
  EXPECT_EQ(vwindow_live_dibs(), 1);
  EXPECT_EQ(gdi_driver.close(), 1);
  EXPECT_EQ(vwindow_live_windows(), 0);
  EXPECT_EQ(vwindow_live_dibs(), 0);
}

// A close request overtakes keys that are already waiting. With 'A' and a space pressed before it,
// the reads give 27, the space and '.', so 'A' never comes out.
TEST_F(Dx7, ACloseRequestReadsAsEscapeOnce) {
  struct Case {
    const char* label;
    std::vector<int> before;  // keys pressed before the request
    std::vector<int> reads;   // what read_key gives until the queue is empty
  } cases[] = {
      {"alone", {}, {27}},
      {"behind other keys: answered first, the rest drained", {'A', ' '}, {27, ' ', '.'}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    reset();
    ASSERT_EQ(dx7_driver.open(640, 480, 0), 1);
    for (int key : c.before) {
      vwindow_key_down(key);
      vwindow_key_up(key);
    }
    vwindow_request_close();
    // The limit of ten reads keeps a queue that never runs empty from hanging the test; the
    // comparison then fails instead.
    std::vector<int> reads;
    while (dx7_driver.key_hit() && reads.size() < 10) reads.push_back(dx7_driver.read_key());
    EXPECT_EQ(reads, c.reads);
    EXPECT_EQ(vwindow_live_windows(), 1);  // closing is left to the show
  }
}

// The full-screen steps that give back what open took, in their order.
std::string undo_log;
// Puts a space between entries but none before the first, so that a log can be compared with a
// plain string such as "release unload".
void undo_note(const std::string& what) { undo_log += (undo_log.empty() ? "" : " ") + what; }
// Unlike the other recorders this one calls the backend first, because the note needs the result:
// a nonzero result, meaning the level was refused, adds "!".
int r_set_level(PlatformWindow* window, int level) {
  int result = fullscreen_virtual.set_cooperative_level(window, level);
  undo_note("level " + std::to_string(level) + (result ? "!" : ""));
  return result;
}
void r_release_surface() {
  undo_note("release_surface");
  fullscreen_virtual.release_surface();
}
void r_release() {
  undo_note("release");
  fullscreen_virtual.release();
}
void r_unload() {
  undo_note("unload");
  fullscreen_virtual.unload();
}
void r_destroy_window(PlatformWindow* window) {
  undo_note("destroy_window");
  window_virtual.destroy_window(window);
}

// Copies of the virtual backends have their release steps replaced by recorders that log and then
// pass the call on, so the real state still changes. Opening and closing normally logs "level 19
// release_surface level 8 destroy_window release unload". The surface appears only if it had been
// created, and level 8 only if level 19 had been granted.
TEST_F(Dx7, CloseAndEveryLateOpenFailureGiveTheCooperativeLevelBack) {
  FullscreenOps fs = fullscreen_virtual;
  fs.set_cooperative_level = r_set_level;
  fs.release_surface = r_release_surface;
  fs.release = r_release;
  fs.unload = r_unload;
  WindowOps ws = window_virtual;
  ws.destroy_window = r_destroy_window;
  const std::string normal_again = "level 8 destroy_window release unload";
  struct Case {
    const char* label;
    int failures;
    bool no_32_bit_mode, unsupported_format;
    std::string undo;  // after the exclusive level was asked for
  } cases[] = {
      {"close after open", 0, false, false, "release_surface " + normal_again},
      {"no 32-bit mode", 0, true, false, normal_again},
      {"display mode", VFS_FAIL_SET_MODE, false, false, normal_again},
      {"primary surface", VFS_FAIL_SURFACE, false, false, normal_again},
      {"pixel format", VFS_FAIL_PIXEL_FORMAT, false, false, "release_surface " + normal_again},
      {"unsupported format", 0, false, true, "release_surface " + normal_again},
      {"the level itself: nothing to give back", VFS_FAIL_COOPERATIVE, false, false,
       "destroy_window release unload"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    reset();
    // The recorders go in after reset, which installs the plain virtual backends and would replace
    // them.
    fullscreen_install(&fs);
    window_install(&ws);
    vfullscreen_set_failures(c.failures);
    if (c.no_32_bit_mode) {
      // The right size at the wrong depth, so the search for a 32-bit 640x480 mode finds nothing.
      FsDisplayMode sixteen = {640, 480, {32, PIXEL_FORMAT_RGB, 16, 0xF800, 0x7E0, 0x1F, 0}};
      vfullscreen_set_modes(&sixteen, 1);
    }
    // The format is known only once the surface exists, so this refusal comes late and has to
    // release the surface as well.
    if (c.unsupported_format) vfullscreen_set_surface_format({32, PIXEL_FORMAT_RGB, 24, 0xFF0000, 0xFF00, 0xFF, 0});
    undo_log.clear();
    int opened = dx7_driver.open(640, 480, 0);
    // Called only after a successful open. In the failing cases everything in the log was
    // therefore undone by open itself.
    if (opened) dx7_driver.close();
    EXPECT_EQ(opened, c.failures || c.no_32_bit_mode || c.unsupported_format ? 0 : 1);
    const std::string exclusive = c.failures == VFS_FAIL_COOPERATIVE ? "level 19! " : "level 19 ";
    EXPECT_EQ(undo_log, exclusive + c.undo);
    EXPECT_EQ(vfullscreen_state().exclusive, 0);
  }
  // The tables are locals of this test, and the closing reset shuts the drivers before it installs
  // the plain backends. They are put back here while the tables still exist. The loop uses EXPECT
  // and not ASSERT so that a failing case still gets this far.
  fullscreen_install(&fullscreen_virtual);
  window_install(&window_virtual);
}

// Kind 5 is the 32-bit layout with red in the high colour byte, so present has to swap red and
// blue. The cursor is already hidden when open returns, without a request from the window as in
// the window driver.
TEST_F(Dx7, OpensFullScreenAndPresentsInTheSurfaceFormat) {
  ASSERT_EQ(dx7_driver.setup(), 1);
  ASSERT_EQ(dx7_driver.open(640, 480, 0), 1);
  VirtualFullscreenState st = vfullscreen_state();
  EXPECT_TRUE(st.loaded && st.created && st.exclusive && st.mode_set && st.surface);
  EXPECT_EQ(st.width, 640);
  EXPECT_EQ(st.bits, 32);
  EXPECT_EQ(dx7_surface_kind(), 5);
  VirtualWindowInfo info;
  ASSERT_TRUE(vwindow_last_window(&info));
  EXPECT_STREQ(info.class_name, "VLM DX7");
  EXPECT_STREQ(info.title, "Vorka");
  EXPECT_EQ(vwindow_cursor_hidden(), 1);
  EXPECT_STREQ(dx7_driver.error_text(), "[DX7] No error, so far...");
}

// Here the framed size is centred, unlike in the window driver: x is (1000 - 642) / 2 = 179, and y
// is (800 - 495) / 2 = 152, with the half pixel dropped.
TEST_F(Dx7, TheWindowIsMovedSoItsClientAreaIsTheDisplay) {
  vwindow_set_metric(METRIC_SCREEN_WIDTH, 1000);
  vwindow_set_metric(METRIC_SCREEN_HEIGHT, 800);
  vwindow_set_metric(METRIC_BORDER_WIDTH, 2);
  vwindow_set_metric(METRIC_SMALL_CAPTION_HEIGHT, 15);
  ASSERT_EQ(dx7_driver.open(640, 480, 0), 1);
  VirtualWindowInfo info;
  ASSERT_TRUE(vwindow_last_window(&info));
  EXPECT_EQ(info.style, WINDOW_STYLE_POPUP | WINDOW_STYLE_TOPMOST);
  EXPECT_EQ(info.width, 642);
  EXPECT_EQ(info.height, 495);
  EXPECT_EQ(info.x, (1000 - 642) / 2);
  EXPECT_EQ(info.y, (800 - 495) / 2);
}

// The cases follow the order in which open builds things up, so each one has more to undo than the
// one before. As with the window driver, the error text is given once and then returns to the
// neutral one.
TEST_F(Dx7, EveryOpenFailureHasItsCodeAndUndoesWhatItBuilt) {
  struct Case {
    int fullscreen_failures, window_failures;
    bool no_32_bit_mode;
    const char* text;
  } cases[] = {
      {VFS_FAIL_LOAD, 0, false, "[DX7] ddraw.dll missing"},
      {VFS_FAIL_ENTRY, 0, false, "[DX7] No 'DirectDrawCreateEx' function in ddraw.dll"},
      {VFS_FAIL_CREATE, 0, false, "[DX7] Could not create a DirectX 7 object"},
      {0, VWINDOW_FAIL_CREATE, false, "[DX7] Could not open window"},
      {VFS_FAIL_COOPERATIVE, 0, false, "[DX7] Could not set cooperative level"},
      {0, 0, true, "[DX7] Requested display mode not available"},
      {VFS_FAIL_SET_MODE, 0, false, "[DX7] Could not set display mode"},
      {VFS_FAIL_SURFACE, 0, false, "[DX7] Could not create a primary surface"},
      {VFS_FAIL_PIXEL_FORMAT, 0, false, "[DX7] Could not retreive pixel format of the primary surface"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    reset();
    vfullscreen_set_failures(c.fullscreen_failures);
    vwindow_set_failures(c.window_failures);
    if (c.no_32_bit_mode) {
      // One mode has the right size and the other the right depth. Open must want both in the same
      // mode, not each in some mode.
      FsDisplayMode sixteen = {640, 480, {32, PIXEL_FORMAT_RGB, 16, 0xF800, 0x7E0, 0x1F, 0}};
      FsDisplayMode other_size = {800, 600, {32, PIXEL_FORMAT_RGB, 32, 0xFF0000, 0xFF00, 0xFF, 0}};
      FsDisplayMode modes[] = {sixteen, other_size};
      vfullscreen_set_modes(modes, 2);
    }
    EXPECT_EQ(dx7_driver.open(640, 480, 0), 0);
    VirtualFullscreenState st = vfullscreen_state();
    // Adding the flags checks in one line that no stage is left standing, whichever one failed.
    EXPECT_EQ(st.loaded + st.created + st.exclusive + st.mode_set + st.surface + st.locked, 0);
    EXPECT_EQ(vwindow_live_windows(), 0);
    EXPECT_STREQ(dx7_driver.error_text(), c.text);
    EXPECT_STREQ(dx7_driver.error_text(), "[DX7] No error, so far...");
    EXPECT_EQ(dx7_driver.close(), 0);
  }
}

// One screen pixel through present into a surface of the given format.
struct FormatCase {
  // pixel is the buffer pixel that is drawn, with red in its lowest byte. stored is the raw value
  // expected in the surface, in the low 16 bits for a 16-bit format. The masks say where the
  // surface keeps each colour.
  const char* label;
  uint32_t bits, red, green, blue;
  int kind;  // 0: unsupported
  uint32_t pixel, stored;
};

// Kinds 1 and 2 shorten colours by shifting: grey 0x88 gives 17, 34 and 17, stored as 0x8C51. Kind
// 3 scales and rounds down: 128 * 31 / 255 is 15, where a shift would give 16. Kinds 4 and 5 carry
// the fourth byte along, as the 0x44 shows. A depth other than 16 or 32, or a colour without a
// mask, is refused.
const FormatCase FORMATS[] = {
    {"16 bit 5-6-5 red low", 16, 0x001F, 0x07E0, 0xF800, 1, pixel_rgb(255, 0, 0), 0x001F},
    {"16 bit 5-6-5 red low, blue", 16, 0x001F, 0x07E0, 0xF800, 1, pixel_rgb(0, 0, 255), 0xF800},
    {"16 bit 5-6-5 red high", 16, 0xF800, 0x07E0, 0x001F, 2, pixel_rgb(255, 0, 0), 0xF800},
    {"16 bit 5-6-5 red high, green", 16, 0xF800, 0x07E0, 0x001F, 2, pixel_rgb(0, 255, 0), 0x07E0},
    {"16 bit 5-6-5 red high, grey", 16, 0xF800, 0x07E0, 0x001F, 2, pixel_rgb(0x88, 0x88, 0x88),
     (0x88u >> 3) << 11 | (0x88u >> 2) << 5 | (0x88u >> 3)},
    {"16 bit 5-5-5 tables", 16, 0x7C00, 0x03E0, 0x001F, 3, pixel_rgb(255, 128, 1),
     31u << 10 | (128u * 31 / 255) << 5 | 0},
    {"16 bit 4-4-4 tables", 16, 0x0F00, 0x00F0, 0x000F, 3, pixel_rgb(255, 17, 254), 15u << 8 | 1u << 4 | 14u},
    {"32 bit same order", 32, 0x000000FF, 0x0000FF00, 0x00FF0000, 4, 0x44332211u, 0x44332211u},
    {"32 bit red high", 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 5, 0x44332211u, 0x44112233u},
    {"32 bit shifted tables", 32, 0x0000FF00, 0x00FF0000, 0xFF000000u, 6, pixel_rgb(0x11, 0x22, 0x33),
     0x33221100u},
    {"24 bit", 24, 0xFF0000, 0xFF00, 0xFF, 0, 0, 0},
    {"8 bit", 8, 0xE0, 0x1C, 0x03, 0, 0, 0},
    {"16 bit without red", 16, 0, 0x07E0, 0x001F, 0, 0, 0},
    {"32 bit without blue", 32, 0xFF0000, 0xFF00, 0, 0, 0, 0},
};

TEST_F(Dx7, PixelFormatKindsConvertAsSpecifiedOrAreRefused) {
  for (const FormatCase& f : FORMATS) {
    SCOPED_TRACE(f.label);
    reset();
    // Set after reset, which restores the virtual display's defaults, and before open, which picks
    // the conversion from it.
    vfullscreen_set_surface_format({32, PIXEL_FORMAT_RGB, f.bits, f.red, f.green, f.blue, 0});
    ASSERT_EQ(dx7_driver.setup(), 1);
    int opened = dx7_driver.open(640, 480, 0);
    if (!f.kind) {
      EXPECT_EQ(opened, 0);
      EXPECT_STREQ(dx7_driver.error_text(), "[DX7] Unsupported pixel format");
      VirtualFullscreenState st = vfullscreen_state();
      EXPECT_EQ(st.loaded + st.created + st.exclusive + st.mode_set + st.surface, 0);
      EXPECT_EQ(vwindow_live_windows(), 0);
      continue;
    }
    ASSERT_EQ(opened, 1);
    EXPECT_EQ(dx7_surface_kind(), f.kind);
    // reset has no step that drops the screen image, so a full-size black buffer first covers what
    // an earlier case may have drawn. The neighbour check below depends on it.
    PixelBuffer* black = dx7_driver.create_buffer(640, 480);
    dx7_driver.select_buffer(black);
    dx7_driver.show(0, 0);
    dx7_driver.free_buffer(black);
    PixelBuffer* b = dx7_driver.create_buffer(2, 2);
    fill_words(b->pixels, f.pixel, 4);
    dx7_driver.select_buffer(b);
    dx7_driver.show(638, 478);  // the last pixels of the last rows
    dx7_driver.present();
    int w = 0, h = 0, pitch = 0;
    const uint8_t* surface = vfullscreen_surface(&w, &h, &pitch);
    ASSERT_NE(surface, nullptr);
    // Starts at zero because a 16-bit format fills only two of the four bytes; the rest must not
    // disturb the comparison.
    uint32_t stored = 0;
    size_t bytes = f.bits / 8;
    // Rows are found by the pitch, which may be larger than width times bytes. Pixel (639, 479) is
    // the very last one, so a conversion that stops one pixel or one row early is caught.
    std::memcpy(&stored, surface + size_t(479) * size_t(pitch) + 639 * bytes, bytes);
    EXPECT_EQ(stored, f.stored) << std::hex << stored << " vs " << f.stored;
    uint32_t neighbour = 1;  // (637, 479) stays black
    std::memcpy(&neighbour, surface + size_t(479) * size_t(pitch) + 637 * bytes, bytes);
    // Only the bits under the colour masks have to be black; bits that belong to no colour are
    // left open.
    EXPECT_EQ(neighbour & (f.red | f.green | f.blue), 0u);
    dx7_driver.free_buffer(b);
  }
}

// Unlocks are counted because every completed present ends in one. The present before open adds
// none, nor does the one whose lock fails, since there is nothing to unlock. The last present adds
// one although nothing was drawn in between: there is no check for changes.
TEST_F(Dx7, PresentPushesTheWholeImageEveryPassAndSkipsALockedOutFrame) {
  ASSERT_EQ(dx7_driver.setup(), 1);
  dx7_driver.present();  // not open: nothing
  ASSERT_EQ(dx7_driver.open(640, 480, 0), 1);
  PixelBuffer* b = dx7_driver.create_buffer(640, 480);
  fill_distinct(b, 3);
  dx7_driver.select_buffer(b);
  dx7_driver.show(0, 0);
  dx7_driver.present();
  EXPECT_EQ(vfullscreen_state().unlocks, 1);
  std::vector<uint32_t> decoded(640 * 480);
  ASSERT_TRUE(vfullscreen_read_rgb(decoded.data(), 640, 480));
  std::vector<uint32_t> want(b->pixels, b->pixels + 640 * 480);
  // The surface is read back in the buffer's colour order, so it compares directly with the source
  // once the fourth byte is masked out.
  EXPECT_EQ(first_difference(decoded.data(), want, 640, 0xFFFFFF), "");
  vfullscreen_set_failures(VFS_FAIL_LOCK);
  dx7_driver.present();
  EXPECT_EQ(vfullscreen_state().unlocks, 1);
  vfullscreen_set_failures(0);
  dx7_driver.present();
  EXPECT_EQ(vfullscreen_state().unlocks, 2);
  dx7_driver.free_buffer(b);
}

TEST_F(Dx7, OpenWhileOpenClosesFirstAndCloseUndoesEverything) {
  ASSERT_EQ(dx7_driver.open(640, 480, 0), 1);
  ASSERT_EQ(dx7_driver.open(640, 480, 0), 1);
  EXPECT_EQ(vwindow_live_windows(), 1);
  EXPECT_EQ(dx7_driver.close(), 1);
  VirtualFullscreenState st = vfullscreen_state();
  EXPECT_EQ(st.loaded + st.created + st.exclusive + st.mode_set + st.surface, 0);
  EXPECT_EQ(vwindow_live_windows(), 0);
  EXPECT_EQ(dx7_driver.close(), 0);
}

void* no_memory(size_t) { return nullptr; }

// Setup still answers 1 without the image, and only error_text tells of the problem. From then on
// each drawing call has to check for the image itself, and present must not even lock the surface.
TEST_F(Dx7, SetupWithoutAScreenImageStillRunsButDrawsNothing) {
  // Comes before the failing allocator is set, so that an image made by an earlier test cannot
  // stand in for the missing one.
  dx7_drop_screen_image();
  dx7_set_screen_allocator(no_memory);
  EXPECT_EQ(dx7_driver.setup(), 1);
  EXPECT_EQ(dx7_screen_image(), nullptr);
  EXPECT_STREQ(dx7_driver.error_text(), "[DX7] Ambiguous error...");
  ASSERT_EQ(dx7_driver.open(640, 480, 0), 1);
  PixelBuffer* b = dx7_driver.create_buffer(320, 240);
  dx7_driver.select_buffer(b);
  dx7_driver.show(0, 0);
  dx7_driver.blit_mode(0, 0, 0, 0);
  dx7_driver.blit_mode(0, 0, 1, 1);
  dx7_driver.show_and_clear(0, 0, 5);
  dx7_driver.present();
  EXPECT_EQ(vfullscreen_state().unlocks, 0);
  dx7_driver.free_buffer(b);
  // A later setup makes the image after all.
  dx7_set_screen_allocator(nullptr);
  EXPECT_EQ(dx7_driver.setup(), 1);
  ASSERT_NE(dx7_screen_image(), nullptr);
  // The last of the 307200 pixels is checked to show that the image was filled to its end.
  EXPECT_EQ(dx7_screen_image()[640 * 480 - 1], DX7_SCREEN_BLACK);
}

// Runs on closed drivers. The three null slots must not be called, while the nop slots can be. The
// clip limits are the last valid coordinates, one less than the size.
TEST_F(Dx7, TheEmptyAndNoOpSlotsAreWhereTheRecordSaysAndHarmless) {
  for (OutputDriver* d : {&dx7_driver, &gdi_driver}) {
    SCOPED_TRACE(d->name);
    EXPECT_EQ(d->width, 640);
    EXPECT_EQ(d->height, 480);
    EXPECT_EQ(d->clip_right, 639);
    EXPECT_EQ(d->clip_bottom, 479);
    EXPECT_EQ(d->slot5, nullptr);
    EXPECT_EQ(d->slot21, nullptr);
    EXPECT_EQ(d->slot25, nullptr);
    d->nop7();
    d->nop12();
    d->nop16();
    d->nop20();
    PixelBuffer* b = d->create_buffer(4, 4);
    d->select_buffer(b);
    DriverVertex v = {1, 2, 3, 4, 5, 6};
    // A white line that leaves all 16 pixels at zero proves that draw_line does nothing; this
    // relies on create_buffer giving zeroed pixels.
    d->draw_line(v, v, 0xFFFFFF);
    for (int i = 0; i < 16; i++) ASSERT_EQ(b->pixels[i], 0u);
    // Deselected before the triangles are drawn, and so also before the buffer is freed, so the
    // driver keeps no pointer to it.
    d->select_buffer(nullptr);
    d->draw_triangle(v, v, v, 1);  // nothing selected: nothing reaches the renderer
    d->draw_textured_triangle(v, v, v, nullptr);
    d->free_buffer(b);
  }
  EXPECT_STREQ(dx7_driver.name, "dx7 driver driver");
  EXPECT_STREQ(gdi_driver.name, "win32gdi driver");
}

}  // namespace
