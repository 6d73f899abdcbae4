// Standard output's flush in the page's program (linked with
// --wrap=fflush, web_program.cmake): after the flush itself, a flush of
// standard output lets the browser draw the page before the program goes on.
// Start-up flushes after every loading dot, so the page's loading line grows
// a dot as each part loads instead of all at once when loading ends.
#include <emscripten.h>

#include <cstdio>

extern "C" int __real_fflush(FILE* stream);

namespace {

// Resolves once the page has drawn its status line (web/page.js).
EM_ASYNC_JS(void, page_console_flushed, (), { await Module.page.console_flushed(); });

}  // namespace

extern "C" int __wrap_fflush(FILE* stream) {
  const int result = __real_fflush(stream);
  if (stream == stdout) page_console_flushed();
  return result;
}
