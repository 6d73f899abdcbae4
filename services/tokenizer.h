// Splits a zero-terminated text into words and one-character delimiter tokens
// ("[](){}<>=\""), reads strict integers and reals, and maps a word to its
// place in a keyword list. Used by the scene formats and the worm's key list.
#pragma once
#include <cstdint>

constexpr int TOKEN_BUFFER_SIZE = 256;

struct TextCursor {
  const char* position;
};

// A cursor at the start of text (never null: allocation failure is fatal).
TextCursor* cursor_new(const char* text);
void cursor_free(TextCursor* cursor);

// Copies the next token into buffer (TOKEN_BUFFER_SIZE bytes) and returns it,
// or returns null at the end of the text (buffer then holds "").
char* next_token(TextCursor* cursor, char* buffer);
// As next_token; the end of the text is fatal
// ("Parse error: Unexpected end of file.\n", exit code -1).
char* expect_token(TextCursor* cursor, char* buffer);
// Fatal on a malformed number ("Parse error: Malformed integer.\n" /
// "Parse error: Malformed float.\n", exit code -1). Decimal commas are read.
int32_t read_int(TextCursor* cursor);
float read_float(TextCursor* cursor);
// 1 if the next token equals word ignoring case, else 0; consumed either way.
int match_word(TextCursor* cursor, const char* word);
// 1-based position of token in a space-separated list (the last match wins),
// 0 if absent or if token is null.
int keyword_index(const char* token, const char* list);
