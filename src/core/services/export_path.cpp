/*
 * Decides whether an export may write to a path given as text. The text is judged first, without
 * touching the disk, by splitting off the root, cutting the rest into components and comparing the
 * last one's extension with the format; only a text that passes is looked up in the file system.
 * Refusals and exceptions alike end as false or nullopt, so callers have a single failure case to
 * handle.
 */
#include "core/services/export_path.h"

#include <string>
#include <system_error>
#include <vector>

namespace sorrelvox::services {
namespace {

// On POSIX a backslash is an ordinary character of a file name and must not split it.
bool is_separator(char c, PathStyle style) noexcept {
  return c == '/' || (style == PathStyle::WINDOWS && c == '\\');
}

bool is_ascii_letter(char c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Changes A to Z only and ignores the locale, so the comparison of extensions gives the same
// answer on every machine.
char ascii_lower(char c) noexcept {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// An empty text counts as blank, since the loop finds nothing to object to.
bool blank(std::string_view text) noexcept {
  for (const char c : text) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\v' && c != '\f') return false;
  }
  return true;
}

// The part after the root: "C:\a\b.csv" gives "a\b.csv", "/a/b.csv" gives
// "a/b.csv"; nullopt when the text is not an absolute local path.
std::optional<std::string_view> after_root(std::string_view path, PathStyle style) noexcept {
  if (style == PathStyle::WINDOWS) {
    // The separator after the colon is required because "C:x.csv" is relative to the drive's
    // current folder. A path such as "\\host\share" already fails on its first character.
    if (path.size() < 3 || !is_ascii_letter(path[0]) || path[1] != ':' ||
        !is_separator(path[2], style)) {
      return std::nullopt;
    }
    return path.substr(3);
  }
  if (path.empty() || path[0] != '/') return std::nullopt;
  if (path.size() > 1 && path[1] == '/') return std::nullopt;
  return path.substr(1);
}

// The parts are views into the caller's text and must not outlive it. The loop runs one step past
// the end so that the last part is closed like the others; empty parts are dropped, so "a//b"
// gives "a" and "b".
std::vector<std::string_view> components(std::string_view rest, PathStyle style) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= rest.size(); ++i) {
    if (i == rest.size() || is_separator(rest[i], style)) {
      if (i > start) parts.push_back(rest.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

// Only the name is lower-cased, so wanted must already be in lower case. The last dot decides:
// "Notes.CSV" matches "csv", while "a.csv.txt" does not.
bool extension_is(std::string_view name, std::string_view wanted) noexcept {
  const std::size_t dot = name.rfind('.');
  // A name that is only an extension (".csv") has none, as for any file tool.
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string_view ext = name.substr(dot + 1);
  if (ext.size() != wanted.size()) return false;
  for (std::size_t i = 0; i < ext.size(); ++i) {
    if (ascii_lower(ext[i]) != wanted[i]) return false;
  }
  return true;
}

}  // namespace

PathStyle native_path_style() noexcept {
#ifdef _WIN32
  return PathStyle::WINDOWS;
#else
  return PathStyle::POSIX;
#endif
}

bool export_path_text_ok(std::string_view path, ExportFormat format, PathStyle style) noexcept {
  // Collecting the components allocates and may throw; in a noexcept function that would end the
  // process, so it becomes a refusal.
  try {
    if (blank(path) || path.find('\0') != std::string_view::npos) return false;
    const auto rest = after_root(path, style);
    if (!rest) return false;
    // The last character is part of the file name: "C:\x.csv\" names a folder.
    if (is_separator(path.back(), style)) return false;
    const std::vector<std::string_view> parts = components(*rest, style);
    if (parts.empty()) return false;
    // Whole components are compared, so a name that merely contains dots, such as "a..b.csv",
    // passes.
    for (const std::string_view part : parts) {
      if (part == "." || part == "..") return false;
    }
    return extension_is(parts.back(), to_string(format));
  } catch (...) {
    return false;
  }
}

std::optional<std::filesystem::path> checked_export_path(std::string_view path,
                                                         ExportFormat format) {
  if (!export_path_text_ok(path, format, native_path_style())) return std::nullopt;
  try {
    // Going through u8string makes the path read the bytes as UTF-8; a plain char string would be
    // read in the system code page on Windows.
    const std::filesystem::path target(std::u8string(path.begin(), path.end()));
    std::error_code error;
    // status follows links, so a parent that is a link to a folder is accepted.
    const auto parent = std::filesystem::status(target.parent_path(), error);
    if (error || !std::filesystem::is_directory(parent)) return std::nullopt;
    // symlink_status does not follow links, so a link is seen as a link and refused below, even
    // when it leads to a regular file. A missing file may come with an error set, which is why the
    // error refuses only when the type is not not_found.
    const auto own = std::filesystem::symlink_status(target, error);
    if (error && own.type() != std::filesystem::file_type::not_found) return std::nullopt;
    if (own.type() != std::filesystem::file_type::not_found &&
        own.type() != std::filesystem::file_type::regular) {
      return std::nullopt;
    }
    return target;
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace sorrelvox::services
