/*
 * File helpers that report trouble through return values, and conversions between paths and UTF-8.
 * path_identity builds on those conversions to give differently written paths one comparable key.
 */
#include "core/store/audio_files.h"

#include <system_error>
#include <utility>

#include "unicode/ascii.h"
#include "unicode/utf8.h"

namespace sorrelvox {
namespace {

std::string fold_case(const std::string& text) {
  if (std::optional<std::string> folded = unicode::case_folded(text)) return *std::move(folded);
  // Not UTF-8: fold what is plain ASCII, keep every other byte as it is.
  return unicode::ascii_lower(text);
}

}  // namespace

bool remove_quietly(const std::filesystem::path& path) noexcept {
  std::error_code ec;
  std::filesystem::remove(path, ec);
  // Success means that the path is gone, so a file that was already missing counts too.
  if (!ec) return true;
  std::error_code probe;
  const bool still_there = std::filesystem::exists(std::filesystem::symlink_status(path, probe));
  return !probe && !still_there;
}

std::uintmax_t size_quietly(const std::filesystem::path& path) noexcept {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  // 0 stands for an empty file as well as for one whose size cannot be read.
  return ec ? 0 : size;
}

std::filesystem::path path_from_utf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string path_to_utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// In the folder /data, "Music\..\Audio/" becomes "/data/Audio/", loses its last slash and is
// folded to "/data/audio". The work is on text only, so links are not followed.
std::string path_identity(const std::filesystem::path& path) {
  std::string text = path_to_utf8(path);
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(path_from_utf8(text), ec);
  if (ec) absolute = path_from_utf8(text);
  const std::u8string generic = absolute.lexically_normal().generic_u8string();
  std::string normal(generic.begin(), generic.end());
  // The size test keeps a lone "/" from becoming empty.
  while (normal.size() > 1 && normal.back() == '/')
    normal.pop_back();
  return fold_case(normal);
}

}  // namespace sorrelvox
