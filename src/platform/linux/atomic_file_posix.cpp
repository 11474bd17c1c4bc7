#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <system_error>

#include "platform/atomic_file.h"

namespace sorrelvox::platform {
namespace {

std::mutex& write_lock() {
  static std::mutex lock;
  return lock;
}

[[noreturn]] void fail(const char* what, const std::filesystem::path& path, int error) {
  throw std::filesystem::filesystem_error(what, path,
                                          std::error_code(error, std::generic_category()));
}

// Writes every byte and flushes it to the disk; answers 0 or an errno value.
int write_all(int fd, std::string_view contents) {
  const char* data = contents.data();
  std::size_t left = contents.size();
  while (left > 0) {
    const ssize_t written = ::write(fd, data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += written;
    left -= static_cast<std::size_t>(written);
  }
  return ::fsync(fd) == 0 ? 0 : errno;
}

// Makes the rename itself durable; a folder that cannot be synced is no
// failure of the write.
void sync_folder(const std::filesystem::path& folder) noexcept {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

std::filesystem::path atomic_temp_path(const std::filesystem::path& target) {
  std::filesystem::path temp = target;
  temp += ".tmp-" + std::to_string(::getpid());
  return temp;
}

void replace_file_atomically(const std::filesystem::path& target, std::string_view contents) {
  const std::lock_guard guard(write_lock());
  const std::filesystem::path folder = target.parent_path();
  if (!folder.empty()) std::filesystem::create_directories(folder);

  const std::filesystem::path temp = atomic_temp_path(target);
  // Whatever sits at the staging name (a crash's leftover, or a link planted
  // to redirect the write) is removed, never written through: the file is
  // created afresh and a link is not followed.
  ::unlink(temp.c_str());
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) fail("cannot create the temporary file", temp, errno);
  int error = write_all(fd, contents);
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) {
    ::unlink(temp.c_str());
    fail("cannot write the temporary file", temp, error);
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    error = errno;
    ::unlink(temp.c_str());
    fail("cannot replace the file", target, error);
  }
  sync_folder(folder);
}

}  // namespace sorrelvox::platform
