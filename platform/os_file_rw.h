// Random-access files by UTF-16 path with 64-bit offsets. Both "/" and "\"
// separate path parts (a "\" is turned into "/" before the system sees the
// path). Descriptors are close-on-exec. Every call returns 0 or an errno
// value.
#ifndef ZELANI_PLATFORM_OS_FILE_RW_H_
#define ZELANI_PLATFORM_OS_FILE_RW_H_

#include <stdint.h>

#include <string>

// The system path of a UTF-16 path: UTF-8 with "/" separators.
std::string os_file_system_path(const std::u16string& path);

// Opens for reading and writing; `create` also makes a missing file.
int os_file_open_rw(const std::u16string& path, bool create, int* fd);
// The same for a path that must name a regular file: a link is not
// followed (a dangling one creates nothing), and anything but a regular
// file is refused with EINVAL or ELOOP, where the system allows before it
// is opened. A FIFO or a device that is opened all the same does not
// block the open, nor become the process's controlling terminal.
int os_file_open_regular_rw(const std::u16string& path, bool create, int* fd);
// Creates a new regular file for reading and writing: EEXIST when the name
// is taken, by a link too (which is not followed).
int os_file_create_new_rw(const std::u16string& path, int* fd);
// Gives `from` the name `to` in one step, replacing what `to` named (a
// link itself, not its target).
int os_file_rename(const std::u16string& from, const std::u16string& to);
int os_file_close_rw(int fd);
int os_file_seek(int fd, uint64_t offset);
int os_file_size64(int fd, uint64_t* size);
// Sets the file's end at `size` and leaves the position there.
int os_file_set_end(int fd, uint64_t size);
// One system read or write; `done` gets the byte count.
int os_file_read(int fd, void* buffer, uint32_t size, uint32_t* done);
int os_file_write(int fd, const void* data, uint32_t size, uint32_t* done);
int os_file_flush(int fd);
int os_file_delete(const std::u16string& path);
// 0 with `is_dir` set when the path exists.
int os_file_stat(const std::u16string& path, bool* is_dir);
// Bytes free to the caller on the volume holding the path.
int os_file_free_space(const std::u16string& path, uint64_t* bytes);

#endif  // ZELANI_PLATFORM_OS_FILE_RW_H_
