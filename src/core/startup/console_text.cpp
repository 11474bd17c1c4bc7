/*
 * Builds the console's Russian status lines and recognises the typed words that end the core; it
 * keeps no state between calls.
 */
#include "core/startup/console_text.h"

#include "core/hooks/binding.h"
#include "unicode/ascii.h"

namespace sorrelvox {

std::string ready_line(const std::vector<std::string>& ptt_bindings) {
  std::string keys;
  for (const auto& text : ptt_bindings) {
    const auto binding = parse_binding(text);
    if (!binding) continue;
    if (!keys.empty()) keys += " / ";
    keys += binding->display();
  }
  if (keys.empty()) keys = "—";
  return "ядро запущено: зажмите " + keys + " и говорите; q + Enter — выход";
}

std::string pending_line(std::size_t pending) {
  return std::to_string(pending) + " записей ждут расшифровки";
}

bool is_exit_command(std::string_view line) {
  constexpr std::string_view blanks = " \t\r\n\f\v";
  const auto first = line.find_first_not_of(blanks);
  // A blank line ends here, since substr would throw on npos.
  if (first == std::string_view::npos) return false;
  // For "  Quit\r\n" first is 2 and the last non-blank is 5, so 5 - 2 + 1 = 4 characters are taken
  // and lowered to "quit".
  const std::string word =
      unicode::ascii_lower(line.substr(first, line.find_last_not_of(blanks) - first + 1));
  return word == "q" || word == "quit" || word == "exit";
}

}  // namespace sorrelvox
