#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/document_reader.h"

namespace sorrelvox {

// The document as read before the paste.
struct DocSnapshot {
  // The whole text, newline-normalised.
  std::string text;
  // Byte offset in `text` of the selection's start (the caret when nothing
  // is selected); nullopt when it could not be read. The start, because a
  // paste over a selection begins where the selection began.
  std::optional<std::size_t> caret_offset;
  bool operator==(const DocSnapshot&) const = default;
};

enum class VerifyOutcome { INSERTED, VERIFY_IMPOSSIBLE, PASTE_FAILED };

// "inserted", "verify_impossible", "paste_failed".
std::string_view to_string(VerifyOutcome outcome);

// CR LF and then lone CR become LF; nothing else changes. Providers answer CR
// where the clipboard held CR LF; any further folding would misreport.
std::string normalize_newlines(std::string_view text);

// Non-overlapping occurrences of `needle` in `haystack` from byte `from` on.
std::size_t count_occurrences(std::string_view haystack, std::string_view needle, std::size_t from);

// The reader as the verifier uses it. Every failure answers nullopt.
class DocumentReader {
 public:
  virtual ~DocumentReader() = default;
  virtual std::optional<DocSnapshot> read_baseline(std::int64_t hwnd) = 0;
  virtual std::optional<std::string> read_document(std::int64_t hwnd) = 0;
};

// A DocumentReader over the platform's accessibility access: normalises the
// text and turns the code-point caret into a byte offset of the normalised
// text.
class AccessibleDocumentReader : public DocumentReader {
 public:
  // `access` must outlive this object.
  explicit AccessibleDocumentReader(platform::DocumentAccess& access);
  std::optional<DocSnapshot> read_baseline(std::int64_t hwnd) override;
  std::optional<std::string> read_document(std::int64_t hwnd) override;

 private:
  platform::DocumentAccess& access_;
};

// The snapshot of raw accessible text: normalised, with the caret (counted in
// code points of the raw text) converted to a byte offset of the result.
DocSnapshot doc_snapshot_from(const platform::DocumentText& raw);

// Tells whether a pasted text arrived, by reading the document before the
// chord and polling it after. Read-only: it never writes to a document.
class InsertVerifier {
 public:
  static constexpr std::int64_t VERIFY_DEADLINE_MS = 800;
  // After the chord the document is read at once, then after pauses of 1, 2
  // and 4 ms (most targets show the text within a few milliseconds), then
  // every POLL_INTERVAL_MS; the last pause ends at the deadline.
  static constexpr std::int64_t FIRST_PAUSES_MS[] = {1, 2, 4};
  static constexpr std::int64_t POLL_INTERVAL_MS = 10;

  using Clock = std::function<std::int64_t()>;  // monotonic ms
  using Sleep = std::function<void(std::int64_t ms)>;
  using ReaderFactory = std::function<std::unique_ptr<DocumentReader>()>;

  struct Options {
    std::int64_t deadline_ms = VERIFY_DEADLINE_MS;
    std::int64_t poll_ms = POLL_INTERVAL_MS;
    Clock clock;  // defaults to the system's monotonic clock
    Sleep sleep;  // defaults to a plain sleep
  };

  // The reader is made by `make_reader` on first use (on the thread that
  // verifies); a factory that returns null leaves verification impossible.
  explicit InsertVerifier(ReaderFactory make_reader, Options options);
  explicit InsertVerifier(ReaderFactory make_reader);

  // The document before the chord; nullopt already means verify_impossible.
  std::optional<DocSnapshot> baseline(std::optional<std::int64_t> hwnd);
  // After the chord. Never throws.
  VerifyOutcome verify(std::optional<std::int64_t> hwnd, std::string_view text,
                       const std::optional<DocSnapshot>& baseline) noexcept;

 private:
  DocumentReader* reader();

  ReaderFactory make_reader_;
  std::unique_ptr<DocumentReader> reader_;
  bool reader_made_ = false;
  Options options_;
};

}  // namespace sorrelvox
