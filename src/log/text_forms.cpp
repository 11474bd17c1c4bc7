/*
 * Renders argument values as text and makes text fit for a single log line. quoted_text works byte
 * by byte, while printable_line decodes code points, because the characters it must catch include
 * multi-byte ones. Both write their escapes through append_escape.
 */
#include "log/text_forms.h"

#include <fmt/format.h>

#include "unicode/utf8.h"

namespace sorrelvox::log {
namespace {

constexpr std::string_view REPLACEMENT = unicode::REPLACEMENT;

void append_escape(std::string& out, char32_t code_point) {
  switch (code_point) {
    case U'\n':
      out += "\\n";
      return;
    case U'\r':
      out += "\\r";
      return;
    case U'\t':
      out += "\\t";
      return;
    default:
      break;
  }
  if (code_point < 0x100) {
    fmt::format_to(std::back_inserter(out), "\\x{:02x}", static_cast<unsigned>(code_point));
  } else {
    fmt::format_to(std::back_inserter(out), "\\u{:04x}", static_cast<unsigned>(code_point));
  }
}

bool is_control(char32_t code_point) {
  // Covers the C0 range, DEL and the C1 range 0x80 to 0x9F. Tab counts as a control here;
  // printable_line exempts it itself.
  return code_point < 0x20 || (code_point >= 0x7F && code_point <= 0x9F);
}

// Characters a reader's viewer acts on rather than shows: the line and
// paragraph separators split a line, the bidirectional embeddings, overrides
// and isolates reorder what follows them.
bool rearranges_the_line(char32_t code_point) {
  return code_point == 0x2028 || code_point == 0x2029 ||
         (code_point >= 0x202A && code_point <= 0x202E) ||
         (code_point >= 0x2066 && code_point <= 0x2069);
}

// Calls `visit(code_point, bytes)` for each code point; invalid bytes come
// one at a time with code point -1.
template <class Visit>
void for_each_code_point(std::string_view text, Visit&& visit) {
  unicode::for_each_unit(text, [&](const unicode::Unit& unit) {
    // No code point is negative, so -1 cannot be mistaken for one.
    visit(unit.valid() ? unit.cp : std::int32_t{-1}, text.substr(unit.offset, unit.length));
  });
}

}  // namespace

std::string plain_text(const Arg& arg) {
  struct Visitor {
    std::string operator()(Arg::None) const { return "none"; }
    std::string operator()(bool v) const { return v ? "true" : "false"; }
    std::string operator()(std::int64_t v) const { return fmt::format("{}", v); }
    std::string operator()(std::uint64_t v) const { return fmt::format("{}", v); }
    std::string operator()(double v) const { return fmt::format("{}", v); }
    std::string operator()(std::string_view v) const { return std::string(v); }
    std::string operator()(const std::string& v) const { return v; }
    std::string operator()(const void* v) const { return fmt::format("{}", v); }
    std::string operator()(Arg::Redacted) const { return std::string(REDACTED); }
  };
  return std::visit(Visitor{}, arg.value());
}

std::string quoted_text(std::string_view text) {
  std::string out;
  // Room for the two quotes; escapes may still make the string grow.
  out.reserve(text.size() + 2);
  out += '\'';
  for (const char c : text) {
    // Where char is signed, the bytes of a multi-byte character would be negative, pass the test
    // for below 0x20 and be escaped one by one.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\' || c == '\'') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7F) {
      append_escape(out, byte);
    } else {
      // Bytes from 0x80 up pass unchecked, which keeps multi-byte characters whole.
      out += c;
    }
  }
  out += '\'';
  return out;
}

std::string quoted_form(const Arg& arg) {
  if (auto text = arg.text()) return quoted_text(*text);
  return plain_text(arg);
}

std::string utf8_encode(char32_t code_point) {
  return unicode::encode(code_point);
}

std::string printable_line(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for_each_code_point(text, [&out](std::int32_t code_point, std::string_view bytes) {
    if (code_point < 0) {
      // One replacement for each invalid byte, so two bad bytes give two.
      out += REPLACEMENT;
    } else if (const auto cp = static_cast<char32_t>(code_point);
               (cp != U'\t' && is_control(cp)) || rearranges_the_line(cp)) {
      append_escape(out, cp);
    } else {
      // Copies the original bytes, with no re-encoding. Backslashes pass unchanged too, so escapes
      // already in the text are not doubled.
      out += bytes;
    }
  });
  return out;
}

}  // namespace sorrelvox::log
