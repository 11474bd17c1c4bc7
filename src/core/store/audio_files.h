#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace sorrelvox {

// Removes a file and answers whether it is gone: removed or already absent
// gives true; a refusal (a file another process holds open on Windows, a
// directory that is not empty) gives false and leaves it in place. Never
// throws.
bool remove_quietly(const std::filesystem::path& path) noexcept;

// The size of a file in bytes, 0 when it cannot be read. Never throws.
std::uintmax_t size_quietly(const std::filesystem::path& path) noexcept;

// The key under which two paths name the same file the way Windows compares
// them: absolute, normalised, backslashes read as forward slashes, letters
// folded to one case.
std::string path_identity(const std::filesystem::path& path);

// A stored path text (UTF-8) as a path, and back.
std::filesystem::path path_from_utf8(std::string_view text);
std::string path_to_utf8(const std::filesystem::path& path);

}  // namespace sorrelvox
