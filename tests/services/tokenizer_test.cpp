// Tokens, numbers, keyword lookup and the three fatal parse errors.
#include "services/tokenizer.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "services/alloc.h"
#include "tests/support/scratch_dir.h"

namespace {

// The buffer is reused by each next_token call, so every token is copied into a std::string before
// the next one overwrites it. The loop ends at the null that marks the end of the text, which
// leaves an empty vector for text without tokens.
std::vector<std::string> tokens_of(const char* text) {
  TextCursor* cursor = cursor_new(text);
  char buffer[TOKEN_BUFFER_SIZE];
  std::vector<std::string> tokens;
  while (next_token(cursor, buffer)) tokens.push_back(buffer);
  cursor_free(cursor);
  return tokens;
}

TEST(Tokenizer, SplitsWordsAndDelimiters) {
  struct Case {
    const char* text;
    std::vector<std::string> tokens;
  };
  // Delimiters stand alone even when they touch a word or each other: "<<" is two tokens, and
  // "a=b" is three without any spaces. A comma is no delimiter, so "1,5" and "-2,5" stay whole for
  // read_float to take as decimal numbers.
  const std::vector<Case> cases = {
      {"key 3{1,5 2}", {"key", "3", "{", "1,5", "2", "}"}},
      {"", {}},
      {" \t\r\n\v\f ", {}},
      {"a=b", {"a", "=", "b"}},
      {"<<", {"<", "<"}},
      {"abc\"def", {"abc", "\"", "def"}},
      {"[](){}<>=\"", {"[", "]", "(", ")", "{", "}", "<", ">", "=", "\""}},
      {"x\ty\nz\r\nw\v1\f2", {"x", "y", "z", "w", "1", "2"}},
      {"  camera{pos 1 -2,5 3}  ", {"camera", "{", "pos", "1", "-2,5", "3", "}"}},
      {"a;b,c/d#e", {"a;b,c/d#e"}},  // no comments, no other punctuation
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(tokens_of(c.text), c.tokens);
  }
}

TEST(Tokenizer, EndOfTextIsStickyAndEmptiesTheBuffer) {
  TextCursor* cursor = cursor_new("  last  ");
  char buffer[TOKEN_BUFFER_SIZE];
  ASSERT_NE(next_token(cursor, buffer), nullptr);
  for (int i = 0; i < 3; ++i) {
    // Dirtying the buffer before each call shows that the call itself empties it, not that an
    // earlier one left it empty. Three rounds show that reading past the end has no further
    // effect.
    strcpy(buffer, "dirty");
    EXPECT_EQ(next_token(cursor, buffer), nullptr);
    EXPECT_STREQ(buffer, "");
  }
  cursor_free(cursor);
}

TEST(Tokenizer, ALongWordIsCutToTheBufferAndConsumedWhole) {
  // The word is 300 characters and the buffer holds 255 plus the terminator, so 45 characters are
  // dropped. They must still be consumed: if they stayed in the text, the next token would be a
  // run of a's instead of "{".
  const std::string word(300, 'a');
  const std::string text = word + "{b";
  TextCursor* cursor = cursor_new(text.c_str());
  // A buffer with a guard area right behind its 256 bytes.
  char area[TOKEN_BUFFER_SIZE + 64];
  memset(area, 'G', sizeof area);
  ASSERT_EQ(next_token(cursor, area), area);
  EXPECT_EQ(std::string(area), std::string(255, 'a'));
  // Indices 256 to 319 are the guard area. A write even one byte past the buffer, such as a
  // terminator placed at index 256, changes a 'G' and stops the test at that index.
  for (size_t i = TOKEN_BUFFER_SIZE; i < sizeof area; ++i) ASSERT_EQ(area[i], 'G') << i;
  EXPECT_STREQ(next_token(cursor, area), "{");
  EXPECT_STREQ(next_token(cursor, area), "b");
  cursor_free(cursor);
}

TEST(Tokenizer, ReadIntAcceptsSignsAndDigitsOnly) {
  struct Case {
    const char* text;
    int32_t value;
  };
  // Digits end at the first sign that follows them, so "12-3" gives 12. A sign without digits
  // after it gives 0 and is not fatal, as "+" and "--4" show, and both ends of the int32_t range
  // must come through without overflow.
  for (const Case& c : {Case{"+7", 7}, Case{"42", 42}, Case{"-13", -13}, Case{"0007", 7}, Case{"12-3", 12},
                        Case{"--4", 0}, Case{"+", 0}, Case{"2147483647", INT32_MAX},
                        Case{"-2147483648", INT32_MIN}, Case{"  \n 5 ", 5}}) {
    SCOPED_TRACE(c.text);
    TextCursor* cursor = cursor_new(c.text);
    EXPECT_EQ(read_int(cursor), c.value);
    cursor_free(cursor);
  }
}

TEST(Tokenizer, ReadFloatTakesDecimalCommasExponentsAndIgnoresTrailers) {
  struct Case {
    const char* text;
    float value;
  };
  for (const Case& c : {Case{"0,25", 0.25f}, Case{"2.5x", 2.5f}, Case{"1e3", 1000.0f}, Case{"-1.5", -1.5f},
                        Case{".5", 0.5f}, Case{"7", 7.0f}, Case{"+3,125e-1", 0.3125f}, Case{"0.1", 0.1f}}) {
    SCOPED_TRACE(c.text);
    TextCursor* cursor = cursor_new(c.text);
    // The comparison is exact, without a tolerance, so "0.1" must round to the same float as the
    // literal 0.1f. In "+3,125e-1" the comma is the decimal point and the exponent still applies:
    // 3.125 times 0.1 is 0.3125.
    EXPECT_EQ(read_float(cursor), c.value);
    cursor_free(cursor);
  }
}

// Runs read(cursor over text) with fatal exits thrown back; returns the exit
// code (0 if none) and the standard error text.
template <typename Read>
std::pair<int, std::string> run_fatal(const char* text, Read read) {
  // Lives until the function returns, so a fatal exit inside read arrives below as a FatalExit and
  // the test process goes on.
  FatalThrows throws;
  TextCursor* cursor = cursor_new(text);
  int code = 0;
  testing::internal::CaptureStderr();
  try {
    read(cursor);
  } catch (const FatalExit& e) {
    code = e.code;
  }
  std::string err = testing::internal::GetCapturedStderr();
  // Reached with or without a fatal exit, because the cursor is created outside the try block. The
  // captured text is fetched first, which also ends the capture.
  cursor_free(cursor);
  return {code, err};
}

constexpr const char* END_OF_FILE = "Parse error: Unexpected end of file.\n";
constexpr const char* BAD_INT = "Parse error: Malformed integer.\n";
constexpr const char* BAD_FLOAT = "Parse error: Malformed float.\n";

struct FatalCase {
  const char* text;
  int which;  // 0 expect_token, 1 read_int, 2 read_float
  const char* message;
};

// The death test picks entries 0, 4 and 9 by position, one for each message, so new cases belong
// at the end or those indices must move with them. "1e3" is listed as a malformed integer although
// read_float accepts it.
const std::vector<FatalCase> fatal_cases = {
    {"", 0, END_OF_FILE},   {"  \n ", 0, END_OF_FILE}, {"", 1, END_OF_FILE},     {" ", 2, END_OF_FILE},
    {"7.0", 1, BAD_INT},    {"abc", 1, BAD_INT},       {"{", 1, BAD_INT},        {"1e3", 1, BAD_INT},
    {"0x10", 1, BAD_INT},   {"abc", 2, BAD_FLOAT},     {"x1", 2, BAD_FLOAT},     {"(", 2, BAD_FLOAT},
    {",", 2, BAD_FLOAT},
};

// The values read are dropped, since the cases passed in are expected to end inside the call.
// Returning normally leaves run_fatal's code at 0, which fails the check for -1.
void run_case(TextCursor* cursor, int which) {
  char buffer[TOKEN_BUFFER_SIZE];
  if (which == 0) expect_token(cursor, buffer);
  if (which == 1) read_int(cursor);
  if (which == 2) read_float(cursor);
}

TEST(Tokenizer, FatalErrorsPrintTheirMessageAndExitWithMinusOne) {
  for (const FatalCase& c : fatal_cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + c.message);
    const auto [code, err] = run_fatal(c.text, [&](TextCursor* cursor) { run_case(cursor, c.which); });
    EXPECT_EQ(code, -1);
    EXPECT_EQ(err, c.message);
  }
}

