#include "i18n/translate.h"

#include <atomic>
#include <cstddef>

#include "i18n/lookup.h"
#include "i18n/tables.h"

namespace sorrelvox::i18n {
namespace {

constexpr std::size_t index_of(std::string_view code) {
  for (std::size_t i = 0; i < LANGUAGES.size(); ++i) {
    if (LANGUAGES[i] == code) return i;
  }
  return LANGUAGES.size();
}

constexpr std::size_t DEFAULT_INDEX = index_of(DEFAULT_LANGUAGE);
static_assert(DEFAULT_INDEX < LANGUAGES.size(), "the default language needs a table");

// One table per entry of LANGUAGES, in the same order.
constinit const std::array<Table, LANGUAGES.size()> TABLES = {Table(STRINGS_RU), Table(STRINGS_EN)};
static_assert(LANGUAGES[0] == "ru" && LANGUAGES[1] == "en", "TABLES follows LANGUAGES");

// The published language: an index into LANGUAGES and TABLES. The tables are
// immutable, so replacing this one value is the whole language switch.
constinit std::atomic<std::size_t> current_index{DEFAULT_INDEX};

}  // namespace

std::string_view current_language() {
  return LANGUAGES[current_index.load(std::memory_order_acquire)];
}

std::string_view set_language(std::optional<std::string_view> language) {
  if (language) {
    const std::size_t index = index_of(*language);
    if (index < LANGUAGES.size()) {
      current_index.store(index, std::memory_order_release);
      return LANGUAGES[index];
    }
  }
  return current_language();
}

std::string t(std::string_view key, const Params& values) {
  const std::size_t index = current_index.load(std::memory_order_acquire);
  return lookup(TABLES[index], TABLES[DEFAULT_INDEX], key, values);
}

}  // namespace sorrelvox::i18n
