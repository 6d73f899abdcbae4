// The page's canvas, through Module.page (web/page.js).
#include <emscripten.h>

#include "platform/web/web_page.h"

// Tests Module.page first, so that a page without that object gives 0 instead of an exception.
EM_JS(int, page_canvas_ready, (), { return Module.page && Module.page.canvas_ready() ? 1 : 0; });

// The page gets a view into the program's memory, not a copy.
EM_JS(void, page_canvas_show, (const uint8_t* rgba, int width, int height), {
  Module.page.show_frame(HEAPU8.subarray(rgba, rgba + width * height * 4), width, height);
});

int web_canvas_ready() { return page_canvas_ready(); }

void web_canvas_show(const uint8_t* rgba, int width, int height) {
  if (rgba && width > 0 && height > 0) page_canvas_show(rgba, width, height);
}
