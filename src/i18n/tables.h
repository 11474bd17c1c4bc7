#pragma once

// The two compiled-in string tables and the search over one of them.
// Tables are plain data: no toolkit, no system call, no file.

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace sorrelvox::i18n {

// Every table holds exactly this many keys.
inline constexpr std::size_t KEY_COUNT = 283;

struct Entry {
  std::string_view key;
  std::string_view text;  // the template, UTF-8
};

// A table sorted by key, compared bytewise, each key once.
using Table = std::span<const Entry>;

extern const std::array<Entry, KEY_COUNT> STRINGS_RU;
extern const std::array<Entry, KEY_COUNT> STRINGS_EN;

// Checked at compile time for both tables, so a misplaced or repeated key,
// or a missing entry (an empty key), fails the build instead of a lookup.
constexpr bool is_strictly_sorted(Table table) {
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (table[i].key.empty()) return false;
    if (i > 0 && !(table[i - 1].key < table[i].key)) return false;
  }
  return true;
}

// The template stored under `key`, or nullopt when the table lacks it.
constexpr std::optional<std::string_view> find_template(Table table, std::string_view key) {
  const auto it = std::lower_bound(table.begin(), table.end(), key,
                                   [](const Entry& e, std::string_view k) { return e.key < k; });
  if (it == table.end() || it->key != key) return std::nullopt;
  return it->text;
}

}  // namespace sorrelvox::i18n
