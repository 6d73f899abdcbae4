// Browser key names to virtual-key codes.
#include "platform/web_keys.h"

#include <cstring>

#include "platform/window.h"

namespace {

// Translates a browser key name to a virtual-key code in two stages. Names built from a fixed
// prefix and one final character are computed from that character's offset; the rest are looked up
// by exact, case-sensitive comparison in a small table. No state is kept between calls, and 0
// means no match.
struct NamedKey {
  const char* code;
  int virtual_key;
};

constexpr NamedKey NAMED_KEYS[] = {
    {"Escape", VK_ESCAPE},          {"Space", VK_SPACE},
    {"Enter", VK_RETURN},           {"NumpadEnter", VK_RETURN},
    {"Backspace", VK_BACK},         {"Tab", VK_TAB},
    {"ShiftLeft", VK_SHIFT},        {"ShiftRight", VK_SHIFT},
    {"ControlLeft", VK_CONTROL},    {"ControlRight", VK_CONTROL},
    {"AltLeft", VK_MENU},           {"AltRight", VK_MENU},
    {"Pause", VK_PAUSE},            {"CapsLock", VK_CAPITAL},
    {"PageUp", VK_PRIOR},           {"PageDown", VK_NEXT},
    {"End", VK_END},                {"Home", VK_HOME},
    {"ArrowLeft", VK_LEFT},         {"ArrowUp", VK_UP},
    {"ArrowRight", VK_RIGHT},       {"ArrowDown", VK_DOWN},
    {"Insert", VK_INSERT},          {"Delete", VK_DELETE},
    {"NumpadMultiply", VK_MULTIPLY}, {"NumpadAdd", VK_ADD},
    {"NumpadSubtract", VK_SUBTRACT}, {"NumpadDecimal", VK_DECIMAL},
    {"NumpadDivide", VK_DIVIDE},
};

// "<prefix><one character in [first, last]>": the character's offset, or -1.
int suffix_in(const char* code, const char* prefix, char first, char last) {
  size_t n = std::strlen(prefix);
  // The tests run left to right, so code[n + 1] is read only after code[n] has proved not to be
  // the terminator. F10 passes the range test with its 1, but the 0 behind it gives -1.
  if (std::strncmp(code, prefix, n) != 0 || code[n] < first || code[n] > last || code[n + 1] != 0) return -1;
  return code[n] - first;
}

}  // namespace

int virtual_key_from_web(const char* code) {
  if (!code) return 0;
  int at;
  if ((at = suffix_in(code, "Key", 'A', 'Z')) >= 0) return 'A' + at;
  if ((at = suffix_in(code, "Digit", '0', '9')) >= 0) return '0' + at;
  if ((at = suffix_in(code, "Numpad", '0', '9')) >= 0) return VK_NUMPAD0 + at;
  // F5 has offset 4 and gives 112 + 4 = 116; two-digit names need the comparisons below.
  if ((at = suffix_in(code, "F", '1', '9')) >= 0) return VK_F1 + at;
  if (std::strcmp(code, "F10") == 0) return VK_F1 + 9;
  if (std::strcmp(code, "F11") == 0) return VK_F1 + 10;
  if (std::strcmp(code, "F12") == 0) return VK_F1 + 11;
  for (const NamedKey& key : NAMED_KEYS)
    if (std::strcmp(code, key.code) == 0) return key.virtual_key;
  return 0;
}
