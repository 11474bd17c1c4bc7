#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "core/services/history_export.h"

namespace sorrelvox::services {

// How an absolute local path is written: "/home/..." on Linux, a drive
// letter, a colon and a separator ("C:\Users\...") on Windows.
enum class PathStyle { POSIX, WINDOWS };

// The style of the platform the core runs on.
PathStyle native_path_style() noexcept;

// The checks on the text alone: not blank, no NUL, absolute and local in
// `style` (on Windows the drive part is exactly a letter and a colon, so a
// network share or a device path is refused; on POSIX a path starting "//"
// is refused likewise), no "." or ".." component, and the extension,
// lower-cased, equal to the format's value. Pure.
bool export_path_text_ok(std::string_view path, ExportFormat format, PathStyle style) noexcept;

// The path the export may write, or nullopt: the text checks in the
// native style, then the file system's: the parent folder exists, and the
// path is either absent or a regular file that is not a symbolic link. Any
// error while looking refuses. Callable from any thread.
std::optional<std::filesystem::path> checked_export_path(std::string_view path,
                                                         ExportFormat format);

}  // namespace sorrelvox::services
