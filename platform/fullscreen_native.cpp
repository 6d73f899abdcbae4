// The native full-screen backend on SDL2: exclusive mode is the window made
// full screen at desktop size; the 640x480 mode is a streaming texture scaled
// to the desktop with its aspect kept (letterboxed), pushed on every unlock
// without waiting for the vertical retrace (the 14 ms tick paces the show).
// The texture takes the layout the renderer draws from without converting:
// the screen image's own (red in the low byte) on OpenGL, so that the
// driver's present is a plain copy; the window surface's on SDL's software
// renderer. Where OpenGL is itself a software rasteriser (llvmpipe under
// Xvfb, no GPU) SDL's software renderer is used instead: it scales the same
// picture for a fraction of the processor time.
#include <SDL2/SDL.h>

#include "platform/fullscreen.h"
#include "platform/window_native_internal.h"

namespace {

constexpr int MODE_WIDTH = 640, MODE_HEIGHT = 480;

struct NativeFullscreen {
  bool loaded = false, created = false;
  SDL_Window* window = nullptr;  // the exclusive window
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  bool surface = false, locked = false;
  bool software = false;             // SDL's software renderer
  int cleared_w = 0, cleared_h = 0;  // software renderer: the output last cleared
};

NativeFullscreen nf;

void drop_renderer() {
  if (nf.texture) SDL_DestroyTexture(nf.texture);
  if (nf.renderer) SDL_DestroyRenderer(nf.renderer);
  nf.texture = nullptr;
  nf.renderer = nullptr;
  nf.surface = false;
  nf.locked = false;
  nf.software = false;
  nf.cleared_w = nf.cleared_h = 0;
}

bool named(SDL_Renderer* renderer, const char* prefix) {
  SDL_RendererInfo info;
  return SDL_GetRendererInfo(renderer, &info) == 0 && SDL_strncmp(info.name, prefix, SDL_strlen(prefix)) == 0;
}

// Whether an OpenGL renderer's OpenGL is a software rasteriser (its renderer
// string names Mesa's llvmpipe, softpipe or swrast). Its context is current.
bool gl_in_software(SDL_Renderer* renderer) {
  if (!named(renderer, "opengl")) return false;
  using GetString = const unsigned char* (*)(unsigned int);
  auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  constexpr unsigned int GL_RENDERER_NAME = 0x1F01;  // GL_RENDERER
  const char* name = get_string ? reinterpret_cast<const char*>(get_string(GL_RENDERER_NAME)) : nullptr;
  if (!name) return false;
  static const char* const SOFTWARE[] = {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"};
  for (const char* soft : SOFTWARE)
    if (SDL_strstr(name, soft)) return true;
  return false;
}

// A renderer for the exclusive window: the default one, unless its OpenGL
// runs in software. The user's own choice (SDL_RENDER_DRIVER) is kept.
SDL_Renderer* make_renderer(SDL_Window* sdl) {
  SDL_Renderer* renderer = SDL_CreateRenderer(sdl, -1, 0);
  if (renderer && !SDL_GetHint(SDL_HINT_RENDER_DRIVER) && gl_in_software(renderer)) {
    SDL_DestroyRenderer(renderer);
    renderer = SDL_CreateRenderer(sdl, -1, SDL_RENDERER_SOFTWARE);
  }
  nf.renderer = renderer;
  nf.software = renderer && named(renderer, "software");
  return renderer;
}

int n_load() {
  if (!native_video_start() || SDL_GetNumVideoDisplays() < 1) return 0;
  nf.loaded = true;
  return 1;
}

int n_has_create_entry() { return nf.loaded ? 1 : 0; }

int n_create() {
  if (!nf.loaded) return 1;
  nf.created = true;
  return 0;
}

int n_set_cooperative_level(PlatformWindow* window, int level) {
  SDL_Window* sdl = native_sdl_window(window);
  if (!nf.created || !sdl) return 1;
  if (level == FS_COOPERATIVE_NORMAL) {
    // The renderer belongs to the exclusive window: it goes before the window.
    drop_renderer();
    SDL_SetWindowFullscreen(sdl, 0);
    nf.window = nullptr;
    return 0;
  }
  // The renderer first: making one may remake the window underneath, which
  // would lose the placement below.
  drop_renderer();
  if (!make_renderer(sdl)) return 1;
  // Cover the desktop ourselves first: without a window manager nobody acts
  // on the full-screen request, and SDL would then scale for a desktop-sized
  // window that is not there.
  SDL_Rect bounds;
  int display = SDL_GetWindowDisplayIndex(sdl);
  if (SDL_GetDisplayBounds(display < 0 ? 0 : display, &bounds) == 0) {
    SDL_SetWindowBordered(sdl, SDL_FALSE);
    SDL_SetWindowPosition(sdl, bounds.x, bounds.y);
    SDL_SetWindowSize(sdl, bounds.w, bounds.h);
  }
  if (SDL_SetWindowFullscreen(sdl, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
    drop_renderer();
    return 1;
  }
  nf.window = sdl;
  return 0;
}

int n_enum_display_modes(int width, int height, FsModeCallback callback, void* user) {
  if (!nf.created || !callback) return 1;
  if ((width && width != MODE_WIDTH) || (height && height != MODE_HEIGHT)) return 0;
  FsDisplayMode mode = {MODE_WIDTH, MODE_HEIGHT, {32, PIXEL_FORMAT_RGB, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0}};
  callback(&mode, user);
  return 0;
}

int n_set_display_mode(int width, int height, int bits) {
  if (!nf.window || !nf.renderer || width != MODE_WIDTH || height != MODE_HEIGHT || bits != 32) return 1;
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  return SDL_RenderSetLogicalSize(nf.renderer, MODE_WIDTH, MODE_HEIGHT) != 0 ? 1 : 0;
}

// The texture format the renderer draws from as it is. The software renderer
// blits into the window surface: its format. Others: the renderer's own
// format closest to bytes red, green, blue, unused (the same layout without
// alpha, or with an alpha that blending ignores); failing both, red high (the
// driver then swaps red and blue).
Uint32 texture_format() {
  if (nf.software) {
    Uint32 window_format = SDL_GetWindowPixelFormat(nf.window);
    if (window_format != SDL_PIXELFORMAT_UNKNOWN && SDL_BYTESPERPIXEL(window_format) == 4) return window_format;
  }
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(nf.renderer, &info) != 0) return SDL_PIXELFORMAT_RGB888;
  const Uint32 preferred[] = {SDL_PIXELFORMAT_XBGR8888, SDL_PIXELFORMAT_ABGR8888};
  for (Uint32 wanted : preferred)
    for (Uint32 i = 0; i < info.num_texture_formats; i++)
      if (info.texture_formats[i] == wanted) return wanted;
  return SDL_PIXELFORMAT_RGB888;
}

int n_create_primary_surface() {
  if (!nf.renderer) return 1;
  if (!nf.texture)
    nf.texture = SDL_CreateTexture(nf.renderer, texture_format(), SDL_TEXTUREACCESS_STREAMING, MODE_WIDTH,
                                   MODE_HEIGHT);
  if (!nf.texture) return 1;
  // The display ignores the fourth byte: no blending by it.
  SDL_SetTextureBlendMode(nf.texture, SDL_BLENDMODE_NONE);
  nf.surface = true;
  return 0;
}

int n_get_pixel_format(FsPixelFormat* format) {
  if (!nf.surface || !format) return 1;
  Uint32 pixel_format = 0;
  if (SDL_QueryTexture(nf.texture, &pixel_format, nullptr, nullptr, nullptr) != 0) return 1;
  int bits = 0;
  Uint32 r = 0, g = 0, b = 0, a = 0;
  if (!SDL_PixelFormatEnumToMasks(pixel_format, &bits, &r, &g, &b, &a)) return 1;
  // The formats without alpha count 24 bits but store 4 bytes a pixel.
  *format = {32, PIXEL_FORMAT_RGB, uint32_t(SDL_BYTESPERPIXEL(pixel_format) * 8), r, g, b, a};
  return 0;
}

int n_lock(void** bits, int* pitch, int* width, int* height) {
  if (!nf.surface || nf.locked) return 1;
  if (SDL_LockTexture(nf.texture, nullptr, bits, pitch) != 0) return 1;
  nf.locked = true;
  *width = MODE_WIDTH;
  *height = MODE_HEIGHT;
  return 0;
}

int n_unlock() {
  if (!nf.locked) return 1;
  SDL_UnlockTexture(nf.texture);
  nf.locked = false;
  // The bars beside the picture: a software renderer keeps them in the window
  // surface, so they are cleared only when the output changes size.
  int output_w = 0, output_h = 0;
  SDL_GetRendererOutputSize(nf.renderer, &output_w, &output_h);
  if (!nf.software || output_w != nf.cleared_w || output_h != nf.cleared_h) {
    SDL_SetRenderDrawColor(nf.renderer, 0, 0, 0, 255);
    SDL_RenderClear(nf.renderer);
    nf.cleared_w = output_w;
    nf.cleared_h = output_h;
  }
  SDL_RenderCopy(nf.renderer, nf.texture, nullptr, nullptr);
  SDL_RenderPresent(nf.renderer);
  return 0;
}

void n_release_surface() {
  if (nf.locked) SDL_UnlockTexture(nf.texture);
  if (nf.texture) SDL_DestroyTexture(nf.texture);
  nf.texture = nullptr;
  nf.surface = false;
  nf.locked = false;
}

void n_release() {
  drop_renderer();
  nf.created = false;
  nf.window = nullptr;
}

void n_unload() { nf.loaded = false; }

}  // namespace

const FullscreenOps fullscreen_native = {
    "SDL full screen", n_load,   n_has_create_entry, n_create,          n_set_cooperative_level,
    n_enum_display_modes, n_set_display_mode, n_create_primary_surface, n_get_pixel_format,
    n_lock,            n_unlock, n_release_surface,  n_release,         n_unload,
};
