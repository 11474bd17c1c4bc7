#include "i18n/placeholders.h"

#include <cstddef>

namespace sorrelvox::i18n {
namespace {

bool is_name_start(char c) {
  return (c >= 'a' && c <= 'z') || c == '_';
}
bool is_name_char(char c) {
  return is_name_start(c) || (c >= '0' && c <= '9');
}

bool is_name(std::string_view name) {
  if (name.empty() || !is_name_start(name.front())) return false;
  for (char c : name) {
    if (!is_name_char(c)) return false;
  }
  return true;
}

// Walks `tmpl`, handing each literal run to `on_text` and each placeholder
// name to `on_name` (which may stop the walk by answering false). Answers
// false for a malformed template. Braces are ASCII and never occur inside a
// multi-byte UTF-8 sequence, so a bytewise walk is exact.
template <typename OnText, typename OnName>
bool walk(std::string_view tmpl, OnText&& on_text, OnName&& on_name) {
  std::size_t pos = 0;
  while (pos < tmpl.size()) {
    const std::size_t open = tmpl.find_first_of("{}", pos);
    if (open == std::string_view::npos) {
      on_text(tmpl.substr(pos));
      return true;
    }
    on_text(tmpl.substr(pos, open - pos));
    if (tmpl[open] == '}') return false;  // a closing brace with no opening one
    const std::size_t close = tmpl.find_first_of("{}", open + 1);
    if (close == std::string_view::npos || tmpl[close] == '{') return false;
    const std::string_view name = tmpl.substr(open + 1, close - open - 1);
    if (!is_name(name) || !on_name(name)) return false;
    pos = close + 1;
  }
  return true;
}

const Value* find_value(const Params& values, std::string_view name) {
  for (const auto& [value_name, value] : values) {
    if (value_name == name) return &value;
  }
  return nullptr;
}

}  // namespace

std::optional<std::vector<std::string_view>> placeholder_names(std::string_view tmpl) {
  std::vector<std::string_view> names;
  const bool ok = walk(
      tmpl, [](std::string_view) {},
      [&names](std::string_view name) {
        names.push_back(name);
        return true;
      });
  if (!ok) return std::nullopt;
  return names;
}

std::optional<std::string> substitute(std::string_view tmpl, const Params& values) {
  std::string out;
  out.reserve(tmpl.size() + 16);
  const bool ok = walk(
      tmpl, [&out](std::string_view text) { out += text; },
      [&out, &values](std::string_view name) {
        const Value* value = find_value(values, name);
        if (value == nullptr) return false;
        value->append_to(out);
        return true;
      });
  if (!ok) return std::nullopt;
  return out;
}

}  // namespace sorrelvox::i18n
