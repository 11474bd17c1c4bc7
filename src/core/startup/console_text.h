#pragma once

// The core's console lines and the reading of what is typed back. Pure.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace sorrelvox {

inline constexpr std::string_view CONSOLE_PREFIX = "[sorrelvox] ";

// "ядро запущено: зажмите Ctrl + Alt + D / Mouse 4 и говорите; q + Enter — выход"
// from the push-to-talk bindings' text forms ("—" when there are none, and
// unreadable ones left out).
std::string ready_line(const std::vector<std::string>& ptt_bindings);

// "3 записей ждут расшифровки".
std::string pending_line(std::size_t pending);

// "q", "quit" or "exit", trimmed and in any letter case.
bool is_exit_command(std::string_view line);

}  // namespace sorrelvox
