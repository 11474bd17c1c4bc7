// The dictionary from any rules and any text: no crash, the same answer
// every time, and never a text larger than the growth bound allows.
#include <algorithm>

#include "core/text/dictionary.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sorrelvox;
  fuzz::Reader in(data, size);
  std::vector<Rule> rules;
  for (int count = in.byte() % 12; count > 0; --count) {
    Rule rule;
    rule.pat = std::string(in.piece('\t'));
    rule.repl = std::string(in.piece('\n'));
    rule.enabled = in.byte() % 8 != 0;
    rules.push_back(std::move(rule));
  }
  const std::string_view text = in.rest();
  const Dictionary dictionary(rules);
  const std::string once = dictionary.apply(text);
  fuzz::check(once.size() <= std::max(text.size(), Dictionary::MAX_RESULT_BYTES),
              "no rule set grows a text past the bound");
  fuzz::check(dictionary.apply(text) == once, "the pass is deterministic");
  (void)dictionary.prompt_terms();
  return 0;
}
