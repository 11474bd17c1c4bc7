#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/file_ops.h"

namespace sorrelvox::test {

// A disk in memory that, like a real one after a power cut, keeps only what
// was flushed: a file's bytes as of its last flush, and a folder's names as
// of its last folder flush (the way LevelDB's fault-injection environment
// models a crash). Paths are compared as given.
class PowerCutDisk final : public platform::FileOps {
 public:
  using Files = std::map<std::filesystem::path, std::string>;

  // A file already on the disk, flushed and named.
  void put(const std::filesystem::path& path, std::string bytes);
  // What the program sees now.
  Files visible() const;
  // What a power cut right now would leave.
  Files after_power_cut() const;
  // Called after every operation, e.g. to look at after_power_cut() at each
  // step of a write.
  std::function<void()> after_each;

  std::error_code create_folders(const std::filesystem::path& folder) override;
  std::error_code create_new(const std::filesystem::path& path, Handle& out) override;
  std::error_code write(Handle file, std::string_view bytes) override;
  std::error_code flush(Handle file) override;
  std::error_code close(Handle file) override;
  std::error_code rename(const std::filesystem::path& from,
                         const std::filesystem::path& to) override;
  std::error_code remove(const std::filesystem::path& path) override;
  std::error_code flush_folder(const std::filesystem::path& folder) override;

 private:
  struct Node {
    std::string bytes;    // as the program wrote them
    std::string flushed;  // as of the last flush
  };
  using Names = std::map<std::filesystem::path, std::shared_ptr<Node>>;

  std::error_code done();

  Names live_;     // names as the program sees them
  Names durable_;  // names as the disk has recorded them
  std::map<Handle, std::shared_ptr<Node>> open_;
  Handle next_handle_ = 1;
};

}  // namespace sorrelvox::test
