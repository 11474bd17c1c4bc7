#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "core/insert/verify.h"

namespace sorrelvox::testing_support {

// A document that answers a script: the baseline, then one answer per poll
// read (the last answer repeats). A read can be absent or throw.
class FakeDocumentReader : public DocumentReader {
 public:
  struct Throw {};
  using Answer = std::variant<std::optional<std::string>, Throw>;

  std::optional<DocSnapshot> baseline_answer;
  bool baseline_throws = false;
  std::deque<Answer> reads;
  int baseline_reads = 0;
  int document_reads = 0;
  std::optional<std::int64_t> last_hwnd;

  std::optional<DocSnapshot> read_baseline(std::int64_t hwnd) override {
    ++baseline_reads;
    last_hwnd = hwnd;
    if (baseline_throws) throw std::runtime_error("reader broke");
    return baseline_answer;
  }
  std::optional<std::string> read_document(std::int64_t hwnd) override {
    ++document_reads;
    last_hwnd = hwnd;
    if (reads.empty()) return std::nullopt;
    Answer answer = reads.front();
    if (reads.size() > 1) reads.pop_front();
    if (std::holds_alternative<Throw>(answer)) throw std::runtime_error("reader broke");
    return std::get<0>(answer);
  }
};

// Hands the verifier a reader that the test keeps owning and scripting.
class ForwardingReader : public DocumentReader {
 public:
  explicit ForwardingReader(DocumentReader& inner) : inner_(inner) {}
  std::optional<DocSnapshot> read_baseline(std::int64_t hwnd) override {
    return inner_.read_baseline(hwnd);
  }
  std::optional<std::string> read_document(std::int64_t hwnd) override {
    return inner_.read_document(hwnd);
  }

 private:
  DocumentReader& inner_;
};

inline InsertVerifier::ReaderFactory forward_to(DocumentReader& reader) {
  return [&reader]() -> std::unique_ptr<DocumentReader> {
    return std::make_unique<ForwardingReader>(reader);
  };
}

// A monotonic clock that only moves when the code under test sleeps.
struct FakeTime {
  std::int64_t now_ms = 1000;
  std::int64_t slept_ms = 0;
  std::vector<std::int64_t> pauses;
  std::function<std::int64_t()> clock() {
    return [this] { return now_ms; };
  }
  std::function<void(std::int64_t)> sleep() {
    return [this](std::int64_t ms) {
      now_ms += ms;
      slept_ms += ms;
      pauses.push_back(ms);
    };
  }
};

}  // namespace sorrelvox::testing_support
