#pragma once

#include <filesystem>
#include <string_view>

#include "platform/file_ops.h"

namespace sorrelvox::platform {

// Where replace_file_atomically stages `target`: beside it, named after it
// with ".tmp-" and this process's id ("config.json.tmp-4242").
std::filesystem::path atomic_temp_path(const std::filesystem::path& target);

// Replaces `target` with `contents` so that, whenever a crash hits, the file
// is either the complete old one or the complete new one: the bytes go to
// the staging file, are flushed to the disk, and the staging file is renamed
// over the target in one step. Missing parent folders are created. On
// failure the target is unchanged, the staging file is removed, and
// std::filesystem::filesystem_error names the path that failed. Writes of
// this process are serialised, since writers of one target share the
// staging name.
void replace_file_atomically(const std::filesystem::path& target, std::string_view contents);
// The same through `ops`: the staging file is flushed before the rename and
// the folder after it, so after a power cut the target is the old file or
// the whole new one, never a name without its bytes.
void replace_file_atomically(const std::filesystem::path& target, std::string_view contents,
                             FileOps& ops);

}  // namespace sorrelvox::platform
