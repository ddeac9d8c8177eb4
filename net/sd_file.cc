#include "net/sd_file.h"

#include <errno.h>

#include <string>

#include "net/net_errors.h"
#include "net/net_log.h"
#include "net/sd_path.h"
#include "platform/os_file_rw.h"

namespace {

// The converted form of a byte path.
int convert(const char* path, std::u16string* wide) {
  char16_t units[kSdPathUnits];
  int rc = sd_path_to_utf16(path, units);
  if (rc != 0) return rc;
  wide->assign(units);
  return 0;
}

// A system write may take only part: of 100 bytes it may accept 60, and the next round offers the
// other 40.
int write_all(SdFile file, const char* data, uint32_t length) {
  while (length > 0) {
    uint32_t done = 0;
    int rc = os_file_write(file, data, length, &done);
    if (rc != 0) return rc;
    // Without this, a write that reports success but no progress would loop forever.
    if (done == 0) return EIO;
    data += done;
    length -= done;
  }
  return 0;
}

}  // namespace

int sd_open_file(const char* path, int mode, SdFile* out) {
  if (path == nullptr || path[0] == '\0' || out == nullptr) return ERR_INVALID_ARG;
  std::u16string wide;
  int rc = convert(path, &wide);
  if (rc != 0) return rc;
  if ((mode & kSdOpenNew) != 0) return os_file_create_new_rw(wide, out);
  bool create = (mode & kSdOpenCreate) != 0;
  if ((mode & kSdOpenRegular) != 0) return os_file_open_regular_rw(wide, create, out);
  return os_file_open_rw(wide, create, out);
}

int sd_close_file(SdFile file) { return os_file_close_rw(file); }

int sd_seek_file(SdFile file, uint64_t offset) { return os_file_seek(file, offset); }

int sd_get_file_size(SdFile file, uint64_t* out) {
  *out = 0;
  int rc = os_file_size64(file, out);
  if (rc != 0) {
    *out = 0;
    return rc;
  }
  net_log("GetFileSize =%llu\n", static_cast<unsigned long long>(*out));
  return 0;
}

int sd_extend_file(SdFile file, uint64_t wanted, uint64_t* current) {
  // Equal sizes pass and still set the end and the position.
  if (*current > wanted) return ERR_FILE_SIZE;
  // The end is set at the absolute size, wherever the position stands, so
  // that the file's data are kept.
  int rc = os_file_seek(file, wanted);
  if (rc != 0) return rc;
  // Any failure to set the end becomes ERR_FILE_SIZE, whereas a seek failure keeps its own code.
  // *current changes only on success.
  if (os_file_set_end(file, wanted) != 0) return ERR_FILE_SIZE;
  *current = wanted;
  return 0;
}

int sd_read_file(SdFile file, void* buffer, uint32_t size, uint32_t* done) {
  *done = 0;
  return os_file_read(file, buffer, size, done);
}

int sd_write_file(SdFile file, const void* data, uint32_t size, uint32_t* done) {
  *done = 0;
  return os_file_write(file, data, size, done);
}

int sd_read_file_at(SdFile file, void* buffer, uint32_t size, uint64_t offset, uint32_t* done) {
  if ((buffer == nullptr || done == nullptr) && size != 0) return ERR_INVALID_ARG;
  // A null done gets this far only with size 0, and the local stands in for it.
  uint32_t ignored;
  if (done == nullptr) done = &ignored;
  *done = 0;
  int rc = os_file_seek(file, offset);
  if (rc != 0) return rc;
  return os_file_read(file, buffer, size, done);
}

int sd_write_file_at(SdFile file, const void* data, uint32_t size, uint64_t offset, uint32_t* done) {
  if ((data == nullptr || done == nullptr) && size != 0) return ERR_INVALID_ARG;
  uint32_t ignored;
  if (done == nullptr) done = &ignored;
  *done = 0;
  int rc = os_file_seek(file, offset);
  if (rc != 0) return rc;
  // A partial write still returns 0 if the flush succeeds, so callers must compare *done with
  // size.
  rc = os_file_write(file, data, size, done);
  if (rc != 0) {
    *done = 0;
    return rc;
  }
  return os_file_flush(file);
}

int sd_flush_file(SdFile file) { return os_file_flush(file); }

int sd_buffered_write(SdFile file, char* buffer, uint32_t capacity, uint32_t* used, const void* data,
                      uint32_t length) {
  // The sum is taken in 64 bits so that it cannot wrap. With capacity 4096, 4000 used and 200 new
  // bytes, the 4000 are written out and the 200 then start the buffer afresh.
  if (static_cast<uint64_t>(*used) + length > capacity) {
    int rc = write_all(file, buffer, *used);
    if (rc != 0) return rc;
    *used = 0;
  }
  // Such data always failed the test above, so the buffer is already written out and the file
  // keeps the byte order.
  if (length > capacity) return write_all(file, static_cast<const char*>(data), length);
  const char* bytes = static_cast<const char*>(data);
  // The bytes stay in memory until a later call overflows the buffer; after the last call the
  // caller must write out the remaining *used bytes.
  for (uint32_t i = 0; i < length; ++i) buffer[*used + i] = bytes[i];
  *used += length;
  return 0;
}

int sd_delete_file(const char* path) {
  std::u16string wide;
  int rc = convert(path, &wide);
  if (rc != 0) return rc;
  return os_file_delete(wide);
}

int sd_rename_file(const char* from, const char* to) {
  std::u16string wide_from;
  std::u16string wide_to;
  int rc = convert(from, &wide_from);
  if (rc == 0) rc = convert(to, &wide_to);
  if (rc != 0) return rc;
  return os_file_rename(wide_from, wide_to);
}

int sd_file_exist(const char* path, int folder) {
  std::u16string wide;
  if (convert(path, &wide) != 0) return 0;
  bool is_dir = false;
  // With folder 0 anything that can be queried counts, directories included.
  int exists = os_file_stat(wide, &is_dir) == 0 && (folder == 0 || is_dir) ? 1 : 0;
  net_log("sd_file_exist +++++++++++++++ file: %s, ret_val: %d \n", path, exists);
  return exists;
}

int sd_path_exist(const char* path) { return sd_file_exist(path, 0); }

int sd_get_free_disk(const char* path, uint32_t* out) {
  *out = 0;
  std::u16string wide;
  int rc = convert(path, &wide);
  if (rc != 0) return rc;
  uint64_t bytes = 0;
  rc = os_file_free_space(wide, &bytes);
  if (rc != 0) return rc;
  // Rounds down to whole KiB. 8 TiB is 8589934592 KiB, which exceeds 32 bits and is reported as
  // 0xFFFFFFFF.
  uint64_t kib = bytes / 1024;
  *out = kib > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(kib);
  net_log("******************* sd_get_free_disk : %u\n", *out);
  return 0;
}
