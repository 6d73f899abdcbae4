// The browser's key names turned into virtual-key codes.
#include "platform/web_keys.h"

#include <gtest/gtest.h>

TEST(WebKeys, KeyNamesMapToVirtualKeyCodes) {
  struct Case {
    const char* code;
    int vk;
  } cases[] = {
      {"Escape", 27},       {"Space", 32},        {"KeyA", 65},        {"KeyM", 77},        {"KeyZ", 90},
      {"Digit0", 48},       {"Digit9", 57},       {"NumpadAdd", 107},  {"NumpadSubtract", 109},
      {"ShiftLeft", 16},    {"ShiftRight", 16},   {"CapsLock", 20},    {"F1", 112},         {"F9", 120},
      {"F10", 121},         {"F12", 123},         {"Enter", 13},       {"NumpadEnter", 13}, {"Numpad0", 96},
      {"Numpad9", 105},     {"ArrowLeft", 37},    {"ArrowDown", 40},   {"NumpadDecimal", 110},
      // Names that only look like the families above, and keys without a code.
      {"Key", 0},           {"KeyAA", 0},         {"Keya", 0},         {"Digit10", 0},      {"F0", 0},
      {"F13", 0},           {"F1x", 0},           {"Numpad", 0},       {"escape", 0},       {"ContextMenu", 0},
      {"", 0},              {nullptr, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(virtual_key_from_web(c.code), c.vk) << (c.code ? c.code : "(null)");
}
