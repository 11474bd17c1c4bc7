/*
 * Models a disk as two tables of names that point at shared file nodes: one is what the program
 * sees, the other what the disk has recorded. Creating, renaming and removing change only the live
 * table, writes and file flushes change the node itself, and a folder flush carries the names
 * across. A newly created file therefore survives a cut with its bytes only after both its own
 * flush and a flush of its folder.
 */
#include "support/common/power_cut_disk.h"

namespace sorrelvox::test {

void PowerCutDisk::put(const std::filesystem::path& path, std::string bytes) {
  auto node = std::make_shared<Node>(Node{bytes, bytes});
  live_[path] = node;
  durable_[path] = node;
}

PowerCutDisk::Files PowerCutDisk::visible() const {
  Files out;
  for (const auto& [path, node] : live_)
    out[path] = node->bytes;
  return out;
}

PowerCutDisk::Files PowerCutDisk::after_power_cut() const {
  Files out;
  for (const auto& [path, node] : durable_)
    out[path] = node->flushed;
  return out;
}

std::error_code PowerCutDisk::done() {
  // Runs after the change is in place. Calls that fail return earlier, so the hook does not see
  // them.
  if (after_each) after_each();
  return {};
}

std::error_code PowerCutDisk::create_folders(const std::filesystem::path&) {
  return done();
}

std::error_code PowerCutDisk::create_new(const std::filesystem::path& path, Handle& out) {
  if (live_.contains(path)) return std::make_error_code(std::errc::file_exists);
  auto node = std::make_shared<Node>();
  live_[path] = node;
  out = next_handle_++;
  open_[out] = node;
  return done();
}

std::error_code PowerCutDisk::write(Handle file, std::string_view bytes) {
  const auto it = open_.find(file);
  if (it == open_.end()) return std::make_error_code(std::errc::bad_file_descriptor);
  // Leaves `flushed` alone: "ab" flushed and then "c" written is still "ab" after a cut.
  it->second->bytes += bytes;
  return done();
}

std::error_code PowerCutDisk::flush(Handle file) {
  const auto it = open_.find(file);
  if (it == open_.end()) return std::make_error_code(std::errc::bad_file_descriptor);
  it->second->flushed = it->second->bytes;
  return done();
}

std::error_code PowerCutDisk::close(Handle file) {
  if (open_.erase(file) == 0) return std::make_error_code(std::errc::bad_file_descriptor);
  return done();
}

std::error_code PowerCutDisk::rename(const std::filesystem::path& from,
                                     const std::filesystem::path& to) {
  const auto it = live_.find(from);
  if (it == live_.end()) return std::make_error_code(std::errc::no_such_file_or_directory);
  // The node moves, not its bytes, so an open handle keeps writing to the renamed file. An
  // existing target is replaced.
  live_[to] = it->second;
  live_.erase(from);
  return done();
}

std::error_code PowerCutDisk::remove(const std::filesystem::path& path) {
  live_.erase(path);
  return done();
}

std::error_code PowerCutDisk::flush_folder(const std::filesystem::path& folder) {
  // Old names go first, or a removed or renamed file would come back after a cut. Only direct
  // children of the folder match.
  for (auto it = durable_.begin(); it != durable_.end();) {
    it = it->first.parent_path() == folder ? durable_.erase(it) : std::next(it);
  }
  for (const auto& [path, node] : live_) {
    if (path.parent_path() == folder) durable_[path] = node;
  }
  return done();
}

}  // namespace sorrelvox::test
