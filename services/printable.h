// Text from files made safe for a terminal: names, paths and tokens that the
// loaders and tools print go through here, so that an archive or a scene
// cannot send escape sequences, bells or line breaks to the console.
#pragma once
#include <cstddef>
#include <string>

// Copies text into out (out_size bytes, always terminated, cut when full)
// with every control byte (below 0x20, 0x7F, C1 controls) and every byte that
// is not part of valid UTF-8 written as \xHH; returns out.
char* printable(const char* text, char* out, size_t out_size);
// The same for the tools, without a length limit.
std::string printable(const std::string& text);
