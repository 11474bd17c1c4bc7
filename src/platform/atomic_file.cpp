#include "platform/atomic_file.h"

#include <mutex>

namespace sorrelvox::platform {
namespace {

std::mutex& write_lock() {
  static std::mutex lock;
  return lock;
}

[[noreturn]] void fail(const char* what, const std::filesystem::path& path, std::error_code error) {
  throw std::filesystem::filesystem_error(what, path, error);
}

}  // namespace

void replace_file_atomically(const std::filesystem::path& target, std::string_view contents) {
  replace_file_atomically(target, contents, system_file_ops());
}

void replace_file_atomically(const std::filesystem::path& target, std::string_view contents,
                             FileOps& ops) {
  const std::lock_guard guard(write_lock());
  const std::filesystem::path folder = target.parent_path();
  if (!folder.empty()) {
    if (const auto error = ops.create_folders(folder))
      fail("cannot create the folder", folder, error);
  }

  const std::filesystem::path temp = atomic_temp_path(target);
  // Whatever sits at the staging name (a crash's leftover, or a link planted
  // to redirect the write) is removed, never written through: the file is
  // created afresh and a link is not followed.
  (void)ops.remove(temp);
  FileOps::Handle file = 0;
  if (const auto error = ops.create_new(temp, file)) {
    fail("cannot create the temporary file", temp, error);
  }
  std::error_code error = ops.write(file, contents);
  // The bytes reach the disk before the name does: a rename that outlived a
  // power cut must never point at an empty file.
  if (!error) error = ops.flush(file);
  if (const auto closed = ops.close(file); closed && !error) error = closed;
  if (error) {
    (void)ops.remove(temp);
    fail("cannot write the temporary file", temp, error);
  }
  if (const auto renamed = ops.rename(temp, target)) {
    (void)ops.remove(temp);
    fail("cannot replace the file", target, renamed);
  }
  // Makes the rename itself durable; a folder that cannot be flushed is no
  // failure of the write.
  (void)ops.flush_folder(folder.empty() ? std::filesystem::path(".") : folder);
}

}  // namespace sorrelvox::platform
