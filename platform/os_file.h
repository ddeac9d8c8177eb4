// The few file services the log needs: append-only files, existence and a
// rename that never replaces its target. Descriptors are close-on-exec.
#ifndef ZELANI_PLATFORM_OS_FILE_H_
#define ZELANI_PLATFORM_OS_FILE_H_

#include <stdint.h>

#include <string>

// Opens `path` for appending, creating it when missing, readable and
// writable by its owner only (the log holds chat text). Returns a
// descriptor, or -1.
int os_file_open_append(const std::string& path);

// Writes all of data[0, len); 0 on success, else an errno value.
int os_file_write_all(int fd, const void* data, size_t len);

// The file's size in bytes, or -1.
int64_t os_file_size(int fd);

void os_file_close(int fd);

bool os_path_exists(const std::string& path);

// Renames `from` to `to` unless `to` exists; 0 on success, else an errno
// value (EEXIST when the target is there).
int os_rename_no_replace(const std::string& from, const std::string& to);

#endif  // ZELANI_PLATFORM_OS_FILE_H_
