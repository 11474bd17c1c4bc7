#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/clipboard.h"

namespace sorrelvox::testing_support {

// An in-memory clipboard that behaves like the system's: a counter that moves
// on every change, refusals to open on demand, and a call log.
class FakeClipboardAccess : public platform::ClipboardAccess {
 public:
  std::optional<std::string> text;
  bool excluded = false;
  std::uint32_t seq = 100;
  // try_open fails this many times before it succeeds; -1 fails forever.
  int refusals = 0;
  // Answers of sequence_number, consumed first; then the live counter.
  std::deque<std::uint32_t> scripted_seq;
  bool read_throws = false;
  bool set_throws = false;
  int opens = 0;
  int closes = 0;
  std::vector<std::string> calls;
  std::atomic<int> open_now{0};
  std::atomic<bool> overlapped{false};

  // Another program writes to the clipboard.
  void foreign_write(std::string value) {
    text = std::move(value);
    excluded = false;
    ++seq;
  }

  bool try_open() override {
    calls.push_back("open");
    if (refusals != 0) {
      if (refusals > 0) --refusals;
      return false;
    }
    if (open_now.fetch_add(1) != 0) overlapped = true;
    ++opens;
    return true;
  }
  void close() noexcept override {
    calls.push_back("close");
    ++closes;
    open_now.fetch_sub(1);
  }
  std::uint32_t sequence_number() override {
    if (!scripted_seq.empty()) {
      const auto value = scripted_seq.front();
      scripted_seq.pop_front();
      return value;
    }
    return seq;
  }
  std::optional<std::string> read_text() override {
    calls.push_back("read");
    if (read_throws) throw platform::ClipboardError("read failed");
    return text;
  }
  bool is_excluded_from_history() noexcept override { return excluded; }
  void empty() override {
    calls.push_back("empty");
    text.reset();
    excluded = false;
    ++seq;
  }
  int shift_insert_offers = 0;
  void before_shift_insert() override { ++shift_insert_offers; }
  void set_text(std::string_view utf8, bool exclude_from_history) override {
    calls.push_back("set");
    if (set_throws) throw platform::ClipboardError("set failed");
    text = std::string(utf8);
    excluded = exclude_from_history;
    ++seq;
  }
};

}  // namespace sorrelvox::testing_support
