// The native backends without a screen: SDL's dummy video driver gives
// working windows, surfaces and a software renderer. The SDL key map, the
// held-key table from pumped (pushed) events, the bitmap copy, the full-screen
// steps, both drivers on the native units, and the POSIX frame timer.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "display/dx7_driver.h"
#include "display/gdi_driver.h"
#include "platform/fullscreen.h"
#include "platform/mmtimer.h"
#include "platform/native_signals.h"
#include "platform/window.h"
#include "platform/window_native_internal.h"

namespace {

// Runs the SDL-backed window, full-screen, signal and timer units headless and checks what comes
// out of their function tables. Key events are pushed into SDL's queue, pump turns them into calls
// of recording_procedure, and the test compares the logged text and the held-key table. Picture
// tests write known pixels and read them back from the window's surface. The fixture installs the
// native tables before a test and closes both drivers while those tables are still in place. The
// signal rules that can end a process are checked in forked children.
struct Native : ::testing::Test {
  // SDL reads this variable when its video subsystem starts, so it has to be set before a test
  // makes the first window.
  static void SetUpTestSuite() { setenv("SDL_VIDEODRIVER", "dummy", 1); }
  void SetUp() override {
    window_install(&window_native);
    fullscreen_install(&fullscreen_native);
  }
  // A failed ASSERT leaves a test body early, so the drivers are closed here as well. For a test
  // that already closed them this is a repeated close, which the full-screen driver answers with
  // 0.
  void TearDown() override {
    gdi_driver.close();
    dx7_driver.close();
    window_install(nullptr);
    fullscreen_install(nullptr);
  }
};

// SDL's letter keycodes are lower-case characters (SDLK_a is 97) while the expected codes are
// upper-case ones (65). Both Shift keys share 16, the keypad digits have their own range from 96
// to 105, and a key without a code gives 0.
TEST(NativeKeys, SdlKeycodesMapToVirtualKeyCodes) {
  struct Case {
    SDL_Keycode sdl;
    int vk;
  } cases[] = {
      {SDLK_ESCAPE, 27},  {SDLK_SPACE, 32},    {SDLK_a, 65},       {SDLK_m, 77},     {SDLK_z, 90},
      {SDLK_0, 48},       {SDLK_9, 57},        {SDLK_KP_PLUS, 107}, {SDLK_KP_MINUS, 109},
      {SDLK_LSHIFT, 16},  {SDLK_RSHIFT, 16},   {SDLK_CAPSLOCK, 20}, {SDLK_F1, 112},  {SDLK_F12, 123},
      {SDLK_RETURN, 13},  {SDLK_KP_0, 96},     {SDLK_KP_9, 105},   {SDLK_LEFT, 37},  {SDLK_APPLICATION, 0},
      {SDLK_UNKNOWN, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(virtual_key_from_sdl(c.sdl), c.vk) << SDL_GetKeyName(c.sdl);
}

std::vector<std::string> messages;
// Logs each message as "message:param", so Escape going down is "1:27" and coming up is "2:27".
int recording_procedure(PlatformWindow*, int message, uint32_t param) {
  messages.push_back(std::to_string(message) + ":" + std::to_string(param));
  return 0;
}

// Pushing an event does not change SDL's own keyboard state, so a key sent this way can only show
// as held if the unit keeps its table from the events. The ASSERT returns from this helper alone;
// the calling test goes on.
void push_key(PlatformWindow* window, SDL_Keycode key, bool down, Uint16 mod = 0) {
  SDL_Event e = {};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.windowID = SDL_GetWindowID(native_sdl_window(window));
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.sym = key;
  e.key.keysym.mod = mod;
  ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
}

TEST_F(Native, PushedKeyEventsReachTheProcedureAndTheHeldTable) {
  const WindowOps& w = window_native;
  ASSERT_TRUE(w.register_class("native test", recording_procedure));
  PlatformWindow* window = w.create_window("native test", "t", WINDOW_STYLE_POPUP | WINDOW_STYLE_CAPTION, 0, 0, 64, 48);
  ASSERT_NE(window, nullptr) << SDL_GetError();
  w.show_window(window);
  w.pump();
  // The pump above drains whatever showing the window queued, and clearing the log here leaves
  // only the pushed keys for the comparison at the end.
  messages.clear();
  push_key(window, SDLK_ESCAPE, true);
  push_key(window, SDLK_a, true, KMOD_CAPS);
  w.pump();
  EXPECT_EQ(w.key_held(27), 1);
  EXPECT_EQ(w.key_held(65), 1);
  EXPECT_EQ(w.caps_lock(), 1);
  // This event carries no modifier, which is what takes caps_lock back to 0 after the KMOD_CAPS of
  // the earlier press.
  push_key(window, SDLK_ESCAPE, false);
  push_key(window, SDLK_APPLICATION, true);  // no code: not delivered
  w.pump();
  EXPECT_EQ(w.key_held(27), 0);
  EXPECT_EQ(w.caps_lock(), 0);
  // Three entries for four events: the key that maps to 0 leaves none. There is no "2:65" because
  // the A key is never released.
  EXPECT_EQ(messages, (std::vector<std::string>{"1:27", "1:65", "2:27"}));
  w.destroy_window(window);
}

// Bitmap rows run bottom first and surface rows top first, so in this 4 x 2 picture index 0 must
// land at (0, 1) and index 7 (second row, column 3) at (3, 0).
TEST_F(Native, TheBitmapIsCopiedUprightIntoTheWindowSurface) {
  const WindowOps& w = window_native;
  w.register_class("native test", recording_procedure);
  PlatformWindow* window = w.create_window("native test", "t", WINDOW_STYLE_POPUP, 0, 0, 4, 2);
  ASSERT_NE(window, nullptr);
  w.show_window(window);
  PlatformDib* dib = w.create_dib(window, 4, 2);
  uint32_t* p = w.dib_pixels(dib);
  p[0] = 0x00112233;  // bottom-left
  p[7] = 0x00445566;  // top-right
  w.copy_dib(window, dib);
  // SDL owns this surface and drops it with the window, so the test must not free it or use it
  // after destroy_window.
  SDL_Surface* surface = SDL_GetWindowSurface(native_sdl_window(window));
  ASSERT_NE(surface, nullptr);
  SDL_LockSurface(surface);
  // Rows are pitch bytes apart, which may be more than width * 4. SDL_GetRGB undoes the surface's
  // channel order, so the result is 0xRRGGBB whatever that order is; the four-byte read does rely
  // on 32-bit pixels.
  auto at = [&](int x, int y) {
    Uint32 v = 0;
    std::memcpy(&v, static_cast<uint8_t*>(surface->pixels) + y * surface->pitch + x * 4, 4);
    Uint8 r, g, b;
    SDL_GetRGB(v, surface->format, &r, &g, &b);
    return uint32_t(r) << 16 | uint32_t(g) << 8 | b;
  };
  EXPECT_EQ(at(0, 1), 0x112233u);
  EXPECT_EQ(at(3, 0), 0x445566u);
  SDL_UnlockSurface(surface);
  w.delete_dib(dib);
  w.destroy_window(window);
}

TEST_F(Native, BothDriversOpenDrawAndCloseOnTheNativeUnits) {
  ASSERT_EQ(gdi_driver.open(640, 480, 0), 1) << gdi_driver.error_text();
  PixelBuffer* b = gdi_driver.create_buffer(320, 240);
  gdi_driver.select_buffer(b);
  gdi_driver.clear(pixel_rgb(10, 20, 30));
  gdi_driver.blit_mode(0, 0, 0, 0);
  gdi_driver.show(0, 0);
  EXPECT_EQ(gdi_driver.key_hit(), 0);
  EXPECT_EQ(gdi_driver.close(), 1);
  // The buffer is freed after the driver has closed: its life is not tied to the open screen.
  gdi_driver.free_buffer(b);

  ASSERT_EQ(dx7_driver.setup(), 1);
  ASSERT_EQ(dx7_driver.open(640, 480, 0), 1) << dx7_driver.error_text();
  EXPECT_GE(dx7_surface_kind(), 4);  // a 32-bit streaming texture
  b = dx7_driver.create_buffer(320, 240);
  dx7_driver.select_buffer(b);
  dx7_driver.clear(pixel_rgb(200, 100, 50));
  dx7_driver.blit_mode(0, 0, 0, 0);
  for (int i = 0; i < 3; i++) dx7_driver.present();
  EXPECT_EQ(dx7_driver.key_hit(), 0);
  EXPECT_EQ(dx7_driver.read_key(), 0);
  EXPECT_EQ(dx7_driver.close(), 1);
  // With nothing open any more, close reports 0 instead of 1.
  EXPECT_EQ(dx7_driver.close(), 0);
  dx7_driver.free_buffer(b);
}

// The full-screen picture on the desktop: under the dummy driver SDL would
// render in software, so the unit scales the picture into the window surface
// itself. Every desktop pixel must show the screen-image pixel under it (a
// 1024 x 768 desktop is 4:3: no bars).
TEST_F(Native, TheFullScreenPictureFillsTheDesktopPixelForPixel) {
  ASSERT_EQ(dx7_driver.setup(), 1);
  ASSERT_EQ(dx7_driver.open(640, 480, 0), 1) << dx7_driver.error_text();
  PixelBuffer* b = dx7_driver.create_buffer(640, 480);
  // Each pixel says where it is: red and green the low bytes of x and y, blue
  // their high bits.
  for (int y = 0; y < 480; y++)
    for (int x = 0; x < 640; x++)
      b->pixels[y * 640 + x] = pixel_rgb(uint32_t(x & 0xFF), uint32_t(y & 0xFF), uint32_t(x >> 8 | (y >> 8) << 4));
  dx7_driver.select_buffer(b);
  dx7_driver.show(0, 0);
  dx7_driver.present();
  // The driver's window is looked up by SDL's own id. Ids count up as windows are made, so after
  // other tests in the same process it need not be 1.
  SDL_Window* window = SDL_GetWindowFromID(1);
  for (uint32_t id = 1; !window && id < 16; id++) window = SDL_GetWindowFromID(id);
  ASSERT_NE(window, nullptr);
  SDL_Surface* surface = SDL_GetWindowSurface(window);
  ASSERT_NE(surface, nullptr);
  // The expected positions below stretch the image over the whole surface, which holds only for a
  // 4:3 desktop: 1024 * 3 = 768 * 4 = 3072.
  ASSERT_EQ(surface->w * 3, surface->h * 4) << surface->w << "x" << surface->h;
  // The scan stops at the first wrong pixel, so a failure prints one position and not one for
  // every pixel of the desktop.
  std::string wrong;
  for (int Y = 0; Y < surface->h && wrong.empty(); Y++)
    for (int X = 0; X < surface->w && wrong.empty(); X++) {
      Uint32 v = 0;
      std::memcpy(&v, static_cast<uint8_t*>(surface->pixels) + Y * surface->pitch + X * 4, 4);
      Uint8 r, g, bl;
      SDL_GetRGB(v, surface->format, &r, &g, &bl);
      // Undoes the position code: image pixel (600, 300) was stored as red 88, green 44, blue
      // 0x12, which gives 88 + 2 * 256 = 600 and 44 + 1 * 256 = 300.
      int sx = r | (bl & 0x0F) << 8, sy = g | (bl >> 4) << 8;
      // The image pixel under the centre of this desktop pixel.
      int want_x = (2 * X + 1) * 640 / (2 * surface->w), want_y = (2 * Y + 1) * 480 / (2 * surface->h);
      // The centre of desktop pixel X is X + 1/2, doubled above to stay in integers. On a
      // 1024-wide desktop X = 1 gives 3 * 640 / 2048 = 0, X = 2 gives 1, and the last, X = 1023,
      // gives 639.
      if (sx != want_x || sy != want_y)
        wrong = "desktop (" + std::to_string(X) + ", " + std::to_string(Y) + ") shows (" + std::to_string(sx) +
                ", " + std::to_string(sy) + ")";
    }
  EXPECT_EQ(wrong, "");
  dx7_driver.free_buffer(b);
}

TEST_F(Native, StopSignalsReachBothDriversAsTheirCloseRequest) {
  // Must come before the first raise: the default action of SIGINT and SIGTERM would end the test
  // program itself.
  native_signals_install();
  struct Case {
    const char* label;
    OutputDriver* driver;
    int signal;
  } cases[] = {
      {"window, SIGINT", &gdi_driver, SIGINT},
      {"window, SIGTERM", &gdi_driver, SIGTERM},
      {"full screen, SIGINT", &dx7_driver, SIGINT},
      {"full screen, SIGTERM", &dx7_driver, SIGTERM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_EQ(c.driver->setup(), 1);
    ASSERT_EQ(c.driver->open(640, 480, 0), 1) << c.driver->error_text();
    // No key may be waiting before the signal, or the 1 after it would prove nothing.
    EXPECT_EQ(c.driver->key_hit(), 0);
    raise(c.signal);
    EXPECT_EQ(c.driver->key_hit(), 1);
    // The stop request is read as an ordinary Escape key, code 27.
    EXPECT_EQ(c.driver->read_key(), 27);
    // Taken once: the next pump has nothing more to say.
    while (c.driver->key_hit()) c.driver->read_key();
    // A request left untaken here would make the signal of the next case the second one in a row,
    // and that ends the process.
    EXPECT_EQ(native_take_stop_request(), 0);
    EXPECT_EQ(c.driver->close(), 1);
  }
}

// The status of a child that installs the handlers and then does what it is told.
int child_status(void (*body)()) {
  pid_t pid = fork();
  if (pid == 0) {
    body();
    // _exit skips the exit handlers and stdio buffers the child inherited from the test program,
    // which would otherwise run and print twice.
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A death by signal is put above 128, so SIGINT (2) gives 130 and cannot be mistaken for the
  // small exit codes the bodies use.
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

TEST(NativeSignals, ASecondRequestNobodyTookEndsTheProcessAndAnIgnoredSignalStaysIgnored) {
  struct Case {
    const char* label;
    void (*body)();
    int status;
  } cases[] = {
      {"one request, taken, then another: still asking", [] {
         native_signals_install();
         raise(SIGTERM);
         // Taking the request re-arms the handler, so the second SIGTERM is only noted again and
         // does not end the child.
         if (!native_take_stop_request()) _exit(3);
         raise(SIGTERM);
         _exit(native_take_stop_request() ? 0 : 4);
       }, 0},
      {"two requests before anybody took one", [] {
         native_signals_install();
         raise(SIGINT);
         raise(SIGINT);
         // Reached only if the second SIGINT returned, so a 5 means the process outlived it.
         _exit(5);
       }, 128 + SIGINT},
      {"started with SIGINT ignored", [] {
         // A program can inherit an ignored signal from whoever started it. Installing the
         // handlers must leave that alone, so the raise does nothing and no request is pending.
         signal(SIGINT, SIG_IGN);
         native_signals_install();
         raise(SIGINT);
         _exit(native_take_stop_request() ? 6 : 0);
       }, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(child_status(c.body), c.status) << c.label;
}

TEST_F(Native, FullScreenStepsReportTheModeAndLockWithAPitch) {
  const FullscreenOps& f = fullscreen_native;
  const WindowOps& w = window_native;
  // The return values differ by step: load and has_create_entry give 1 for success, while create
  // and the steps after it give 0.
  ASSERT_EQ(f.load(), 1);
  ASSERT_EQ(f.has_create_entry(), 1);
  ASSERT_EQ(f.create(), 0);
  w.register_class("fs test", recording_procedure);
  PlatformWindow* window = w.create_window("fs test", "t", WINDOW_STYLE_POPUP, 0, 0, 640, 480);
  ASSERT_NE(window, nullptr);
  w.show_window(window);
  ASSERT_EQ(f.set_cooperative_level(window, FS_COOPERATIVE_EXCLUSIVE_FULLSCREEN), 0) << SDL_GetError();
  int found = 0;
  f.enum_display_modes(640, 480,
                       [](const FsDisplayMode* m, void* user) {
                         if (m->format.bits == 32 && (m->format.flags & PIXEL_FORMAT_RGB)) *static_cast<int*>(user) = 1;
                         return 1;
                       },
                       &found);
  EXPECT_EQ(found, 1);
  // The refused mode must leave the unit usable, since the 640 x 480 call right after it has to
  // succeed.
  EXPECT_NE(f.set_display_mode(800, 600, 32), 0);
  ASSERT_EQ(f.set_display_mode(640, 480, 32), 0) << SDL_GetError();
  ASSERT_EQ(f.create_primary_surface(), 0) << SDL_GetError();
  FsPixelFormat format = {};
  ASSERT_EQ(f.get_pixel_format(&format), 0);
  EXPECT_EQ(format.bits, 32u);
  // The dummy driver has no OpenGL: SDL renders in software into the window
  // surface, and the texture takes that surface's format, so that SDL's copy
  // converts nothing.
  int window_bits = 0;
  Uint32 r = 0, g = 0, b = 0, a = 0;
  // The masks are asked from SDL at run time, so the test holds for whichever channel order the
  // window has.
  ASSERT_TRUE(SDL_PixelFormatEnumToMasks(SDL_GetWindowPixelFormat(native_sdl_window(window)), &window_bits, &r, &g,
                                         &b, &a));
  EXPECT_EQ(format.red_mask, r);
  EXPECT_EQ(format.green_mask, g);
  EXPECT_EQ(format.blue_mask, b);
  void* bits = nullptr;
  int pitch = 0, width = 0, height = 0;
  ASSERT_EQ(f.lock(&bits, &pitch, &width, &height), 0);
  // The size checks below read the variables after this refused call, so a failed lock must not
  // spoil them.
  EXPECT_NE(f.lock(&bits, &pitch, &width, &height), 0);  // already locked
  EXPECT_GE(pitch, 640 * 4);
  EXPECT_EQ(width, 640);
  EXPECT_EQ(height, 480);
  EXPECT_EQ(f.unlock(), 0);
  f.release_surface();
  EXPECT_EQ(f.set_cooperative_level(window, FS_COOPERATIVE_NORMAL), 0);
  w.destroy_window(window);
  f.release();
  f.unload();
}

// Atomic because the callback writes them on the timer's thread while the test reads them on its
// own.
std::atomic<int> native_ticks{0};
std::atomic<uint32_t> native_last_id{0};
// Counts only calls that carry the user value 99, so the count also proves that the value arrives.
// The id is stored for later comparison because a tick may come before set_event has returned it
// to the test.
void count_tick(uint32_t id, uintptr_t user) {
  if (user == 99) native_ticks.fetch_add(1);
  native_last_id.store(id);
}

void sleep_ms(int ms) {
  // The nanosecond part must stay below one second: 1500 ms becomes 1 s and 500000000 ns.
  timespec t = {ms / 1000, long(ms % 1000) * 1000000L};
  nanosleep(&t, nullptr);
}

TEST(NativeTimer, CallsBackWithItsIdFromItsOwnThreadUntilKilled) {
  const TimerOps& t = timer_native;
  EXPECT_EQ(t.get_system_time(), 0);
  EXPECT_EQ(t.get_dev_caps(), 0);
  // Without a callback no timer is made, and 0 is the id that says so.
  EXPECT_EQ(t.set_event(14, 7, nullptr, 0, 1), 0u);
  native_ticks = 0;
  uint32_t id = t.set_event(14, 7, count_tick, 99, 1);
  ASSERT_NE(id, 0u);
  // Generous bounds: a loaded machine may delay the thread, never speed it up.
  for (int waited = 0; native_ticks.load() < 3 && waited < 5000; waited += 5) sleep_ms(5);
  EXPECT_GE(native_ticks.load(), 3);
  EXPECT_EQ(native_last_id.load(), id);
  EXPECT_EQ(t.kill_event(id), 0);
  // Read after kill_event has returned, so a callback still arriving later would change it. The 50
  // ms that follow cover three periods of 14 ms.
  int after_kill = native_ticks.load();
  sleep_ms(50);
  EXPECT_EQ(native_ticks.load(), after_kill);
  EXPECT_NE(t.kill_event(id), 0);
  std::atomic<int32_t> moved{1};
  t.wait(&moved, 0);  // differs already: returns without a timer
}

}  // namespace
