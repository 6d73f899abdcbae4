// Tokenizer for the text formats: words, delimiter tokens, strict numbers.
#include "services/tokenizer.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>

#include "services/alloc.h"
#include "services/fatal.h"

namespace {

// The "C" locale's white space, spelled out so no locale can change it.
bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool is_delimiter(char c) {
  switch (c) {
    case '[': case ']': case '(': case ')': case '{': case '}':
    case '<': case '>': case '=': case '"':
      return true;
    default:
      return false;
  }
}

[[noreturn]] void parse_error(const char* message) {
  fputs(message, stderr);
  fatal_exit(-1);
}

}  // namespace

TextCursor* cursor_new(const char* text) {
  auto* cursor = static_cast<TextCursor*>(counted_alloc_or_exit(sizeof(TextCursor)));
  cursor->position = text;
  return cursor;
}

void cursor_free(TextCursor* cursor) { counted_free(cursor); }

char* next_token(TextCursor* cursor, char* buffer) {
  const char* p = cursor->position;
  while (is_space(*p)) ++p;
  if (*p == 0) {
    cursor->position = p;
    buffer[0] = 0;
    return nullptr;
  }
  int length = 0;
  if (is_delimiter(*p)) {
    buffer[length++] = *p++;
  } else {
    // A word longer than the buffer keeps its first 255 characters; the rest
    // of the word is still consumed, so the next token starts after it.
    for (; *p && !is_space(*p) && !is_delimiter(*p); ++p)
      if (length < TOKEN_BUFFER_SIZE - 1) buffer[length++] = *p;
  }
  buffer[length] = 0;
  cursor->position = p;
  return buffer;
}

char* expect_token(TextCursor* cursor, char* buffer) {
  if (!next_token(cursor, buffer)) parse_error("Parse error: Unexpected end of file.\n");
  return buffer;
}

int32_t read_int(TextCursor* cursor) {
  char token[TOKEN_BUFFER_SIZE];
  expect_token(cursor, token);
  for (const char* p = token; *p; ++p)
    if (!(*p >= '0' && *p <= '9') && *p != '+' && *p != '-') parse_error("Parse error: Malformed integer.\n");
  // What atoi does, without its undefined overflow: strtol saturates at the
  // long range and the conversion to 32 bits keeps the low bits.
  return static_cast<int32_t>(strtol(token, nullptr, 10));
}

float read_float(TextCursor* cursor) {
  char token[TOKEN_BUFFER_SIZE];
  expect_token(cursor, token);
  for (char* p = token; *p; ++p)
    if (*p == ',') *p = '.';
  float value = 0.0f;
  if (sscanf(token, "%f", &value) != 1) parse_error("Parse error: Malformed float.\n");
  return value;
}

int match_word(TextCursor* cursor, const char* word) {
  char token[TOKEN_BUFFER_SIZE];
  next_token(cursor, token);
  return strcasecmp(token, word) == 0;
}

int keyword_index(const char* token, const char* list) {
  if (!token) return 0;
  TextCursor* cursor = cursor_new(list);
  char word[TOKEN_BUFFER_SIZE];
  int found = 0;
  for (int number = 1; next_token(cursor, word); ++number)
    if (strcasecmp(word, token) == 0) found = number;
  cursor_free(cursor);
  return found;
}
