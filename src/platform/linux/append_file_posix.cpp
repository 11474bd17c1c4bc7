/*
 * Opens a file for appending and writes whole buffers to its descriptor, retrying interrupted and
 * partial writes.
 */
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

#include "platform/append_file.h"

namespace sorrelvox::platform {

bool append_raw(NativeFile file, const char* data, std::size_t size) noexcept {
  if (file == NO_FILE) return false;
  const int fd = static_cast<int>(file);
  while (size > 0) {
    // The kernel may take fewer bytes than asked: if 60 of 100 go through, the next pass sends the
    // remaining 40. On failure, the bytes already written stay in the file.
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

AppendFile::AppendFile(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) {
    throw std::filesystem::filesystem_error("cannot open log file", path,
                                            std::error_code(errno, std::generic_category()));
  }
  struct stat info {};
  // If fstat fails, the file still opens and size_ keeps its initial value.
  if (::fstat(fd, &info) == 0) size_ = static_cast<std::uintmax_t>(info.st_size);
  file_ = fd;
}

AppendFile::~AppendFile() {
  if (file_ != NO_FILE) ::close(static_cast<int>(file_));
}

}  // namespace sorrelvox::platform
