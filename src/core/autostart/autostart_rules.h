#pragma once

// The small rules of the autostart switch. Pure.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace sorrelvox {

// The executable between double quotes, so a path with blanks starts.
std::string quote_command(std::string_view exe);

// The StartupApproved blob: disabled when bit 0 of its first byte is set
// (Windows writes 2 and 3, and 6 and 7 occur). No blob, or an empty one,
// means no veto.
bool is_disabled_by_windows(std::optional<std::span<const std::uint8_t>> blob);

// A registered value counts when it holds something other than white space.
bool has_command(std::string_view value);

// Whether a registered command names `exe`: white space, then double
// quotes, trimmed from both ends; compared without regard to letter case.
bool command_matches(std::string_view command, std::string_view exe);

// The task's principal: "DOMAIN\\name" with USERDOMAIN, else COMPUTERNAME,
// as the domain; the name alone when neither is set.
std::string principal_account(const std::function<std::optional<std::string>(const char*)>& env,
                              std::string_view user_name);

}  // namespace sorrelvox
