// The output-driver interface every part draws through: the OutputDriver
// record (fixed 640x480 mode, clip rectangle, selected buffer and 28 operation
// slots in a fixed order), the PixelBuffer it creates, and the operations both
// drivers share (buffers, doubled and interlaced copies, the key queue).
#pragma once
#include <cstdint>

// A pixel: bytes red, green, blue and an ignored fourth byte in memory, so as a
// little-endian word red is bits 0-7, green 8-15, blue 16-23.
constexpr uint32_t pixel_rgb(uint32_t r, uint32_t g, uint32_t b) { return r | (g << 8) | (b << 16); }

constexpr int32_t DEPTH_FAR = 0x7FFFFFFF;  // cleared depth: nothing drawn yet
constexpr int KEY_QUEUE_SIZE = 1024;

struct OutputDriver;

struct PixelBuffer {
  int32_t width;
  int32_t height;
  int32_t centre_x;
  int32_t centre_y;
  int32_t clip_left;
  int32_t clip_right;
  int32_t clip_top;
  int32_t clip_bottom;
  OutputDriver* driver;   // the driver that made it
  uint8_t* shade_table;   // 64 x 256 bytes an effect may attach, or null
  uint32_t renderer_word; // never set in this system; 0
  uint32_t* pixels;       // width * height, top row first
  int32_t* depth;         // width * height or null; a part allocates it
  int32_t* rows;          // height entries, rows[r] = r * width
};

// A vertex as the triangle slots receive it, by value: six 32-bit values whose
// meaning belongs to the renderer (x, y, z, u, v, shade).
struct DriverVertex {
  float x, y, z, u, v, shade;
};

using EmptySlot = void (*)();

struct OutputDriver {
  const char* name;
  int32_t width;   // 640
  int32_t height;  // 480
  int32_t clip_left, clip_right, clip_top, clip_bottom;  // 0, 639, 0, 479
  PixelBuffer* current;

  int (*setup)();                                      // 1
  int (*open)(int width, int height, int flags);       // 2
  int (*open_again)(int width, int height, int flags); // 3: the same operation
  int (*close)();                                      // 4
  EmptySlot slot5;                                     // 5: empty
  void (*present)();                                   // 6
  void (*nop7)();                                      // 7
  PixelBuffer* (*create_buffer)(int width, int height);// 8
  void (*free_buffer)(PixelBuffer* buffer);            // 9
  void (*select_buffer)(PixelBuffer* buffer);          // 10
  void (*blit_mode)(int x, int y, int phase, int mode);// 11
  void (*nop12)();                                     // 12
  void (*show)(int x, int y);                          // 13
  void (*clear)(uint32_t colour);                      // 14
  void (*show_and_clear)(int x, int y, uint32_t colour); // 15
  void (*nop16)();                                     // 16
  void (*draw_line)(DriverVertex a, DriverVertex b, uint32_t colour);  // 17: no-op
  void (*draw_triangle)(DriverVertex a, DriverVertex b, DriverVertex c, uint32_t colour);  // 18
  void (*draw_textured_triangle)(DriverVertex a, DriverVertex b, DriverVertex c,
                                 const uint32_t* texture);  // 19
  void (*nop20)();                                     // 20
  EmptySlot slot21, slot22, slot23, slot24, slot25;    // 21-25: empty
  int (*key_hit)();                                    // 26
  int (*read_key)();                                   // 27
  const char* (*error_text)();                         // 28
};

// The two drivers (their units define them).
extern OutputDriver gdi_driver;  // "win32gdi driver"
extern OutputDriver dx7_driver;  // "dx7 driver driver"

// --- Shared by both drivers' units -------------------------------------------

// create_buffer for a driver: the record, its pixels and row table from the
// counted allocator, cleared through driver->clear with the buffer selected
// for the moment. On failure sets *error_code = allocation_code and returns
// null. Sizes below 1, or too large to address, fail like an allocation.
PixelBuffer* driver_create_buffer(OutputDriver* driver, int width, int height, int* error_code,
                                  int allocation_code);
// Releases pixels, depth, row table and record; current becomes none if it was
// the buffer. Null is ignored.
void driver_free_buffer(OutputDriver* driver, PixelBuffer* buffer);
// Fills current's pixels with colour and its depth words with DEPTH_FAR.
void driver_clear(OutputDriver* driver, uint32_t colour);

// A screen both drivers compose into: top row first in the buffers' layout
// (the full-screen driver's image), or rows bottom-up with bytes blue, green,
// red and an untouched fourth byte (the window driver's bitmap).
enum ScreenLayout : int { SCREEN_TOP_DOWN = 0, SCREEN_BOTTOM_UP_BGR = 1 };
struct ScreenTarget {
  uint32_t* pixels;
  int width, height;
  int layout;
};
// buffer 1:1 at (x, y), clipped to the screen.
void screen_show(const ScreenTarget& screen, const PixelBuffer* buffer, int x, int y);
// buffer doubled at (x, y): mode 0 every pixel of each 2x2 block, modes 1 and
// 2 one pixel per block chosen by phase (0 top-left, 1 top-right,
// 2 bottom-right, 3 bottom-left, any other as 0), other modes nothing.
// Clipped to the screen.
void screen_blit_mode(const ScreenTarget& screen, const PixelBuffer* buffer, int x, int y,
                      int phase, int mode);

// The key queue of a driver's window procedure.
struct KeyQueue {
  uint8_t codes[KEY_QUEUE_SIZE];
  int head;   // oldest entry
  int count;
};
void key_queue_reset(KeyQueue* queue);
// 0 (the code is dropped) when the queue already holds KEY_QUEUE_SIZE codes.
int key_queue_push(KeyQueue* queue, int code);
// The oldest code, or -1 when empty.
int key_queue_pop(KeyQueue* queue);

// The key table: codes 0-64 as themselves (27 as '.' when escape_as_dot),
// 65-90 as 'a'-'z', 107 as '+', 109 as '-', every other code 0; then a capital
// letter when shift_or_caps.
int key_translate(int code, int escape_as_dot, int shift_or_caps);
