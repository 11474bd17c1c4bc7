/*
 * Implements the system-independent part of the pipe types: exception messages and the ownership
 * rules of PipeHandle. A handle owns something exactly while closer_ is set, and moving from it or
 * closing it resets both fields.
 */
#include "platform/pipe.h"

#include <utility>

#include "platform/pipe_endpoint.h"

namespace sorrelvox::platform {

PipeTimeout::PipeTimeout(int timeout_ms)
    : std::runtime_error("pipe operation still pending after " + std::to_string(timeout_ms) +
                         " ms"),
      timeout_ms_(timeout_ms) {}

PipeHandle::PipeHandle(PipeHandle&& other) noexcept
    : native_(std::exchange(other.native_, -1)), closer_(std::exchange(other.closer_, nullptr)) {}

PipeHandle& PipeHandle::operator=(PipeHandle&& other) noexcept {
  // Without this test a self-move would close the handle it is meant to keep.
  if (this != &other) {
    close();
    native_ = std::exchange(other.native_, -1);
    closer_ = std::exchange(other.closer_, nullptr);
  }
  return *this;
}

void PipeHandle::close() noexcept {
  // closer_ is cleared before the call, so a second close does nothing.
  if (closer_ != nullptr) std::exchange(closer_, nullptr)(native_);
  native_ = -1;
}

PipeBusy::PipeBusy(const std::string& name)
    : std::runtime_error("pipe name already served: " + name), name_(name) {}

PipeFolderUnsafe::PipeFolderUnsafe(const std::filesystem::path& folder)
    : std::runtime_error("socket folder " + folder.string() +
                         " is not owned by this user or is open to others") {}

}  // namespace sorrelvox::platform
