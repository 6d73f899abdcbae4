// No LZO in the browser: nothing here ever decompresses.
#include "lzo/lzo1x.h"

int lzo_init() { return LZO_E_ERROR; }

int lzo1x_decompress_safe(const unsigned char*, lzo_uint, unsigned char*, lzo_uint* destination_length,
                          void*) {
  if (destination_length) *destination_length = 0;
  return LZO_E_ERROR;
}
