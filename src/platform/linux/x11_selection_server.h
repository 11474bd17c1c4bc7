#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace sorrelvox::platform::x11 {

// Owns the CLIPBOARD selection for the process (and, on request, PRIMARY with
// the same text, for terminals that paste PRIMARY). A thread of its own, with a
// connection and an unmapped window of its own, answers other clients'
// requests for our text (UTF-8, in increments when large), counts every
// change of owner (XFixes), and performs the reads and ownership changes the
// other threads ask for. No call blocks without a deadline.
class SelectionServer {
 public:
  // How long a caller waits for the server thread to answer.
  static constexpr std::chrono::milliseconds CALL_TIMEOUT{3000};
  // How long the server waits for another owner at each step of a read.
  static constexpr std::chrono::milliseconds OWNER_TIMEOUT{500};
  // Texts above this many bytes travel in increments.
  static constexpr std::size_t INCREMENT_BYTES = 256 * 1024;
  // A foreign text larger than this is not read (treated as unreadable).
  static constexpr std::size_t MAX_TEXT_BYTES = 64 * 1024 * 1024;

  enum class ReadStatus { NO_TEXT, TEXT, FAILED };
  struct ReadResult {
    ReadStatus status = ReadStatus::FAILED;
    std::string text;
  };

  // Throws std::runtime_error when the display cannot be opened.
  explicit SelectionServer(const std::string& display_name);
  SelectionServer(const SelectionServer&) = delete;
  SelectionServer& operator=(const SelectionServer&) = delete;
  ~SelectionServer();

  // False once the server has stopped (its display went away).
  bool alive() const;
  // The owner-change counter, current as of this call (a round trip to the
  // display first); nullopt when it cannot be known (no XFixes, no answer).
  std::optional<std::uint32_t> sequence();
  // The clipboard's UTF-8 text, whoever owns it.
  ReadResult read_text();
  // Whether the clipboard's owner marks its contents for password managers
  // (the x-kde-passwordManagerHint target answering "secret"). False without
  // an owner, without that target, or without an answer in time.
  bool read_password_hint();
  // Makes our window the owner, offering `text` (none: an empty clipboard),
  // marked for password managers when `exclude`. True when we own it after.
  bool take_ownership(std::optional<std::string> text, bool exclude);
  // Offers our clipboard text as PRIMARY as well; false when we do not own
  // the clipboard or PRIMARY could not be taken.
  bool mirror_to_primary();

 private:
  class State;

  template <class R>
  std::optional<R> call(std::function<R(State&)> job);
  void run(std::string display_name, std::promise<void> ready);
  void wake();

  std::mutex mutex_;
  std::deque<std::function<void(State&)>> jobs_;
  bool stopping_ = false;
  int wake_fd_ = -1;
  std::thread thread_;
  std::shared_ptr<std::atomic<bool>> running_;
};

}  // namespace sorrelvox::platform::x11
