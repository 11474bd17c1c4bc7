#pragma once

// The lookup rule over explicit tables, apart from the process-wide language
// so that it can be exercised with tables of any content.

#include <string>
#include <string_view>

#include "i18n/params.h"
#include "i18n/tables.h"

namespace sorrelvox::i18n {

// The text for `key`:
// 1. the template from `current`; when it lacks the key or holds it empty,
//    the template from `fallback`;
// 2. when neither holds a non-empty template, the key itself, so that a
//    missing string shows on screen as its own name, never as a blank;
// 3. with no values, the template exactly as stored, braces included;
// 4. otherwise the template with its placeholders filled, or, when that
//    fails (a placeholder without a value, a stray brace), the template as
//    stored.
std::string lookup(Table current, Table fallback, std::string_view key, const Params& values);

}  // namespace sorrelvox::i18n
