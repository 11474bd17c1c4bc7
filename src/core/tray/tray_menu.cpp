/*
 * Turns the `items` value of a menu message into typed menu entries. menu_items_from_wire walks
 * the list and hands each field to a lenient converter: command_of for the number, text_of for the
 * label and truth_of for the flags. Only command_of can refuse a value, and one refusal discards
 * the whole list; the other two turn whatever they get into a result.
 */
#include "core/tray/tray_menu.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <string_view>

namespace sorrelvox {

namespace {

using nlohmann::json;

std::string_view trim(std::string_view text) {
  constexpr std::string_view blanks = " \t\r\n\f\v";
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

// Fractions are cut toward zero, so 3.9 gives 3 and -3.9 gives -3. Null, lists and maps fall
// through to the refusal at the end.
std::optional<int> command_of(const json& value) {
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  if (value.is_number_integer()) {
    // Signed and unsigned 64-bit values are widened to one type, so a single range check serves
    // both before the narrowing cast.
    const auto wide = value.is_number_unsigned()
                          ? static_cast<long double>(value.get<std::uint64_t>())
                          : static_cast<long double>(value.get<std::int64_t>());
    if (wide > std::numeric_limits<int>::max() || wide < std::numeric_limits<int>::min()) {
      return std::nullopt;
    }
    return static_cast<int>(wide);
  }
  if (value.is_number_float()) {
    const double number = std::trunc(value.get<double>());
    // The range is tested after truncation, so 2147483647.9 still fits. Converting NaN, an
    // infinity or an out-of-range double to int would be undefined behaviour.
    if (!std::isfinite(number) || number > std::numeric_limits<int>::max() ||
        number < std::numeric_limits<int>::min()) {
      return std::nullopt;
    }
    return static_cast<int>(number);
  }
  if (value.is_string()) {
    std::string_view text = trim(value.get_ref<const std::string&>());
    // from_chars accepts a leading minus but no plus, so the plus is removed first: " +12 "
    // becomes 12.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    int parsed = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    // The end check refuses trailing characters: "12x" parses as 12 but stops before the x.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
      return std::nullopt;
    }
    return parsed;
  }
  return std::nullopt;
}

std::string text_of(const json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null()) return {};
  return value.dump();
}

// Text counts by being non-empty, not by its meaning, so "false" and "0" are both true.
bool truth_of(const json& value) {
  if (value.is_null()) return false;
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number()) return value.get<double>() != 0.0;
  if (value.is_string()) return !value.get_ref<const std::string&>().empty();
  if (value.is_array() || value.is_object()) return !value.empty();
  return true;
}

}  // namespace

std::optional<std::vector<TrayMenuItem>> menu_items_from_wire(const json& items) {
  std::vector<TrayMenuItem> out;
  if (!items.is_array()) return out;
  for (const auto& element : items) {
    if (!element.is_object()) continue;
    TrayMenuItem item;
    // An absent key keeps the item's default, whereas a `command` that is present but null refuses
    // the message.
    if (const auto it = element.find("command"); it != element.end()) {
      const auto command = command_of(*it);
      if (!command) return std::nullopt;
      item.command = *command;
    }
    if (const auto it = element.find("label"); it != element.end()) item.label = text_of(*it);
    if (const auto it = element.find("checked"); it != element.end()) item.checked = truth_of(*it);
    if (const auto it = element.find("enabled"); it != element.end()) item.enabled = truth_of(*it);
    if (const auto it = element.find("default"); it != element.end()) {
      item.is_default = truth_of(*it);
    }
    out.push_back(std::move(item));
  }
  return out;
}

}  // namespace sorrelvox