TEST(TokenizerDeathTest, FatalErrorsEndTheProcessWithStatus255) {
  for (const FatalCase& c : {fatal_cases[0], fatal_cases[4], fatal_cases[9]}) {
    SCOPED_TRACE(c.message);
    // The statement runs in a child process without FatalThrows, so this covers the real exit. The
    // system keeps only the low eight bits of an exit status, which turns -1 into 255. The message
    // serves as a regular expression, where its full stop matches any character.
    EXPECT_EXIT(
        {
          TextCursor* cursor = cursor_new(c.text);
          run_case(cursor, c.which);
        },
        testing::ExitedWithCode(255), std::string("^") + c.message + "$");
  }
}

TEST(Tokenizer, MatchWordConsumesTheTokenEitherWay) {
  struct Case {
    const char* text;
    const char* word;
    int result;
    const char* next;  // the token after the matched one, "" at the end
  };
  // A mismatch does not put the token back: "( x" against "{" gives 0, and the next token is
  // already "x". Case is ignored, but the whole word must match, so "objects" is not "object". At
  // the end of the text the token is empty and equals an empty word.
  for (const Case& c : {Case{"  {", "{", 1, ""}, Case{"( x", "{", 0, "x"}, Case{"OBJECT a", "object", 1, "a"},
                        Case{"objects", "object", 0, ""}, Case{"", "", 1, ""}, Case{"", "x", 0, ""}}) {
    SCOPED_TRACE(std::string(c.text) + " vs " + c.word);
    TextCursor* cursor = cursor_new(c.text);
    EXPECT_EQ(match_word(cursor, c.word), c.result);
    char buffer[TOKEN_BUFFER_SIZE];
    // The return value can be ignored because the buffer is emptied at the end of the text, which
    // is what the "" entries compare with.
    next_token(cursor, buffer);
    EXPECT_STREQ(buffer, c.next);
    cursor_free(cursor);
  }
}

