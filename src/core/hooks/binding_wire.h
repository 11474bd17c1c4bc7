#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/hooks/binding.h"

namespace sorrelvox {

// The wire form of a binding set: action name to a list of binding texts.
// It is the `bindings` field of config.json; one action's list also travels
// over the pipe. Names that are not actions may appear in maps read from
// outside and are ignored where the rules say so.
using WireBindings = std::map<std::string, std::vector<std::string>, std::less<>>;

struct DefaultBinding {
  Action action;
  std::string_view text;
};

// The shipped bindings, in order within each action.
inline constexpr DefaultBinding DEFAULT_BINDINGS[] = {
    {Action::PTT, "ctrl+alt+d"},       {Action::PTT, "mouse4"},
    {Action::TOGGLE, "ctrl+alt+t"},    {Action::PASTE_LAST, "ctrl+alt+z"},
    {Action::COPY_LAST, "ctrl+alt+x"}, {Action::WINDOW, "ctrl+alt+b"},
};

// A fresh, independently modifiable copy of DEFAULT_BINDINGS in wire form.
WireBindings default_bindings();

// Reads one JSON value as a binding; anything but a readable string is
// nullopt.
std::optional<Binding> parse_binding(const nlohmann::json& value) noexcept;

// Why `texts` may not be stored for `action`, as a short reason code, or
// nullopt when it may. `others`, when given, is the whole current map, so
// that one binding cannot end up on two actions.
std::optional<std::string_view> validate_bindings(std::string_view action,
                                                  const std::vector<std::string>& texts,
                                                  const WireBindings* others = nullptr);
// Same for a list as it arrives from outside: a value that is not a list is
// "bad_bindings", an entry that is not a string is "unreadable".
std::optional<std::string_view> validate_bindings(std::string_view action,
                                                  const nlohmann::json& texts,
                                                  const WireBindings* others = nullptr);

// The table of what is stored: unreadable entries and repeats within one
// action are dropped; no refusal or cross-action rule applies.
BindingTable table_from_wire(const WireBindings& wire);
// Same from a raw JSON value; anything but a map gives the empty table, and
// a list that is missing, null or not a list counts as empty.
BindingTable table_from_wire(const nlohmann::json& wire);

// The code of the first `ptt` entry that reads as a binding without
// modifiers: the single dictation code older builds understand.
std::optional<KeyCode> ptt_code_for(const WireBindings& wire);

// What config.json holds after loading: every action present, entries
// canonical, nothing unreadable or refused, no binding twice, at most
// MAX_PER_ACTION per action, `ptt` never empty. `raw` is the stored value
// (any JSON); `ptt_code` the stored legacy single code, if an integer.
WireBindings normalize_bindings(const nlohmann::json& raw, std::optional<std::int64_t> ptt_code);

}  // namespace sorrelvox
