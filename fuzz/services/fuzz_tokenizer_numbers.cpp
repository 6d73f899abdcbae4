// The tokenizer and its number readers on arbitrary text. The first byte
// picks the order of operations; fatal parse errors throw back here.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "services/fatal.h"
#include "services/tokenizer.h"

namespace {

struct FatalExit {};

void throw_fatal(int code) {
  if (code != -1) abort();
  throw FatalExit{};
}

bool is_delimiter(char c) { return c && strchr("[](){}<>=\"", c); }

void check_token(const char* token) {
  const size_t length = strlen(token);
  if (length == 0 || length > 255) abort();
  if (length > 1)
    for (size_t i = 0; i < length; ++i)
      if (is_delimiter(token[i]) || token[i] == ' ' || (token[i] >= '\t' && token[i] <= '\r')) abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  set_fatal_handler(throw_fatal);
  // Parse errors come by the thousand: send the C library's stderr stream
  // to /dev/null. libFuzzer keeps the stream it took at start-up and the
  // sanitizers write to descriptor 2, so real reports still show.
  if (FILE* null_stream = fopen("/dev/null", "w")) stderr = null_stream;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t plan = data[0];
  // The text ends at its first 0 byte, as a loaded file does.
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  TextCursor* cursor = cursor_new(text.c_str());
  char token[TOKEN_BUFFER_SIZE];
  try {
    for (int step = 0;; ++step) {
      const char* before = cursor->position;
      switch (plan >> (2 * (step % 4)) & 3) {
        case 0:
          if (next_token(cursor, token)) {
            check_token(token);
            keyword_index(token, "object light camera ambient bgcolor { }");
          }
          break;
        case 1: read_int(cursor); break;
        case 2: read_float(cursor); break;
        case 3: match_word(cursor, "{"); break;
      }
      // Every operation consumes something until the end is reached.
      if (cursor->position <= before && *before) abort();
      if (!*cursor->position) break;
    }
  } catch (const FatalExit&) {
  }
  cursor_free(cursor);
  return 0;
}