TEST(Tokenizer, KeywordIndexIsOneBasedAndTheLastMatchWins) {
  struct Case {
    const char* token;
    const char* list;
    int index;
  };
  const char* scene = "object light camera ambient bgcolor";
  // In "a b a c" the word "a" stands at 1 and 3, and 3 is returned. 0 means not found, also for a
  // null or empty token. The list is split by the tokenizer's rules, so "{" counts as a word of
  // its own.
  for (const Case& c : {Case{"Camera", scene, 3}, Case{"object", scene, 1}, Case{"BGCOLOR", scene, 5},
                        Case{"lens", scene, 0}, Case{nullptr, scene, 0}, Case{"a", "a b a c", 3},
                        Case{"x", "", 0}, Case{"{", "key { }", 2}, Case{"", scene, 0}}) {
    SCOPED_TRACE(c.token ? c.token : "(null)");
    const int32_t blocks = mem_live_blocks();
    EXPECT_EQ(keyword_index(c.token, c.list), c.index);
    EXPECT_EQ(mem_live_blocks(), blocks);  // its own cursor is released
  }
}

TEST(Tokenizer, CursorIsOneCountedBlock) {
  // The count is compared with its value before the call, so blocks that are already live do not
  // matter.
  const int32_t blocks = mem_live_blocks();
  TextCursor* cursor = cursor_new("x");
  EXPECT_EQ(mem_live_blocks(), blocks + 1);
  cursor_free(cursor);
  EXPECT_EQ(mem_live_blocks(), blocks);
}

}  // namespace
