#pragma once

// Named values for the placeholders of a template.

#include <concepts>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace sorrelvox::i18n {

namespace detail {
// Character types, which have no one obvious written form as a number.
// signed and unsigned char stay numbers: they are std::int8_t and std::uint8_t.
template <typename T>
concept CharLike = std::same_as<T, char> || std::same_as<T, wchar_t> || std::same_as<T, char8_t> ||
    std::same_as<T, char16_t> || std::same_as<T, char32_t>;

template <typename T>
concept WholeNumber = std::integral<T> && !std::same_as<T, bool> && !CharLike<T>;
}  // namespace detail

// A whole number or a text. Numbers are written in plain decimal digits with
// no grouping; texts are inserted as they are. Booleans and characters are
// refused at compile time.
class Value {
 public:
  template <detail::WholeNumber I>
  Value(I number) : value_(from_integer(number)) {}
  Value(std::string text) : value_(std::move(text)) {}
  Value(std::string_view text) : value_(std::string(text)) {}
  Value(const char* text) : value_(std::string(text)) {}
  Value(bool) = delete;

  // Appends the written form to `out`.
  void append_to(std::string& out) const;

 private:
  template <detail::WholeNumber I>
  static std::variant<std::int64_t, std::string> from_integer(I number) {
    if constexpr (std::is_signed_v<I>) {
      return static_cast<std::int64_t>(number);
    } else {
      // Only the top half of a 64-bit unsigned range has no int64 form.
      if (number <= static_cast<std::make_unsigned_t<std::int64_t>>(
                        std::numeric_limits<std::int64_t>::max())) {
        return static_cast<std::int64_t>(number);
      }
      return std::to_string(number);
    }
  }

  std::variant<std::int64_t, std::string> value_;
};

// The named values of one lookup, e.g. {{"shown", 12}, {"total", 340}}.
// A name given twice counts with its first value.
using Params = std::vector<std::pair<std::string, Value>>;

}  // namespace sorrelvox::i18n
