/*
 * Tests a transcript for blankness and names cost tiers and health states with string literals, so
 * the returned views never dangle.
 */
#include "core/stt/base.h"

#include "unicode/utf8.h"

namespace sorrelvox {

bool TranscriptionResult::is_empty() const {
  return unicode::is_blank(text.value());
}

std::string_view to_string(CostTier tier) {
  switch (tier) {
    case CostTier::FREE:
      return "free";
    case CostTier::METERED:
      return "metered";
    case CostTier::FLAT:
      return "flat";
  }
  // Reached only for a value outside the enumerators.
  return "metered";
}

std::string_view to_string(ProviderHealth health) {
  return health == ProviderHealth::OK ? "ok" : "no_key";
}

}  // namespace sorrelvox
