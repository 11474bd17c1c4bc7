/*
 * Decides whether a paste arrived by counting the pasted text in the document before and after the
 * chord. The baseline supplies the earlier text and the caret; verification then polls the
 * document until the count from that caret on rises or the deadline passes. Both sides are
 * newline-normalised first, so that differing line ends do not hide a match. Whatever leaves the
 * answer open, such as a failed read, becomes "impossible" rather than "failed".
 */
#include "core/insert/verify.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "log/log.h"
#include "platform/clock.h"
#include "unicode/utf8.h"

namespace sorrelvox {
namespace {

log::Logger& logger() {
  return log::get_logger("sorrelvox.insert");
}

}  // namespace

std::string_view to_string(VerifyOutcome outcome) {
  switch (outcome) {
    case VerifyOutcome::INSERTED:
      return "inserted";
    case VerifyOutcome::VERIFY_IMPOSSIBLE:
      return "verify_impossible";
    case VerifyOutcome::PASTE_FAILED:
      return "paste_failed";
  }
  // Reached only by a value outside the enum; it gets the answer that claims nothing.
  return "verify_impossible";
}

std::string normalize_newlines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A CR always yields one LF and swallows an LF right after it, so "a\r\nb\rc" becomes
    // "a\nb\nc".
    if (text[i] == '\r') {
      out.push_back('\n');
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::size_t count_occurrences(std::string_view haystack, std::string_view needle,
                              std::size_t from) {
  // An empty needle would match without moving the search on, and the loop below would never end.
  if (needle.empty() || from > haystack.size()) return 0;
  std::size_t count = 0;
  for (std::size_t at = haystack.find(needle, from); at != std::string_view::npos;
       at = haystack.find(needle, at + needle.size())) {
    ++count;
  }
  return count;
}

DocSnapshot doc_snapshot_from(const platform::DocumentText& raw) {
  DocSnapshot snapshot{normalize_newlines(raw.text), std::nullopt};
  if (raw.selection_start) {
    // The caret goes from code points to raw bytes, and then the normalised length of the text
    // before it is its offset. For "a\r\nb" with the caret at 3, the prefix is 3 raw bytes and
    // shrinks to "a\n", giving offset 2.
    const std::size_t raw_bytes = unicode::bytes_of_chars(raw.text, *raw.selection_start);
    snapshot.caret_offset =
        normalize_newlines(std::string_view(raw.text).substr(0, raw_bytes)).size();
  }
  return snapshot;
}

AccessibleDocumentReader::AccessibleDocumentReader(platform::DocumentAccess& access)
    : access_(access) {}

std::optional<DocSnapshot> AccessibleDocumentReader::read_baseline(std::int64_t hwnd) {
  const auto raw = access_.read(hwnd, true);
  if (!raw) return std::nullopt;
  return doc_snapshot_from(*raw);
}

std::optional<std::string> AccessibleDocumentReader::read_document(std::int64_t hwnd) {
  const auto raw = access_.read(hwnd, false);
  if (!raw) return std::nullopt;
  return normalize_newlines(raw->text);
}

InsertVerifier::InsertVerifier(ReaderFactory make_reader, Options options)
    : make_reader_(std::move(make_reader)), options_(std::move(options)) {
  if (!options_.clock) options_.clock = [] { return platform::system_clock().monotonic_ms(); };
  if (!options_.sleep) {
    options_.sleep = [](std::int64_t ms) {
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    };
  }
}

InsertVerifier::InsertVerifier(ReaderFactory make_reader)
    : InsertVerifier(std::move(make_reader), Options{}) {}

DocumentReader* InsertVerifier::reader() {
  if (!reader_made_) {
    // Set before the factory runs, so a factory that throws or returns null is not tried again and
    // verification stays impossible for this object.
    reader_made_ = true;
    try {
      if (make_reader_) reader_ = make_reader_();
    } catch (...) {
      logger().exception("document reader unavailable; verification disabled for this run");
    }
  }
  return reader_.get();
}

std::optional<DocSnapshot> InsertVerifier::baseline(std::optional<std::int64_t> hwnd) {
  // A handle of 0 counts as no window, here and in verify.
  if (!hwnd || *hwnd == 0) return std::nullopt;
  try {
    DocumentReader* source = reader();
    if (source == nullptr) return std::nullopt;
    return source->read_baseline(*hwnd);
  } catch (...) {
    logger().exception("baseline read failed");
    return std::nullopt;
  }
}

VerifyOutcome InsertVerifier::verify(std::optional<std::int64_t> hwnd, std::string_view text,
                                     const std::optional<DocSnapshot>& baseline) noexcept {
  if (!hwnd || *hwnd == 0 || !baseline) return VerifyOutcome::VERIFY_IMPOSSIBLE;
  try {
    const std::string needle = normalize_newlines(text);
    // An empty needle is never counted, so polling on would end in a false PASTE_FAILED.
    if (needle.empty()) return VerifyOutcome::VERIFY_IMPOSSIBLE;
    DocumentReader* source = reader();
    if (source == nullptr) return VerifyOutcome::VERIFY_IMPOSSIBLE;
    // A caret past the end (the document shrank under the reader) judges
    // from the end rather than nothing.
    const std::size_t origin = std::min(baseline->caret_offset.value_or(0), baseline->text.size());
    // Counting starts at the caret and is compared with the earlier count, since the text may
    // already occur there. With "ab ab", caret 3 and needle "ab", base is 1; after the paste "ab
    // abab" gives 2, which is a rise.
    const std::size_t base = count_occurrences(baseline->text, needle, origin);
    const std::int64_t deadline = options_.clock() + options_.deadline_ms;
    bool foreign_edit = false;
    for (std::size_t pauses = 0;; ++pauses) {
      std::optional<std::string> current;
      try {
        current = source->read_document(*hwnd);
      } catch (...) {
        logger().exception("verification read failed");
        return VerifyOutcome::VERIFY_IMPOSSIBLE;
      }
      if (!current) return VerifyOutcome::VERIFY_IMPOSSIBLE;
      if (count_occurrences(*current, needle, origin) > base) return VerifyOutcome::INSERTED;
      // Stays set once any poll differs from the baseline, even if a later one matches it again. A
      // document that changed without showing our text cannot prove that the paste failed.
      if (*current != baseline->text) foreign_edit = true;
      const std::int64_t now = options_.clock();
      // Tested after the read, so the document is looked at at least once, even with a deadline of
      // 0.
      if (now >= deadline) {
        return foreign_edit ? VerifyOutcome::VERIFY_IMPOSSIBLE : VerifyOutcome::PASTE_FAILED;
      }
      const std::int64_t pause =
          pauses < std::size(FIRST_PAUSES_MS) ? FIRST_PAUSES_MS[pauses] : options_.poll_ms;
      // The last pause is cut to the time left. With instant reads they fall at 0, 1, 3, 7, 17 ms
      // and so on to 797, then 3 ms later at 800.
      options_.sleep(std::min(pause, deadline - now));
    }
  } catch (...) {
    // The function is noexcept, so an exception from the clock, the sleep or an allocation must
    // end here or it would terminate the program.
    logger().exception("verification failed");
    return VerifyOutcome::VERIFY_IMPOSSIBLE;
  }
}

}  // namespace sorrelvox
