/*
 * Turns raw system strings and bytes into the yes/no answers and names that the platform switches
 * need. The functions keep no state, and principal_account gets the environment through a
 * callback, so it can run with made-up variables. quote_command and command_matches belong
 * together: a path written by the first is recognised again by the second.
 */
#include "core/autostart/autostart_rules.h"

#include <utf8proc.h>

namespace sorrelvox {

namespace {

std::string_view trim(std::string_view text, std::string_view what) {
  const auto first = text.find_first_not_of(what);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(what) - first + 1);
}

// Lower case, code point by code point (paths may hold any letter);
// bytes that are not UTF-8 stay as they are.
std::u32string lowered(std::string_view utf8) {
  std::u32string out;
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(utf8.data());
  auto left = static_cast<utf8proc_ssize_t>(utf8.size());
  while (left > 0) {
    utf8proc_int32_t c = 0;
    utf8proc_ssize_t length = utf8proc_iterate(bytes, left, &c);
    if (length <= 0) {
      // A stray byte 0xFF becomes 0x1100FF, above the last code point 0x10FFFF. Advancing by one
      // byte keeps the loop moving and lets decoding resume at the next byte.
      c = 0x110000 + *bytes;  // outside Unicode, so it only equals itself
      length = 1;
    } else {
      c = utf8proc_tolower(c);
    }
    out += static_cast<char32_t>(c);
    bytes += length;
    left -= length;
  }
  return out;
}

}  // namespace

std::string quote_command(std::string_view exe) {
  return "\"" + std::string(exe) + "\"";
}

bool is_disabled_by_windows(std::optional<std::span<const std::uint8_t>> blob) {
  if (!blob || blob->empty()) return false;
  return ((*blob)[0] & 1) != 0;
}

bool has_command(std::string_view value) {
  return !trim(value, " \t\r\n\f\v").empty();
}

bool command_matches(std::string_view command, std::string_view exe) {
  // Only the ends are stripped, so a command with arguments, such as "C:\a.exe" --x, keeps its
  // inner quote and does not match C:\a.exe.
  const std::string_view bare = trim(trim(command, " \t\r\n\f\v"), "\"");
  // Without the first test, a command of nothing but quotes would match an empty exe.
  return !exe.empty() && lowered(bare) == lowered(exe);
}

std::string principal_account(const std::function<std::optional<std::string>(const char*)>& env,
                              std::string_view user_name) {
  auto domain = env("USERDOMAIN");
  if (!domain || domain->empty()) domain = env("COMPUTERNAME");
  if (!domain || domain->empty()) return std::string(user_name);
  return *domain + "\\" + std::string(user_name);
}

}  // namespace sorrelvox
