/*
 * Writes a value's text; unsigned numbers above the int64 range arrive already as strings.
 */
#include "i18n/params.h"

namespace sorrelvox::i18n {

void Value::append_to(std::string& out) const {
  if (const auto* number = std::get_if<std::int64_t>(&value_)) {
    out += std::to_string(*number);
  } else {
    out += std::get<std::string>(value_);
  }
}

}  // namespace sorrelvox::i18n
