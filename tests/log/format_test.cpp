/*
 * Pins down how log messages are rendered from a printf-like format and captured arguments. Most
 * tests build a table of rendered and expected texts through one helper and compare it row by row.
 * They cover normal conversions, misuse that must still give readable text, and types known only
 * by their stream operator. A brute-force test adds that short formats never throw.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/machine/codes.h"
#include "log/log.h"

namespace sorrelvox::log {
namespace {

// Captures each argument with make_arg and then formats them together, the two steps under test.
template <class... A>
std::string fill(std::string_view format, const A&... args) {
  const std::vector<Arg> captured{make_arg(args)...};
  return format_message(format, captured);
}

struct Case {
  std::string name;
  std::string got;
  std::string want;
};

// Rows are already rendered when they arrive here, so an exception from formatting would end the
// test before any comparison. A mismatch does not stop the later rows.
void expect_all(const std::vector<Case>& cases) {
  for (const auto& c : cases)
    EXPECT_EQ(c.got, c.want) << c.name;
}

// Hex of a negative number is a sign and a magnitude, so -255 gives "-FF" and not a two's
// complement pattern. %r quotes and escapes text but leaves numbers plain. %c takes a code point
// and writes UTF-8: 0x44F becomes the bytes D1 8F. The largest 64-bit unsigned value must not pass
// through a signed type, where it would print as -1.
TEST(FormatMessage, ConversionsFollowTheLogConventions) {
  expect_all({
      {"text and decimal", fill("%s took %d ms", "paste", 120), "paste took 120 ms"},
      {"upper hex", fill("message 0x%X", 0xC0DE), "message 0xC0DE"},
      {"negative hex", fill("%X", -255), "-FF"},
      {"padded hex", fill("0x%08X", 48879u), "0x0000BEEF"},
      {"quoted text", fill("type %r", "hello"), "type 'hello'"},
      {"quoted quote", fill("%r", "it's"), "'it\\'s'"},
      {"quoted control", fill("%r", "a\nb\\c"), "'a\\nb\\\\c'"},
      {"quoted number is plain", fill("%r", 42), "42"},
      {"width and left", fill("[%5d|%-5d]", 42, 42), "[   42|42   ]"},
      {"text width", fill("[%6s|%-6s]", "ab", "ab"), "[    ab|ab    ]"},
      {"float precision", fill("%.2f", 3.14159), "3.14"},
      {"plain float", fill("%s", 0.25), "0.25"},
      {"bool", fill("%s %d", true, false), "true 0"},
      {"absent", fill("%s", std::optional<int>{}), "none"},
      {"present", fill("%s", std::optional<int>{7}), "7"},
      {"null text", fill("%s", static_cast<const char*>(nullptr)), "none"},
      {"enum by its text", fill("notify %s", ErrorCode::FOCUS_LOST), "notify focus_lost"},
      {"path", fill("%s", std::filesystem::path("a/b.flac")), "a/b.flac"},
      {"percent", fill("100%% of %d", 3), "100% of 3"},
      {"length modifiers", fill("%ld %lld %zu %hd", 1L, 2LL, std::size_t{3}, short{4}), "1 2 3 4"},
      {"i and u", fill("%i %u", -5, 5u), "-5 5"},
      {"char", fill("%c%c", 65, "z"), "Az"},
      {"unicode char", fill("%c", 0x44F), "\xD1\x8F"},
      {"largest unsigned", fill("%d", 18446744073709551615ull), "18446744073709551615"},
      {"octal", fill("%o", 8), "10"},
      {"utf-8 text", fill("%s", "сохранено"), "сохранено"},
  });
}

// A directive that is not understood is copied as written and uses up no argument, so "%y %s" with
// "x" gives "%y x". A directive with no argument left also stays as written, and leftover
// arguments are listed at the end, text in quotes. A value of the wrong type falls back to its
// plain form. Widths stop at three digits: %999s pads "x" with 998 spaces, while %1000s stays
// literal.
TEST(FormatMessage, MisusedDirectivesRenderVisiblyInsteadOfFailing) {
  expect_all({
      {"missing argument", fill("%s and %s", "a"), "a and %s"},
      {"extra arguments", fill("%s", "a", 2, "c"), "a [unused: 2 'c']"},
      {"lone percent at end", fill("50% %s", "x"), "50% x"},
      {"trailing percent", fill("%s 100%", "x"), "x 100%"},
      {"unknown conversion", fill("%y %s", "x"), "%y x"},
      {"mapping key", fill("%(name)s %s", "x"), "%(name)s x"},
      {"text for decimal", fill("%d", "seven"), "seven"},
      {"text for hex", fill("%X", "ff"), "ff"},
      {"text for float", fill("%.1f", "x"), "x"},
      {"nan for decimal", fill("%d", std::numeric_limits<double>::quiet_NaN()), "nan"},
      {"huge float for decimal", fill("%d", 1e300), "1e+300"},
      {"bad code point", fill("%c", -1), "-1"},
      {"star width", fill("%*d", 5), "%*d [unused: 5]"},
      {"widest width", fill("%999s", "x"), std::string(998, ' ') + "x"},
      {"width past three digits", fill("%1000s|%444444444d", "x", 7),
       "%1000s|%444444444d [unused: 'x' 7]"},
      {"precision past three digits", fill("%.1000f", 1.5), "%.1000f [unused: 1.5]"},
  });
}

// Every short combination of directive pieces: none may throw or crash.
TEST(FormatMessage, NeverThrowsOnAnyShortFormat) {
  // 15 pieces in four positions give 50625 formats, each tried with three argument counts, so
  // 151875 calls.
  const std::vector<std::string> pieces = {"%", "-", "0", "7", ".", "s", "d", "X",
                                           "r", "l", "(", "c", "f", "*", "#"};
  // Text, a negative integer, a float and a bool, so conversions also meet values of the wrong
  // type.
  const std::vector<Arg> args = {make_arg("t"), make_arg(-3), make_arg(2.5), make_arg(true)};
  std::size_t checked = 0;
  for (const auto& a : pieces) {
    for (const auto& b : pieces) {
      for (const auto& c : pieces) {
        for (const auto& d : pieces) {
          const std::string format = a + b + c + d;
          // Takes 0, 2 and 4 arguments. Four pieces hold at most two complete directives such as
          // "%s%s", so this covers too few, enough and too many.
          for (std::size_t n = 0; n <= args.size(); n += 2) {
            EXPECT_NO_THROW(format_message(format, std::span(args).first(n))) << format;
            ++checked;
          }
        }
      }
    }
  }
  // Fails if the loops never ran, which would otherwise look like success.
  EXPECT_GT(checked, 0u);
}

// A type with only a stream operator is rendered through it; one whose
// operator throws gives a marker.
struct Streamed {
  int id;
  friend std::ostream& operator<<(std::ostream& out, const Streamed& s) {
    return out << "row#" << s.id;
  }
};
// The exception must stay inside the formatter, which puts "<unprintable>" in place of the value.
struct Throwing {
  friend std::ostream& operator<<(std::ostream&, const Throwing&) {
    throw std::runtime_error("no");
  }
};

TEST(FormatMessage, StreamableValuesUseTheirOperator) {
  expect_all({
      {"streamed", fill("%s", Streamed{12}), "row#12"},
      {"throwing", fill("%s", Throwing{}), "<unprintable>"},
  });
}

}  // namespace
}  // namespace sorrelvox::log
