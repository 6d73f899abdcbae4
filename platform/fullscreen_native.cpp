// The native full-screen backend on SDL2: exclusive mode is the window made
// full screen at desktop size; the 640x480 mode is a picture scaled to the
// desktop with its aspect kept (letterboxed, nearest neighbour), pushed on
// every unlock without waiting for the vertical retrace (the 14 ms tick paces
// the show). Two ways to the screen:
//  - an SDL renderer drawing a streaming texture (OpenGL on a graphics card):
//    the texture takes the screen image's own layout (red in the low byte)
//    where the renderer offers it, so that the driver's present is a plain
//    copy;
//  - where that renderer would itself draw in software (no OpenGL, or Mesa's
//    llvmpipe under Xvfb), our own scaling straight into the window surface:
//    the surface keeps the window's pixel format, and only the picture's
//    rectangle is redrawn and pushed.
#include <SDL2/SDL.h>

#include <cstring>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "platform/fullscreen.h"
#include "platform/window_native_internal.h"
#include "services/cpu_paths.h"

namespace {

constexpr int MODE_WIDTH = 640, MODE_HEIGHT = 480;

struct NativeFullscreen {
  bool loaded = false, created = false;
  SDL_Window* window = nullptr;  // the exclusive window
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  bool own_scaling = false;        // no renderer: we scale into the window surface
  std::vector<uint32_t> image;     // own scaling: the 640x480 surface, in pixel_format
  Uint32 pixel_format = SDL_PIXELFORMAT_UNKNOWN;
  int laid_w = 0, laid_h = 0;      // own scaling: the window surface size laid out
  SDL_Rect picture = {};           // where the picture goes in it
  std::vector<int> columns;        // the image column of each picture column
  bool surface = false, locked = false;
};

NativeFullscreen nf;

void drop_renderer() {
  if (nf.texture) SDL_DestroyTexture(nf.texture);
  if (nf.renderer) SDL_DestroyRenderer(nf.renderer);
  nf.texture = nullptr;
  nf.renderer = nullptr;
  nf.own_scaling = false;
  nf.image = {};
  nf.laid_w = nf.laid_h = 0;
  nf.surface = false;
  nf.locked = false;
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

// How the exclusive window gets its picture: SDL's default renderer, unless
// it would draw in software; the user's own choice (SDL_RENDER_DRIVER) is kept.
bool choose_presentation(SDL_Window* sdl) {
  bool user_choice = SDL_GetHint(SDL_HINT_RENDER_DRIVER) != nullptr;
  SDL_Renderer* renderer = SDL_CreateRenderer(sdl, -1, 0);
  if (!renderer) return false;
  if (!user_choice && (named(renderer, "software") || gl_in_software(renderer))) {
    SDL_DestroyRenderer(renderer);
    nf.own_scaling = true;
    return true;
  }
  nf.renderer = renderer;
  return true;
}

// Own scaling: the picture's place in a surface of this size, the column
// map, and black bars.
void lay_out(SDL_Surface* target) {
  int w = target->w, h = target->h;
  // Width-limited when the surface is narrower than 4:3, else height-limited.
  int pw = w, ph = int(int64_t(w) * MODE_HEIGHT / MODE_WIDTH);
  if (int64_t(w) * MODE_HEIGHT > int64_t(h) * MODE_WIDTH) {
    ph = h;
    pw = int(int64_t(h) * MODE_WIDTH / MODE_HEIGHT);
  }
  nf.picture = {(w - pw) / 2, (h - ph) / 2, pw, ph};
  nf.columns.resize(size_t(pw));
  // Each picture pixel shows the image pixel under its centre.
  for (int x = 0; x < pw; x++) nf.columns[size_t(x)] = int((int64_t(2 * x + 1) * MODE_WIDTH) / (2 * int64_t(pw)));
  SDL_FillRect(target, nullptr, SDL_MapRGB(target->format, 0, 0, 0));
  nf.laid_w = w;
  nf.laid_h = h;
}

// One picture row from one image row: out[x] = in[columns[x]].
void scale_row(uint32_t* out, const uint32_t* in, const int* columns, int count) {
  for (int x = 0; x < count; x++) out[x] = in[columns[x]];
}

#if defined(__x86_64__)
// The same where the picture is at least as wide as the image: any eight
// neighbouring picture pixels come from at most eight neighbouring image
// pixels, so one load and one permutation make them.
__attribute__((target("avx2"))) void scale_row_avx2(uint32_t* out, const uint32_t* in, const int* columns,
                                                    int count) {
  int x = 0;
  // The load reads eight image pixels from the group's first: in bounds
  // while that is at most MODE_WIDTH - 8.
  for (; x + 8 <= count && columns[x] <= MODE_WIDTH - 8; x += 8) {
    __m256i at = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(columns + x));
    __m256i base = _mm256_set1_epi32(columns[x]);
    __m256i pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + columns[x]));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x),
                        _mm256_permutevar8x32_epi32(pixels, _mm256_sub_epi32(at, base)));
  }
  scale_row(out + x, in, columns + x, count - x);
}
#endif

