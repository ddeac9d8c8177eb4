// File access by path with 64-bit offsets. Paths are converted as
// sd_path_to_utf16 says. Every call returns 0 or an error: the system's
// error value for a failing file call, the layer's codes otherwise.
#ifndef ZELANI_NET_SD_FILE_H_
#define ZELANI_NET_SD_FILE_H_

#include <stdint.h>

typedef int SdFile;  // a system file handle; -1 for none
constexpr SdFile kSdNoFile = -1;
constexpr int kSdOpenCreate = 1;  // mode bit: create a missing file
// Mode bit: the path must name a regular file, reached through no link;
// a FIFO or a device does not block the open and is refused.
constexpr int kSdOpenRegular = 2;
// Mode bit: create a new regular file; a name already taken, by a link
// too, fails with the system's "exists" error and is left as it is.
constexpr int kSdOpenNew = 4;

// Opens for reading and writing, shared and for random access; 1624 for a
// null or empty path, one of 1015 bytes or more, or a null out.
int sd_open_file(const char* path, int mode, SdFile* out);
int sd_close_file(SdFile file);
// Positions from the file's start.
int sd_seek_file(SdFile file, uint64_t offset);
// Logs "GetFileSize =%llu"; *out is 0 on failure.
int sd_get_file_size(SdFile file, uint64_t* out);
// Grows the file from *current to `wanted` bytes, keeping its data, and
// leaves the position at the new end; 3172 when *current exceeds `wanted`
// or the end cannot be set.
int sd_extend_file(SdFile file, uint64_t wanted, uint64_t* current);
// One system read or write at the current position; *done cleared first.
int sd_read_file(SdFile file, void* buffer, uint32_t size, uint32_t* done);
int sd_write_file(SdFile file, const void* data, uint32_t size, uint32_t* done);
// Seek, then one read or write; a write is flushed to the device. 1624 for
// a null buffer or done with a size other than 0.
int sd_read_file_at(SdFile file, void* buffer, uint32_t size, uint64_t offset, uint32_t* done);
int sd_write_file_at(SdFile file, const void* data, uint32_t size, uint64_t offset, uint32_t* done);
// Appends `data` to a write buffer of `capacity` bytes, of which *used are
// taken. A buffer that would overflow is first written out; data larger
// than the buffer is written directly. Every byte handed to the file is
// written, or the error is returned.
int sd_buffered_write(SdFile file, char* buffer, uint32_t capacity, uint32_t* used, const void* data,
                      uint32_t length);
// Hands what was written to the device.
int sd_flush_file(SdFile file);
// The system's error, 2 when it reports none.
int sd_delete_file(const char* path);
// Gives `from` the name `to` in one step, replacing what had that name (a
// link itself, not its target).
int sd_rename_file(const char* from, const char* to);
// 1 when the path exists and, with `folder` set, is a directory; else 0
// (also when the path does not convert). Logs the path and the answer.
int sd_file_exist(const char* path, int folder);
int sd_path_exist(const char* path);
// KiB free to the caller on the volume holding the path, saturated at
// 0xFFFFFFFF; logged. *out is 0 on failure.
int sd_get_free_disk(const char* path, uint32_t* out);

#endif  // ZELANI_NET_SD_FILE_H_
