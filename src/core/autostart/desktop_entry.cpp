/*
 * Writes the autostart entry as text and reads back the few facts the switch needs from it. Two
 * layers of escaping are involved: the quoting of an Exec argument and, around it, the escapes of
 * any string value. exec_value applies them inside out, and read_autostart_entry undoes them in
 * the opposite order, through unescape_value and then first_argument.
 */
#include "core/autostart/desktop_entry.h"

#include <algorithm>

namespace sorrelvox {

namespace {

std::string_view trim(std::string_view text) {
  constexpr std::string_view blanks = " \t\r";
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : static_cast<char>(c);
  });
  return out;
}

// The string-level escapes of a value: \s \n \t \r \\.
std::string unescape_value(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    // A lone backslash at the very end has nothing to escape and is kept as it is.
    if (value[i] != '\\' || i + 1 == value.size()) {
      out += value[i];
      continue;
    }
    const char next = value[++i];
    switch (next) {
      case 's':
        out += ' ';
        break;
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case 'r':
        out += '\r';
        break;
      // Covers the escaped backslash, and also drops the backslash from an unknown escape.
      default:
        out += next;
    }
  }
  return out;
}

// The first argument of an Exec command line.
std::optional<std::string> first_argument(std::string_view line) {
  line = trim(line);
  if (line.empty()) return std::nullopt;
  std::string out;
  // An unquoted command ends at the first blank, so "/opt/app --tray" gives "/opt/app".
  if (line.front() != '"') {
    out = std::string(line.substr(0, line.find_first_of(" \t")));
    return out;
  }
  for (std::size_t i = 1; i < line.size(); ++i) {
    if (line[i] == '\\' && i + 1 < line.size()) {
      out += line[++i];
    } else if (line[i] == '"') {
      // Text after the closing quote is ignored as further arguments; an empty pair of quotes
      // counts as no command.
      return out.empty() ? std::nullopt : std::optional(out);
    } else {
      out += line[i];
    }
  }
  return std::nullopt;  // no closing quote
}

}  // namespace

std::string exec_value(std::string_view exe) {
  std::string quoted = "\"";
  for (const char c : exe) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  // The second layer doubles each backslash the first one added or escaped. For the path /a$b, the
  // quoted form holds \$ and the value written holds \\$; a backslash in the path itself ends up
  // as four.
  std::string out;
  for (const char c : quoted) {
    if (c == '\\') out += '\\';
    out += c;
  }
  return out;
}

std::string autostart_entry(std::string_view exe) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Sorrelvox\n"
         "Comment=Push-to-talk dictation\n"
         "Exec=" +
         exec_value(exe) +
         "\n"
         "Icon=sorrelvox\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

DesktopEntryFacts read_autostart_entry(std::string_view text) {
  DesktopEntryFacts facts;
  bool in_entry = false;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = trim(text.substr(0, end));
    // With no newline left, find gives npos: substr above then took the whole rest, and the text
    // is emptied here to end the loop.
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      // Any other group header switches reading off, so an Exec line in a desktop action group
      // cannot replace the main one.
      in_entry = line == "[Desktop Entry]";
      continue;
    }
    const auto equals = line.find('=');
    if (!in_entry || equals == std::string_view::npos) continue;
    const std::string_view key = trim(line.substr(0, equals));
    const std::string value = unescape_value(trim(line.substr(equals + 1)));
    if (key == "Exec") {
      // A repeated Exec key overwrites the earlier result, whereas a veto, once seen, is not
      // undone by a later line.
      facts.command = first_argument(value);
    } else if (key == "Hidden" && lower(trim(value)) == "true") {
      facts.vetoed = true;
    } else if (key == "X-GNOME-Autostart-enabled" && lower(trim(value)) == "false") {
      facts.vetoed = true;
    }
  }
  return facts;
}

}  // namespace sorrelvox
