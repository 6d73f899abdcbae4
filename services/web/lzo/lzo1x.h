// The browser build's stand-in for the LZO1X decompressor the archive reader
// calls: the same names, and an initialisation that always fails, so that an
// LZO-compressed entry is refused like any entry that cannot be unpacked.
// Used only by services/archive.cpp in the web build.
#pragma once
#include <cstddef>

using lzo_uint = std::size_t;

constexpr int LZO_E_OK = 0;
constexpr int LZO_E_ERROR = -1;

int lzo_init();
int lzo1x_decompress_safe(const unsigned char* source, lzo_uint source_length,
                          unsigned char* destination, lzo_uint* destination_length, void* work);
