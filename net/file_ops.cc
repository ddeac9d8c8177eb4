/*
 * Carries out the open, read, write and close of a file as bodies called with an operation's
 * target and a flag. A body that has ended its operation sets the flag to 1 and returns the
 * result; a sized open alone sets it to 0, which asks for another call to go on growing the file.
 * The target's device handle carries the file from the open to the later operations, and the
 * progress of a growth or transfer stays in the parameter block.
 */
#include "net/file_ops.h"

#include <errno.h>

#include "net/net_errors.h"
#include "net/sd_file.h"

namespace {

constexpr uint64_t kSpareKib = 500;

SdFile file_of(const OpTarget* target) { return static_cast<SdFile>(target->device_handle); }

int finish(int* flag, int result) {
  *flag = 1;
  return result;
}

// Closes the file the open made and ends the operation with `result`.
int fail_open(OpTarget* target, int* flag, int result) {
  sd_close_file(file_of(target));
  target->device_handle = kSdNoFile;
  return finish(flag, result);
}

// The handle is cleared before the second open, so a failed one leaves no closed file behind in
// the target.
int reopen(OpTarget* target, const FileOpenBlock* block, int* flag) {
  sd_close_file(file_of(target));
  target->device_handle = kSdNoFile;
  SdFile file = kSdNoFile;
  int rc = sd_open_file(block->path, block->mode & kSdOpenCreate, &file);
  if (rc == 0) target->device_handle = file;
  return finish(flag, rc);
}

typedef int (*FileTransfer)(SdFile file, void* buffer, uint32_t size, uint64_t offset, uint32_t* done);

int read_at(SdFile file, void* buffer, uint32_t size, uint64_t offset, uint32_t* done) {
  return sd_read_file_at(file, buffer, size, offset, done);
}

int write_at(SdFile file, void* buffer, uint32_t size, uint64_t offset, uint32_t* done) {
  return sd_write_file_at(file, buffer, size, offset, done);
}

// Transfers from offset + done until the block's length is reached;
// `at_zero` ends a transfer that moved no byte.
int transfer(OpTarget* target, int* flag, FileTransfer step, int at_zero) {
  FileIoBlock* block = static_cast<FileIoBlock*>(target->params);
  // Each step starts where the last one stopped: with offset 4096 and length 10000, a first step
  // of 6000 bytes is followed by one for 4000 at 10096. A length of 0 succeeds without a step.
  while (block->done < block->length) {
    uint32_t n = 0;
    int rc = step(file_of(target), static_cast<char*>(block->buffer) + block->done,
                  block->length - block->done, block->offset + block->done, &n);
    if (rc != 0) return finish(flag, rc);
    if (n == 0) return finish(flag, at_zero);
    block->done += n;
  }
  return finish(flag, 0);
}

}  // namespace

int io_file_open(OpTarget* target, int* flag) {
  FileOpenBlock* block = static_cast<FileOpenBlock*>(target->params);
  // A flag other than 0 marks the first call; with 0 the file is already open and only the growth
  // below goes on.
  if (*flag != 0) {
    target->device_handle = kSdNoFile;
    SdFile file = kSdNoFile;
    int rc = sd_open_file(block->path, block->mode & kSdOpenCreate, &file);
    if (rc != 0) return finish(flag, rc);
    target->device_handle = file;
    if (block->wanted_size == 0) return finish(flag, 0);
    rc = sd_get_file_size(file, &block->current_size);
    if (rc != 0) return fail_open(target, flag, rc);
    uint32_t free_kib = 0;
    // Growth is still tried when the free space cannot be read. The size comparison keeps the
    // unsigned subtraction from wrapping. Growing 4 MiB to 10 MiB misses 6144 KiB and so needs
    // 6644 KiB free.
    if (sd_get_free_disk(block->path, &free_kib) == 0 && block->wanted_size > block->current_size) {
      uint64_t missing_kib = (block->wanted_size - block->current_size) / 1024;
      if (missing_kib + kSpareKib > free_kib) return fail_open(target, flag, ERR_DISK_FULL);
    }
    if (block->current_size > block->wanted_size) return fail_open(target, flag, ERR_FILE_SIZE);
    if (block->current_size == block->wanted_size) return finish(flag, 0);
  }
  int rc = sd_extend_file(file_of(target), block->wanted_size, &block->current_size);
  if (rc != 0) return fail_open(target, flag, rc);
  // Returning between pieces lets the worker look at the operation's state before the next one.
  if (block->current_size < block->wanted_size) {
    *flag = 0;
    return 0;
  }
  return reopen(target, block, flag);
}

int io_file_read(OpTarget* target, int* flag) { return transfer(target, flag, read_at, ERR_END_OF_FILE); }

// A write that moves nothing would never reach the length.
int io_file_write(OpTarget* target, int* flag) { return transfer(target, flag, write_at, EIO); }

int io_file_close(OpTarget* target, int* flag) {
  int rc = sd_close_file(file_of(target));
  target->device_handle = kSdNoFile;
  return finish(flag, rc);
}
