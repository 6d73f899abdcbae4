// Any bytes given to the XM reader give a table or an error, never a crash;
// an accepted table can be walked over every order and row.
#include <cstddef>
#include <cstdint>

#include "platform/xm_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  XmSyncTable table;
  char error[160];
  if (xm_read(data, size, &table, error, sizeof error) != XM_READ_OK) return 0;
  unsigned sum = 0;
  for (int order = -1; order <= table.song_length; order++) {
    for (int row = -1; row <= xm_rows_at(table, order); row++) {
      int count = 0;
      const uint8_t* codes = xm_codes_at(table, order, row, &count);
      for (int i = 0; i < count; i++) sum += codes[i];
    }
  }
  return sum == 0xFFFFFFFFu;  // keeps the walk from being optimised away
}