// Own scaling: the image into the picture rectangle; a row that shows the
// same image row as the one above is copied from it.
void scale_into(SDL_Surface* target) {
  const SDL_Rect& p = nf.picture;
  const int* columns = nf.columns.data();
  int previous = -1;
  uint8_t* above = nullptr;
  for (int y = 0; y < p.h; y++) {
    int row = int((int64_t(2 * y + 1) * MODE_HEIGHT) / (2 * int64_t(p.h)));
    uint8_t* out = static_cast<uint8_t*>(target->pixels) + size_t(p.y + y) * size_t(target->pitch) + size_t(p.x) * 4;
    if (row == previous) {
      std::memcpy(out, above, size_t(p.w) * 4);
    } else {
      const uint32_t* in = nf.image.data() + size_t(row) * MODE_WIDTH;
      uint32_t* o = reinterpret_cast<uint32_t*>(out);
#if defined(__x86_64__)
      static const bool avx2 = cpu_has_avx2();
      if (avx2 && p.w >= MODE_WIDTH) {
        scale_row_avx2(o, in, columns, p.w);
      } else {
        scale_row(o, in, columns, p.w);
      }
#else
      scale_row(o, in, columns, p.w);
#endif
    }
    previous = row;
    above = out;
  }
}

void push_own_scaling() {
  SDL_Surface* target = SDL_GetWindowSurface(nf.window);
  if (!target || target->format->BytesPerPixel != 4) return;  // this frame is lost
  if (SDL_MUSTLOCK(target) && SDL_LockSurface(target) != 0) return;
  bool whole = target->w != nf.laid_w || target->h != nf.laid_h;
  if (whole) lay_out(target);
  if (target->format->format == nf.pixel_format) {
    scale_into(target);
  } else {
    // The window's format changed under us (a new surface): SDL converts.
    SDL_Surface* from = SDL_CreateRGBSurfaceWithFormatFrom(nf.image.data(), MODE_WIDTH, MODE_HEIGHT, 32,
                                                           MODE_WIDTH * 4, nf.pixel_format);
    if (from) {
      SDL_BlitScaled(from, nullptr, target, &nf.picture);
      SDL_FreeSurface(from);
    }
  }
  if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
  if (whole)
    SDL_UpdateWindowSurface(nf.window);
  else
    SDL_UpdateWindowSurfaceRects(nf.window, &nf.picture, 1);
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
  if (!choose_presentation(sdl)) return 1;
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
  if (!nf.window || (!nf.renderer && !nf.own_scaling) || width != MODE_WIDTH || height != MODE_HEIGHT || bits != 32)
    return 1;
  if (nf.own_scaling) return 0;  // laid out on every new window surface
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  return SDL_RenderSetLogicalSize(nf.renderer, MODE_WIDTH, MODE_HEIGHT) != 0 ? 1 : 0;
}

// The texture format the renderer draws from as it is: its own format closest
// to bytes red, green, blue, unused (the same layout without alpha, or with an
// alpha that blending ignores); failing both, red high (the driver then swaps
// red and blue).
Uint32 texture_format() {
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(nf.renderer, &info) != 0) return SDL_PIXELFORMAT_RGB888;
  const Uint32 preferred[] = {SDL_PIXELFORMAT_XBGR8888, SDL_PIXELFORMAT_ABGR8888};
  for (Uint32 wanted : preferred)
    for (Uint32 i = 0; i < info.num_texture_formats; i++)
      if (info.texture_formats[i] == wanted) return wanted;
  return SDL_PIXELFORMAT_RGB888;
}

int n_create_primary_surface() {
  if (nf.own_scaling) {
    SDL_Surface* target = SDL_GetWindowSurface(nf.window);
    if (!target || target->format->BytesPerPixel != 4) return 1;
    nf.pixel_format = target->format->format;
    nf.image.assign(size_t(MODE_WIDTH) * MODE_HEIGHT, 0);
    nf.laid_w = nf.laid_h = 0;
    nf.surface = true;
    return 0;
  }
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
  Uint32 pixel_format = nf.pixel_format;
  if (!nf.own_scaling && SDL_QueryTexture(nf.texture, &pixel_format, nullptr, nullptr, nullptr) != 0) return 1;
  int bits = 0;
  Uint32 r = 0, g = 0, b = 0, a = 0;
  if (!SDL_PixelFormatEnumToMasks(pixel_format, &bits, &r, &g, &b, &a)) return 1;
  // The formats without alpha count 24 bits but store 4 bytes a pixel.
  *format = {32, PIXEL_FORMAT_RGB, uint32_t(SDL_BYTESPERPIXEL(pixel_format) * 8), r, g, b, a};
  return 0;
}

int n_lock(void** bits, int* pitch, int* width, int* height) {
  if (!nf.surface || nf.locked) return 1;
  if (nf.own_scaling) {
    *bits = nf.image.data();
    *pitch = MODE_WIDTH * 4;
  } else if (SDL_LockTexture(nf.texture, nullptr, bits, pitch) != 0) {
    return 1;
  }
  nf.locked = true;
  *width = MODE_WIDTH;
  *height = MODE_HEIGHT;
  return 0;
}

int n_unlock() {
  if (!nf.locked) return 1;
  nf.locked = false;
  if (nf.own_scaling) {
    push_own_scaling();
    return 0;
  }
  SDL_UnlockTexture(nf.texture);
  SDL_SetRenderDrawColor(nf.renderer, 0, 0, 0, 255);
  SDL_RenderClear(nf.renderer);
  SDL_RenderCopy(nf.renderer, nf.texture, nullptr, nullptr);
  SDL_RenderPresent(nf.renderer);
  return 0;
}

void n_release_surface() {
  if (nf.locked && nf.texture) SDL_UnlockTexture(nf.texture);
  if (nf.texture) SDL_DestroyTexture(nf.texture);
  nf.texture = nullptr;
  nf.image = {};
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
