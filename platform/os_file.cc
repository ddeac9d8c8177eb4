/*
 * Wraps the POSIX calls for an append-only file and for testing and renaming paths, with failures
 * given back as values.
 */
#include "platform/os_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

int os_file_open_append(const std::string& path) {
  return open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
}

int os_file_write_all(int fd, const void* data, size_t len) {
  const char* p = static_cast<const char*>(data);
  while (len > 0) {
    ssize_t n = write(fd, p, len);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // write may take less than it was given: of 10 bytes with 4 taken, p moves on by 4 and 6
    // remain for the next turn.
    p += n;
    len -= static_cast<size_t>(n);
  }
  return 0;
}

int64_t os_file_size(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return -1;
  return st.st_size;
}

void os_file_close(int fd) {
  if (fd >= 0) close(fd);
}

bool os_path_exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

int os_rename_no_replace(const std::string& from, const std::string& to) {
  if (syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
    return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // File systems without renameat2 flags: a hard link fails on an existing
  // target just the same.
  if (link(from.c_str(), to.c_str()) != 0) return errno;
  // Both names lead to the same file until this succeeds; on failure both stay and the error is
  // returned.
  if (unlink(from.c_str()) != 0) return errno;
  return 0;
}
