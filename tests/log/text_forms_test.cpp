/*
 * Checks two text helpers by tables of input and expected output: one makes any text fit on a
 * single log line, the other writes a wall clock time in the log's timestamp form. Neither needs
 * logging to be configured.
 */
#include "log/text_forms.h"

#include <gtest/gtest.h>

#include "log/timestamp.h"

namespace sorrelvox::log {
namespace {

TEST(PrintableLine, KeepsTextAndTabsAndEscapesWhatCouldBreakTheLine) {
  struct Case {
    std::string in;
    std::string want;
  };
  // Line breaks, control characters, line separators and marks that reorder text become visible
  // escapes. Invalid UTF-8 becomes U+FFFD, one per bad byte, so an encoded surrogate gives three.
  // The string with the NUL needs its length, 8, or it would end at "nul". The neighbours lie just
  // outside the escaped ranges 2028-202E and 2066-2069.
  const Case cases[] = {
      {"plain text", "plain text"},
      {"tab\tkept", "tab\tkept"},
      {"line\r\nbreak", "line\\r\\nbreak"},
      {std::string("nul\0byte", 8), "nul\\x00byte"},
      {"bell\a del\x7F", "bell\\x07 del\\x7f"},
      {"next line \xC2\x85", "next line \\x85"},
      {"кириллица и 漢字 🎙", "кириллица и 漢字 🎙"},
      {"bad \xFF byte", "bad \xEF\xBF\xBD byte"},
      {"cut \xD1", "cut \xEF\xBF\xBD"},
      {"surrogate \xED\xA0\x80", "surrogate \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"line\u2028para\u2029end", "line\\u2028para\\u2029end"},
      {"user \u202Etxt.exe", "user \\u202etxt.exe"},
      {"\u202A\u202B\u202C\u202D", "\\u202a\\u202b\\u202c\\u202d"},
      {"iso \u2066a\u2067b\u2068c\u2069", "iso \\u2066a\\u2067b\\u2068c\\u2069"},
      {"neighbours kept \u2027\u202F\u2065\u206A", "neighbours kept \u2027\u202F\u2065\u206A"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(printable_line(c.in), c.want) << c.in;
}

TEST(Timestamp, LocalTimeWithCommaAndThreeDigitMilliseconds) {
  struct Case {
    std::int64_t wall_ms;
    std::int64_t offset_s;
    const char* want;
  };
  // The offset is in seconds and is added before the date is worked out: one second turns
  // 23:59:59,999 into the next year. For -1 ms the division must round down, giving 23:59:59,999
  // of the day before.
  const Case cases[] = {
      {0, 0, "1970-01-01 00:00:00,000"},
      {1'797'488'239'123, 3 * 3600, "2026-12-17 09:17:19,123"},
      {1'797'488'239'005, -5 * 3600, "2026-12-17 01:17:19,005"},
      {1'709'164'800'999, 0, "2024-02-29 00:00:00,999"},
      {-1, 0, "1969-12-31 23:59:59,999"},
      {1'704'067'199'999, 0, "2023-12-31 23:59:59,999"},
      {1'704'067'199'999, 1, "2024-01-01 00:00:00,999"},
  };
  for (const auto& c : cases) {
    // The result has no terminator, so the string is built with its length.
    char out[TIMESTAMP_CHARS];
    format_timestamp(c.wall_ms, c.offset_s, out);
    EXPECT_EQ(std::string(out, TIMESTAMP_CHARS), c.want) << c.wall_ms;
  }
}

}  // namespace
}  // namespace sorrelvox::log
