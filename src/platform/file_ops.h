#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace sorrelvox::platform {

// The file-system calls a durable replacement makes, one by one, so a test
// can stand in a disk that forgets whatever was not flushed when the power
// goes. system_file_ops() makes the real calls.
//
// Thread rule: the system's operations keep no state and may be called from
// any thread; one handle is used by one thread at a time.
// Failure form: each call answers an empty std::error_code on success and
// the operating system's error otherwise; none throws.
class FileOps {
 public:
  using Handle = std::intptr_t;

  virtual ~FileOps() = default;

  // Creates the folder and its missing parents.
  virtual std::error_code create_folders(const std::filesystem::path& folder) = 0;
  // Creates a new, empty file; fails when the name exists (a link is not
  // followed).
  virtual std::error_code create_new(const std::filesystem::path& path, Handle& out) = 0;
  // Appends every byte.
  virtual std::error_code write(Handle file, std::string_view bytes) = 0;
  // Returns once the file's bytes are on the disk.
  virtual std::error_code flush(Handle file) = 0;
  virtual std::error_code close(Handle file) = 0;
  // Moves `from` over `to` in one step.
  virtual std::error_code rename(const std::filesystem::path& from,
                                 const std::filesystem::path& to) = 0;
  // Removes a name; a missing one is no error.
  virtual std::error_code remove(const std::filesystem::path& path) = 0;
  // Returns once the folder's names (created, renamed, removed) are on the
  // disk. A platform whose rename already is durable does nothing.
  virtual std::error_code flush_folder(const std::filesystem::path& folder) = 0;
};

// The operating system's own calls.
FileOps& system_file_ops();

}  // namespace sorrelvox::platform
