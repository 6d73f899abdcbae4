// Placeholder parts: a card of stripes in the part's own colour, so that a
// show made of placeholders is plainly one when watched.
#include "demo/placeholder_parts.h"

#include <cstdio>

#include "display/output_driver.h"

namespace {

constexpr int CARD_WIDTH = 320, CARD_HEIGHT = 240;

struct PlaceholderState {
  PixelBuffer* cards[PART_COUNT];
};

PlaceholderState placeholders;

uint32_t card_colour(int digit) {
  // Spread the thirteen colours around the colour wheel.
  static const uint32_t colours[PART_COUNT] = {
      pixel_rgb(200, 60, 60),  pixel_rgb(200, 130, 60), pixel_rgb(200, 200, 60), pixel_rgb(130, 200, 60),
      pixel_rgb(60, 200, 60),  pixel_rgb(60, 200, 130), pixel_rgb(60, 200, 200), pixel_rgb(60, 130, 200),
      pixel_rgb(60, 60, 200),  pixel_rgb(130, 60, 200), pixel_rgb(200, 60, 200), pixel_rgb(200, 60, 130),
      pixel_rgb(160, 160, 160),
  };
  return colours[digit];
}

// The digit is a template parameter because the record holds plain function pointers with no data
// of their own, so each part needs its own function.
template <int Digit>
int load_card(DemoContext* context) {
  PixelBuffer* card = context->driver->create_buffer(CARD_WIDTH, CARD_HEIGHT);
  if (!card) {
    std::printf("Unable to open buffer...\n");
    return 0;
  }
  // Shifting by 2 quarters each channel, 200 to 50 and 60 to 15, and the mask drops the bits that
  // slide in from the channel above.
  uint32_t colour = card_colour(Digit), dark = (colour >> 2) & 0x3F3F3F;
  // Stripes run diagonally: x + y from 0 to 15 is dark, 16 to 31 is the full colour, and so on.
  for (int y = 0; y < CARD_HEIGHT; y++)
    for (int x = 0; x < CARD_WIDTH; x++)
      card->pixels[card->rows[y] + x] = ((x + y) / 16) % 2 ? colour : dark;
  placeholders.cards[Digit] = card;
  return 1;
}

template <int Digit>
int show_card(DemoContext* context) {
  context->wait_frame();
  OutputDriver* driver = context->driver;
  driver->select_buffer(placeholders.cards[Digit]);
  driver->blit_mode(0, 0, 0, 0);
  return 1;
}

#define PLACEHOLDER(digit, name)                                                                   \
  {                                                                                                \
    name, load_card<digit>, part_does_nothing, part_ignores_cue, show_card<digit>, part_does_nothing, \
        part_does_nothing                                                                          \
  }

}  // namespace

DemoPart placeholder_parts[PART_COUNT] = {
    PLACEHOLDER(0x0, "Demointro by Tamsk"),
    PLACEHOLDER(0x1, "Credits by Tamsk"),
    PLACEHOLDER(0x2, "Vector object in water by Tamsk"),
    PLACEHOLDER(0x3, "Realtime Raytraceing by Falvern"),
    PLACEHOLDER(0x4, "Displacement wannabe by Tamsk"),
    PLACEHOLDER(0x5, "Picture by Dravet!"),
    PLACEHOLDER(0x6, "FreeDirectional Tunnel & Particles by Tamsk!"),
    PLACEHOLDER(0x7, "Fractal Zoom & Greets by Falvern!"),
    PLACEHOLDER(0x8, "Blowjob by Tamsk!"),
    PLACEHOLDER(0x9, "Picture by Dravet."),
    PLACEHOLDER(0xA, "Raytracing...  by Falvern"),
    PLACEHOLDER(0xB, "Spline worm by Tamsk!"),
    PLACEHOLDER(0xC, "Endpart, picture by Dravet."),
};
