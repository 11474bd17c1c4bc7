#pragma once

#include <string>
#include <string_view>

#include "log/log.h"

namespace sorrelvox::log {

// A value's plain printed form: text as is, numbers in decimal, "true" and
// "false", "none" for an absent value, REDACTED for a sensitive one.
std::string plain_text(const Arg& arg);

// Text in single quotes, with backslash, quote and control characters escaped.
std::string quoted_text(std::string_view text);

// quoted_text for text values, plain_text for everything else.
std::string quoted_form(const Arg& arg);

// The UTF-8 bytes of one code point.
std::string utf8_encode(char32_t code_point);

// `text` made safe for one line of a UTF-8 file: control characters other
// than tab, the line and paragraph separators and the bidirectional
// controls (U+202A-U+202E, U+2066-U+2069) become visible escapes, so no value
// can start a line of its own or reorder what a person reads; bytes that are
// not UTF-8 become U+FFFD.
std::string printable_line(std::string_view text);

}  // namespace sorrelvox::log
