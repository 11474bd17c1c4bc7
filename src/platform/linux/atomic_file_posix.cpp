/*
 * Supplies the POSIX file operations and the temporary name for replacing a file by way of a new
 * one. Each operation reports failure as an error_code built from errno, and an empty code means
 * success. The operations object has no fields of its own, so one static instance serves all
 * callers.
 */
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "platform/atomic_file.h"
#include "platform/file_ops.h"

namespace sorrelvox::platform {
namespace {

std::error_code last_error() {
  return std::error_code(errno, std::generic_category());
}

class PosixFileOps final : public FileOps {
 public:
  std::error_code create_folders(const std::filesystem::path& folder) override {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    return error;
  }

  std::error_code create_new(const std::filesystem::path& path, Handle& out) override {
    // O_EXCL makes an existing file or symlink of that name an error instead of something to
    // overwrite. On failure, out is left untouched.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return last_error();
    out = fd;
    return {};
  }

  std::error_code write(Handle file, std::string_view bytes) override {
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
      const ssize_t written = ::write(static_cast<int>(file), data, left);
      if (written < 0) {
        if (errno == EINTR) continue;
        return last_error();
      }
      data += written;
      left -= static_cast<std::size_t>(written);
    }
    return {};
  }

  std::error_code flush(Handle file) override {
    return ::fsync(static_cast<int>(file)) == 0 ? std::error_code() : last_error();
  }

  std::error_code close(Handle file) override {
    return ::close(static_cast<int>(file)) == 0 ? std::error_code() : last_error();
  }

  std::error_code rename(const std::filesystem::path& from,
                         const std::filesystem::path& to) override {
    return ::rename(from.c_str(), to.c_str()) == 0 ? std::error_code() : last_error();
  }

  std::error_code remove(const std::filesystem::path& path) override {
    // A file that is already gone counts as removed, so cleanup can be repeated.
    if (::unlink(path.c_str()) == 0 || errno == ENOENT) return {};
    return last_error();
  }

  std::error_code flush_folder(const std::filesystem::path& folder) override {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return last_error();
    // The error is captured before close, which may change errno. Syncing the directory makes a
    // rename inside it durable, which syncing the file alone does not.
    const std::error_code error = ::fsync(fd) == 0 ? std::error_code() : last_error();
    ::close(fd);
    return error;
  }
};

}  // namespace

FileOps& system_file_ops() {
  static PosixFileOps ops;
  return ops;
}

std::filesystem::path atomic_temp_path(const std::filesystem::path& target) {
  std::filesystem::path temp = target;
  // += extends the file name without adding a separator: config.json in process 812 becomes
  // config.json.tmp-812, in the same folder.
  temp += ".tmp-" + std::to_string(::getpid());
  return temp;
}

}  // namespace sorrelvox::platform
