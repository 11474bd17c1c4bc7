#pragma once

#include <filesystem>
#include <functional>
#include <mutex>

#include "core/store/config.h"

namespace sorrelvox {

// The live configuration record and its file, shared by the threads that
// read and change it (the pipe's read thread for the settings verbs, the
// driver thread for a captured binding and for the values it reads at use).
// Every change is made to a copy, saved, and only then taken over, under one
// lock: changes and saves never interleave, and a change whose save fails
// leaves both the record and the file as they were. Thread-safe.
class SharedConfig {
 public:
  SharedConfig(std::filesystem::path path, Config initial)
      : path_(std::move(path)), config_(std::move(initial)) {}
  SharedConfig(const SharedConfig&) = delete;
  SharedConfig& operator=(const SharedConfig&) = delete;

  // A copy of the record as it is now.
  Config snapshot() const {
    const std::lock_guard guard(mutex_);
    return config_;
  }

  // Applies `change` to a copy, saves the copy with save_config and takes it
  // over; answers the record now held. A failure of `change` or of the save
  // propagates and changes nothing.
  Config update(const std::function<void(Config&)>& change) {
    const std::lock_guard guard(mutex_);
    Config next = config_;
    change(next);
    save_config(path_, next);
    config_ = next;
    return next;
  }

  const std::filesystem::path& path() const noexcept { return path_; }

 private:
  const std::filesystem::path path_;
  mutable std::mutex mutex_;
  Config config_;
};

}  // namespace sorrelvox
