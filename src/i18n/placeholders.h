#pragma once

// The template language: literal text with `{name}` placeholders, where a
// name is a lower-case ASCII letter or underscore followed by lower-case
// letters, digits or underscores. Nothing else may stand in braces: there are
// no format specifications, positional fields or escaped braces, and a brace
// outside a placeholder makes the template malformed.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "i18n/params.h"

namespace sorrelvox::i18n {

// The placeholder names of `tmpl` in order of appearance (repeats kept), or
// nullopt when the template is malformed.
std::optional<std::vector<std::string_view>> placeholder_names(std::string_view tmpl);

// `tmpl` with every placeholder replaced by its value, or nullopt when the
// template is malformed or names a value that `values` does not hold. Values
// whose names the template does not use are ignored; inserted values are
// never scanned for placeholders themselves.
std::optional<std::string> substitute(std::string_view tmpl, const Params& values);

}  // namespace sorrelvox::i18n
