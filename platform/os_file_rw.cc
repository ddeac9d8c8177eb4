#include "platform/os_file_rw.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "platform/os_codepage.h"

std::string os_file_system_path(const std::u16string& path) {
  std::string out = os_utf16_to_utf8(path);
  for (char& c : out) {
    // In UTF-8 no byte of a longer character equals a backslash, so a bytewise swap is enough.
    if (c == '\\') c = '/';
  }
  return out;
}

namespace {

int open_with(const std::u16string& path, int extra, bool create, int* fd) {
  int flags = O_RDWR | O_CLOEXEC | extra | (create ? O_CREAT : 0);
  int f = open(os_file_system_path(path).c_str(), flags, 0666);
  if (f < 0) return errno;
  *fd = f;
  return 0;
}

bool names_regular_file(int f) {
  struct stat st;
  return fstat(f, &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

int os_file_open_rw(const std::u16string& path, bool create, int* fd) {
  return open_with(path, 0, create, fd);
}

int os_file_open_regular_rw(const std::u16string& path, bool create, int* fd) {
#ifdef O_PATH
  // A look at the name that opens nothing: a link or a device is refused
  // before any driver sees an open. A name that appears or changes after
  // the look still meets the checks of the open itself.
  int probe = open(os_file_system_path(path).c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (probe >= 0) {
    bool regular = names_regular_file(probe);
    close(probe);
    if (!regular) return EINVAL;
  } else if (errno != ENOENT) {
    return errno;
  }
#endif
  // O_NOCTTY: a terminal opened by a session leader without one would
  // become its controlling terminal.
  int f = -1;
  int rc = open_with(path, O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, create, &f);
  if (rc != 0) return rc;
  if (!names_regular_file(f)) {
    close(f);
    return EINVAL;
  }
  *fd = f;
  return 0;
}

int os_file_create_new_rw(const std::u16string& path, int* fd) {
  // O_EXCL fails on any name that exists, a link included, and follows none.
  return open_with(path, O_EXCL | O_NOFOLLOW | O_NOCTTY, true, fd);
}

int os_file_rename(const std::u16string& from, const std::u16string& to) {
  return rename(os_file_system_path(from).c_str(), os_file_system_path(to).c_str()) == 0 ? 0
                                                                                          : errno;
}

int os_file_close_rw(int fd) { return close(fd) == 0 ? 0 : errno; }

int os_file_seek(int fd, uint64_t offset) {
  return lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0 ? errno : 0;
}

int os_file_size64(int fd, uint64_t* size) {
  struct stat st;
  if (fstat(fd, &st) != 0) return errno;
  *size = static_cast<uint64_t>(st.st_size);
  return 0;
}

int os_file_set_end(int fd, uint64_t size) {
  if (ftruncate(fd, static_cast<off_t>(size)) != 0) return errno;
  // ftruncate leaves the position alone, so it is moved separately.
  return os_file_seek(fd, size);
}

// The count may be below size, and 0 for a non-empty buffer means the end of the file.
int os_file_read(int fd, void* buffer, uint32_t size, uint32_t* done) {
  ssize_t n;
  do {
    n = read(fd, buffer, size);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return errno;
  *done = static_cast<uint32_t>(n);
  return 0;
}

int os_file_write(int fd, const void* data, uint32_t size, uint32_t* done) {
  ssize_t n;
  do {
    n = write(fd, data, size);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return errno;
  *done = static_cast<uint32_t>(n);
  return 0;
}

int os_file_flush(int fd) { return fsync(fd) == 0 ? 0 : errno; }

int os_file_delete(const std::u16string& path) {
  return unlink(os_file_system_path(path).c_str()) == 0 ? 0 : errno;
}

int os_file_stat(const std::u16string& path, bool* is_dir) {
  struct stat st;
  if (stat(os_file_system_path(path).c_str(), &st) != 0) return errno;
  *is_dir = S_ISDIR(st.st_mode);
  return 0;
}

// f_bavail leaves out blocks reserved for privileged users and counts in f_frsize units: 1000
// blocks of 4096 give 4096000 bytes.
int os_file_free_space(const std::u16string& path, uint64_t* bytes) {
  struct statvfs vfs;
  if (statvfs(os_file_system_path(path).c_str(), &vfs) != 0) return errno;
  *bytes = static_cast<uint64_t>(vfs.f_bavail) * static_cast<uint64_t>(vfs.f_frsize);
  return 0;
}
