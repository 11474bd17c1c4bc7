/*
 * Moves binding sets between their stored form, lists of text per action, and parsed Binding
 * values. Three paths differ in strictness: validate_bindings turns down a whole list with the
 * first reason it finds, table_from_wire skips what it cannot read and builds the lookup table,
 * and normalize_bindings repairs a stored map until it keeps the rules. Repeats are detected on
 * parsed bindings, so a different spelling does not hide one. Normalization visits actions in
 * ACTIONS order, which decides who keeps a binding that two of them list.
 */
#include "core/hooks/binding_wire.h"

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>

namespace sorrelvox {

namespace {

using Parsed = std::vector<std::optional<Binding>>;

const WireBindings& shipped() {
  static const WireBindings table = [] {
    WireBindings out;
    // Gives every action a key, even one without a default, because defaults_for() dereferences
    // its lookup without checking it.
    for (Action action : ACTIONS)
      out[std::string(to_string(action))];
    for (const DefaultBinding& entry : DEFAULT_BINDINGS) {
      out[std::string(to_string(entry.action))].emplace_back(entry.text);
    }
    return out;
  }();
  return table;
}

const std::vector<std::string>& defaults_for(Action action) {
  return shipped().find(to_string(action))->second;
}

bool contains(const std::vector<Binding>& list, const Binding& binding) {
  return std::find(list.begin(), list.end(), binding) != list.end();
}

// The checks that follow reading the entries, shared by both input forms.
std::optional<std::string_view> validate_parsed(Action action, const Parsed& entries,
                                                const WireBindings* others) {
  if (entries.size() > MAX_PER_ACTION) return "too_many";
  if (entries.empty() && is_required_action(action)) return "empty";
  std::vector<Binding> accepted;
  for (const auto& entry : entries) {
    if (!entry) return "unreadable";
    if (auto refusal = binding_refusal(*entry)) return refusal;
    // Compares parsed values, so "ctrl+alt+d" and "Control + Alt + D" in one list count as a
    // repeat.
    if (contains(accepted, *entry)) return "duplicate";
    accepted.push_back(*entry);
  }
  if (others == nullptr) return std::nullopt;
  for (Action other : ACTIONS) {
    // The action's own stored list is skipped: its entries are the ones being replaced, and
    // keeping one of them is no conflict.
    if (other == action) continue;
    auto it = others->find(to_string(other));
    if (it == others->end()) continue;
    for (const std::string& text : it->second) {
      auto binding = parse_binding(std::string_view(text));
      if (binding && contains(accepted, *binding)) return "duplicate";
    }
  }
  return std::nullopt;
}

// The entries of one action as a JSON map holds them: a list whole, a single
// string as a one-entry list, anything else as nothing.
std::vector<const nlohmann::json*> entries_of(const nlohmann::json& value, bool single_string) {
  // The pointers refer into `value`, so the caller must keep that JSON alive and unchanged while
  // it uses them.
  std::vector<const nlohmann::json*> out;
  if (value.is_array()) {
    for (const auto& item : value)
      out.push_back(&item);
  } else if (single_string && value.is_string()) {
    out.push_back(&value);
  }
  return out;
}

void add_unique(std::vector<Binding>& list, std::optional<Binding> binding) {
  if (binding && !contains(list, *binding)) list.push_back(*binding);
}

}  // namespace

WireBindings default_bindings() {
  return shipped();
}

std::optional<Binding> parse_binding(const nlohmann::json& value) noexcept {
  if (!value.is_string()) return std::nullopt;
  return parse_binding(std::string_view(value.get_ref<const std::string&>()));
}

std::optional<std::string_view> validate_bindings(std::string_view action,
                                                  const std::vector<std::string>& texts,
                                                  const WireBindings* others) {
  auto known = action_from_string(action);
  if (!known) return "bad_action";
  // Tested before parsing, so an overlong list is reported as "too_many" even when its entries are
  // unreadable, and none of them is parsed.
  if (texts.size() > MAX_PER_ACTION) return "too_many";
  Parsed entries;
  for (const std::string& text : texts)
    entries.push_back(parse_binding(std::string_view(text)));
  return validate_parsed(*known, entries, others);
}

std::optional<std::string_view> validate_bindings(std::string_view action,
                                                  const nlohmann::json& texts,
                                                  const WireBindings* others) {
  auto known = action_from_string(action);
  if (!known) return "bad_action";
  if (!texts.is_array()) return "bad_bindings";
  if (texts.size() > MAX_PER_ACTION) return "too_many";
  Parsed entries;
  for (const auto& text : texts)
    entries.push_back(parse_binding(text));
  return validate_parsed(*known, entries, others);
}

BindingTable table_from_wire(const WireBindings& wire) {
  BindingTable::PerAction per_action;
  for (Action action : ACTIONS) {
    auto it = wire.find(to_string(action));
    if (it == wire.end()) continue;
    for (const std::string& text : it->second) {
      add_unique(per_action[index_of(action)], parse_binding(std::string_view(text)));
    }
  }
  return BindingTable(std::move(per_action));
}

BindingTable table_from_wire(const nlohmann::json& wire) {
  BindingTable::PerAction per_action;
  if (wire.is_object()) {
    for (Action action : ACTIONS) {
      auto it = wire.find(to_string(action));
      if (it == wire.end()) continue;
      // A lone string counts as no entries here, while normalize_bindings() accepts it as a list
      // of one.
      for (const auto* entry : entries_of(*it, false)) {
        add_unique(per_action[index_of(action)], parse_binding(*entry));
      }
    }
  }
  return BindingTable(std::move(per_action));
}

// Entries with modifiers are passed over, not treated as a failure: for the shipped list
// "ctrl+alt+d", "mouse4" the result is the code of "mouse4".
std::optional<KeyCode> ptt_code_for(const WireBindings& wire) {
  auto it = wire.find(to_string(Action::PTT));
  if (it == wire.end()) return std::nullopt;
  for (const std::string& text : it->second) {
    auto binding = parse_binding(std::string_view(text));
    if (binding && binding->mods() == 0) return binding->code();
  }
  return std::nullopt;
}

namespace {

// Every default of push-to-talk is held by other actions: the first one
// comes back, so dictation always has a working binding; the action that
// held it keeps the rest of its list.
void take_back_first_default(WireBindings& wire, std::vector<std::string>& ptt) {
  const std::string first(defaults_for(Action::PTT).front());
  for (auto& [action, texts] : wire) {
    // Comparing text is enough because the lists hold canonical text by now. One removal suffices,
    // since normalization never leaves a binding in two lists.
    const auto it = std::find(texts.begin(), texts.end(), first);
    if (it == texts.end()) continue;
    texts.erase(it);
    break;
  }
  ptt.push_back(first);
}

}  // namespace

WireBindings normalize_bindings(const nlohmann::json& raw, std::optional<std::int64_t> ptt_code) {
  static const nlohmann::json no_map = nlohmann::json::object();
  const nlohmann::json& map = raw.is_object() ? raw : no_map;
  // One known action name in the map is enough to make it the current format, and `ptt_code` is
  // then ignored.
  const bool legacy = std::none_of(std::begin(ACTIONS), std::end(ACTIONS),
                                   [&](Action a) { return map.contains(to_string(a)); });

  std::vector<Binding> taken;  // every binding kept so far, any action
  WireBindings out;
  // Drops silently what is unreadable, refused, over the limit or already taken. `taken` spans all
  // actions, so the first to claim a binding keeps it.
  auto keep = [&](std::vector<std::string>& list, std::optional<Binding> binding) {
    if (list.size() >= MAX_PER_ACTION || !binding || binding_refusal(*binding) ||
        contains(taken, *binding)) {
      return;
    }
    taken.push_back(*binding);
    list.push_back(binding->text());
  };

  for (Action action : ACTIONS) {
    std::vector<std::string>& list = out[std::string(to_string(action))];
    auto it = map.find(to_string(action));
    // A key that is present but holds an empty list or null leaves the action unbound; defaults
    // fill in only for a missing key. Push-to-talk is the exception, handled after the loop.
    if (it != map.end()) {
      for (const auto* entry : entries_of(*it, true))
        keep(list, parse_binding(*entry));
    } else if (legacy && action == Action::PTT && ptt_code) {
      // The range is checked before the cast, which could otherwise turn a large stored number
      // into some other key's code.
      if (*ptt_code >= 0 && *ptt_code <= std::numeric_limits<KeyCode>::max()) {
        // Writing the code as text and reading it back drops a code whose token the parser does
        // not accept.
        auto text = Binding(0, static_cast<KeyCode>(*ptt_code)).text();
        keep(list, parse_binding(std::string_view(text)));
      }
      for (const std::string& text : defaults_for(action)) {
        auto binding = parse_binding(std::string_view(text));
        // The legacy code comes first, followed by the keyboard defaults only. "mouse4" is
        // therefore present only if it was itself the stored code.
        if (binding && !is_mouse_code(binding->code())) keep(list, binding);
      }
    } else {
      for (const std::string& text : defaults_for(action)) {
        keep(list, parse_binding(std::string_view(text)));
      }
    }
  }

  std::vector<std::string>& ptt = out[std::string(to_string(Action::PTT))];
  if (ptt.empty()) {
    // Runs after the other actions have made their claims, so a default may already be gone. With
    // an empty "ptt" list and "ctrl+alt+d" stored under "toggle", "mouse4" is kept; if another
    // action holds "mouse4" as well, the list stays empty and "ctrl+alt+d" is moved back from
    // "toggle".
    for (const std::string& text : defaults_for(Action::PTT)) {
      keep(ptt, parse_binding(std::string_view(text)));
    }
  }
  if (ptt.empty()) take_back_first_default(out, ptt);
  return out;
}

}  // namespace sorrelvox
