#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/hooks/keycodes.h"

namespace sorrelvox {

// Modifier mask. Left and right keys are not told apart.
inline constexpr int MOD_CTRL = 1;
inline constexpr int MOD_ALT = 2;
inline constexpr int MOD_SHIFT = 4;
inline constexpr int MOD_WIN = 8;
inline constexpr int MOD_ALL = MOD_CTRL | MOD_ALT | MOD_SHIFT | MOD_WIN;

// What a binding fires. The string values ("ptt", "toggle", ...) are stored
// in config.json and sent over the pipe; they never change.
enum class Action : std::uint8_t { PTT, TOGGLE, PASTE_LAST, COPY_LAST, WINDOW };

inline constexpr Action ACTION_PTT = Action::PTT;
inline constexpr Action ACTION_TOGGLE = Action::TOGGLE;
inline constexpr Action ACTION_PASTE_LAST = Action::PASTE_LAST;
inline constexpr Action ACTION_COPY_LAST = Action::COPY_LAST;
inline constexpr Action ACTION_WINDOW = Action::WINDOW;

// Every action in its fixed order.
inline constexpr Action ACTIONS[] = {Action::PTT, Action::TOGGLE, Action::PASTE_LAST,
                                     Action::COPY_LAST, Action::WINDOW};
inline constexpr std::size_t ACTION_COUNT = std::size(ACTIONS);
// The only action with a press and a release; the others are one-shot.
inline constexpr Action HOLD_ACTIONS[] = {Action::PTT};
// Actions that may never be left without a binding.
inline constexpr Action REQUIRED_ACTIONS[] = {Action::PTT};
inline constexpr std::size_t MAX_PER_ACTION = 4;

constexpr std::size_t index_of(Action action) noexcept {
  return static_cast<std::size_t>(action);
}
constexpr bool is_hold_action(Action action) noexcept {
  return action == Action::PTT;
}
constexpr bool is_required_action(Action action) noexcept {
  return action == Action::PTT;
}

std::string_view to_string(Action action) noexcept;
// nullopt for a name that is not an action.
std::optional<Action> action_from_string(std::string_view name) noexcept;

// A key or button with the modifiers that must be held. Immutable; bits
// outside the four modifiers are dropped when the value is made.
class Binding {
 public:
  constexpr Binding(int mods, KeyCode code) noexcept : mods_(mods & MOD_ALL), code_(code) {}

  constexpr int mods() const noexcept { return mods_; }
  constexpr KeyCode code() const noexcept { return code_; }

  // Canonical text form: "ctrl+alt+d", "mouse4", "vk0xb3".
  std::string text() const;
  // Human form: "Ctrl + Alt + D", "Mouse 4".
  std::string display() const;

  friend constexpr bool operator==(const Binding&, const Binding&) noexcept = default;
  friend constexpr auto operator<=>(const Binding&, const Binding&) noexcept = default;

 private:
  int mods_;
  KeyCode code_;
};

// Reads a binding text; nullopt for anything unreadable. Never throws.
std::optional<Binding> parse_binding(std::string_view text) noexcept;

// Why a binding may not be assigned, as a short reason code ("modifier",
// "esc", "unhookable", "range", "reserved"), or nullopt when it may.
std::optional<std::string_view> binding_refusal(const Binding& binding) noexcept;

// The number of set bits of a modifier mask.
constexpr int mod_count(int mods) noexcept {
  int count = 0;
  for (int bits = mods & MOD_ALL; bits != 0; bits &= bits - 1)
    ++count;
  return count;
}

// Every action's bindings, indexed for the hook callback. Built once and
// never changed, so the hook thread reads it without a lock; every lookup is
// noexcept and allocation-free.
class BindingTable {
 public:
  using PerAction = std::array<std::vector<Binding>, ACTION_COUNT>;

  struct Entry {
    KeyCode code;
    int mods;
    Action action;
    bool operator==(const Entry&) const = default;
  };

  // The empty table.
  constexpr BindingTable() = default;
  // Each action's bindings, in the given order.
  explicit BindingTable(PerAction actions);

  // Which action an edge of `code` fires with the modifier mask `mods` held.
  std::optional<Action> match(KeyCode code, int mods) const noexcept;
  // The action's bindings in order.
  const std::vector<Binding>& for_action(Action action) const noexcept;
  // Same, by name; empty for a name that is not an action.
  const std::vector<Binding>& for_action(std::string_view name) const noexcept;

  const PerAction& actions() const noexcept { return actions_; }
  // Whether the code has at least one binding.
  bool is_bound(KeyCode code) const noexcept;
  // Every bound code, ascending.
  const std::vector<KeyCode>& codes() const noexcept { return codes_; }
  // Whether the modifier state must be read when `code` goes down: every
  // bound keyboard code, and mouse codes with a binding that has modifiers.
  bool mods_relevant(KeyCode code) const noexcept;
  const std::vector<KeyCode>& mods_relevant_codes() const noexcept { return mods_relevant_; }
  // The code index, ordered by code, then by number of modifiers (most
  // first), then by mask, then by insertion order.
  const std::vector<Entry>& entries() const noexcept { return entries_; }

  friend bool operator==(const BindingTable& a, const BindingTable& b) noexcept {
    return a.actions_ == b.actions_;
  }

 private:
  PerAction actions_{};
  std::vector<Entry> entries_;
  std::vector<KeyCode> codes_;
  std::vector<KeyCode> mods_relevant_;
};

// The table built from nothing. Constant-initialised where the compiler can;
// otherwise its zero-initialised state is already a valid empty table.
inline const BindingTable EMPTY_TABLE{};

}  // namespace sorrelvox

template <>
struct std::hash<sorrelvox::Binding> {
  std::size_t operator()(const sorrelvox::Binding& b) const noexcept {
    return std::hash<std::uint64_t>{}(
        (static_cast<std::uint64_t>(static_cast<std::uint32_t>(b.code())) << 4) |
        static_cast<std::uint64_t>(b.mods()));
  }
};
