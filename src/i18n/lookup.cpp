/*
 * Finds a template in one table or a second and fills it, falling back to plainer text instead of
 * failing.
 */
#include "i18n/lookup.h"

#include <optional>
#include <utility>

#include "i18n/placeholders.h"

namespace sorrelvox::i18n {

std::string lookup(Table current, Table fallback, std::string_view key, const Params& values) {
  // tmpl only views the stored text, so each return hands back its own string.
  std::optional<std::string_view> tmpl = find_template(current, key);
  if (!tmpl || tmpl->empty()) tmpl = find_template(fallback, key);
  if (!tmpl || tmpl->empty()) return std::string(key);
  if (values.empty()) return std::string(*tmpl);
  if (std::optional<std::string> filled = substitute(*tmpl, values)) return *std::move(filled);
  return std::string(*tmpl);
}

}  // namespace sorrelvox::i18n
