// Text from files made safe for a terminal: control bytes, DEL, C1 controls
// and broken UTF-8 come out as \xHH; printable ASCII and whole UTF-8
// characters as they are; a full buffer cuts between characters, never
// inside an escape or a character.
#include "services/printable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(Printable, EscapesWhatATerminalWouldActOn) {
  struct Case {
    std::string in, out;
  };
  const std::vector<Case> cases = {
      {"data/intro/lady/back.vio", "data/intro/lady/back.vio"},
      {"a\x1B[31mred\x07", "a\\x1B[31mred\\x07"},
      {"two\nlines\r\t", "two\\x0Alines\\x0D\\x09"},
      {"del\x7F", "del\\x7F"},
      {"gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x8E\xB5", "gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x8E\xB5"},
      {"c1 \xC2\x9B" "2J", "c1 \\xC2\\x9B2J"},      // CSI as a C1 control
      {"raw \x9B" "2J", "raw \\x9B2J"},              // CSI as a lone byte
      {"cut \xE2\x82", "cut \\xE2\\x82"},            // a character missing its last byte
      {"long \xC0\xAF", "long \\xC0\\xAF"},          // an over-long '/'
      {"surrogate \xED\xA0\x80", "surrogate \\xED\\xA0\\x80"},
      {"beyond \xF4\x90\x80\x80", "beyond \\xF4\\x90\\x80\\x80"},
      {"back\\slash", "back\\slash"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(printable(c.in), c.out);
  }
}

TEST(Printable, AFullBufferCutsBetweenCharacters) {
  struct Case {
    const char* in;
    size_t size;
    const char* out;
  };
  for (const Case& c : {Case{"abc", 3, "ab"}, Case{"a\x1B", 5, "a"}, Case{"a\x1B", 6, "a\\x1B"},
                        Case{"a\xC3\xBC", 3, "a"}, Case{"a\xC3\xBC", 4, "a\xC3\xBC"}, Case{"x", 1, ""}}) {
    SCOPED_TRACE(c.in);
    char out[16];
    memset(out, '#', sizeof out);
    EXPECT_STREQ(printable(c.in, out, c.size), c.out);
    EXPECT_EQ(out[c.size], '#');  // nothing written past the buffer
  }
  char one[1];
  EXPECT_STREQ(printable(nullptr, one, sizeof one), "");
}

}  // namespace
