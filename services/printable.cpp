// Escaping of control bytes in text that is printed.
#include "services/printable.h"

#include <cstdint>
#include <cstdio>

namespace {

// Length of the valid UTF-8 sequence at p (2 to 4 bytes) that encodes a
// printable character, or 0.
int utf8_length(const unsigned char* p) {
  int length;
  uint32_t code;
  if ((p[0] & 0xE0) == 0xC0) {
    length = 2;
    code = p[0] & 0x1F;
  } else if ((p[0] & 0xF0) == 0xE0) {
    length = 3;
    code = p[0] & 0x0F;
  } else if ((p[0] & 0xF8) == 0xF0) {
    length = 4;
    code = p[0] & 0x07;
  } else {
    return 0;
  }
  for (int i = 1; i < length; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;  // also stops at the terminating 0
    code = code << 6 | (p[i] & 0x3F);
  }
  static constexpr uint32_t SMALLEST[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < SMALLEST[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  if (code <= 0x9F) return 0;  // C1 controls
  return length;
}

}  // namespace

char* printable(const char* text, char* out, size_t out_size) {
  if (!out || out_size == 0) return out;
  size_t at = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(text ? text : "");
  while (*p) {
    const int length = *p >= 0x80 ? utf8_length(p) : (*p < 0x20 || *p == 0x7F ? 0 : 1);
    if (length > 0) {
      if (at + size_t(length) >= out_size) break;
      for (int i = 0; i < length; ++i) out[at++] = static_cast<char>(p[i]);
      p += length;
    } else {
      if (at + 4 >= out_size) break;
      snprintf(out + at, 5, "\\x%02X", *p);
      at += 4;
      ++p;
    }
  }
  out[at] = 0;
  return out;
}

std::string printable(const std::string& text) {
  std::string out(4 * text.size() + 1, '\0');
  printable(text.c_str(), out.data(), out.size());
  out.resize(std::char_traits<char>::length(out.c_str()));
  return out;
}
