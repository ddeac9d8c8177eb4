// File operations (codes 520 to 523) and their bodies, run on a file
// worker. The target's device handle is the file: an open writes it, the
// others use it.
#ifndef ZELANI_NET_FILE_OPS_H_
#define ZELANI_NET_FILE_OPS_H_

#include <stdint.h>

#include "net/net_operation.h"

// The block of an open (code 520).
struct FileOpenBlock {
  char* path;             // copied with the block
  uint8_t mode;           // bit 0: create a missing file
  uint64_t wanted_size;   // 0 for none
  uint64_t current_size;  // written by a sized open
};

// The block of a read or write (codes 521, 522).
struct FileIoBlock {
  void* buffer;
  uint32_t length;
  uint64_t offset;
  uint32_t done;  // bytes transferred so far
};

// Opens the block's file. With a wanted size the file is grown to it: 3173
// when the volume lacks the missing bytes plus 500 KiB, 3172 when the file
// is already longer; the grown file is closed and opened again. Every
// failure leaves the handle -1 and no file open.
int io_file_open(OpTarget* target, int* flag);
// Read or write at offset + done until length; a read of 0 bytes ends with
// 2298.
int io_file_read(OpTarget* target, int* flag);
int io_file_write(OpTarget* target, int* flag);
int io_file_close(OpTarget* target, int* flag);

#endif  // ZELANI_NET_FILE_OPS_H_
