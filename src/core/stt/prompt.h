#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorrelvox {

// Prompt budgets in characters (code points). Cyrillic text costs the
// recogniser more tokens per character, hence the smaller budget.
inline constexpr std::size_t PROMPT_BUDGET_CHARS = 500;
inline constexpr std::size_t PROMPT_BUDGET_CYRILLIC_CHARS = 420;

// The sentence that teaches the recogniser the user's vocabulary, or nullopt
// when there are no terms or none fits. The recogniser imitates the prompt's
// style, so the terms sit inside an ordinary sentence rather than a bare
// list, which would make it drop full stops. When the sentence is too long,
// terms are dropped from the front: the recogniser weighs the end of its
// context most. Languages without a sentence of their own use the English one.
std::optional<std::string> build_prompt(const std::vector<std::string>& terms,
                                        std::string_view language);

}  // namespace sorrelvox
