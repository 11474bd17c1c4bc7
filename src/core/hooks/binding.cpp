/*
 * Turns binding text such as "ctrl+alt+d" into a modifier mask and a key code, writes it back in
 * canonical or display form, decides which bindings may be assigned, and builds the table the hook
 * looks keys up in. parse_binding judges only whether text is readable; binding_refusal is a
 * separate step its callers must ask for. BindingTable applies neither and indexes whatever it is
 * given. Its constructor sorts the entries once, and match, is_bound and mods_relevant rely on
 * that order for their binary searches.
 */
#include "core/hooks/binding.h"

#include <algorithm>
#include <array>

#include "unicode/ascii.h"

namespace sorrelvox {

namespace {

constexpr std::array<std::string_view, ACTION_COUNT> ACTION_NAMES{"ptt", "toggle", "paste_last",
                                                                  "copy_last", "window"};

struct ModifierName {
  int bit;
  std::string_view text;
  std::string_view display;
};

// Canonical order.
constexpr std::array<ModifierName, 4> MODIFIER_NAMES{{
    {MOD_CTRL, "ctrl", "Ctrl"},
    {MOD_ALT, "alt", "Alt"},
    {MOD_SHIFT, "shift", "Shift"},
    {MOD_WIN, "win", "Win"},
}};

struct ModifierAlias {
  std::string_view name;
  int bit;
};

constexpr std::array<ModifierAlias, 11> MODIFIER_ALIASES{{
    {"ctrl", MOD_CTRL},
    {"control", MOD_CTRL},
    {"ctl", MOD_CTRL},
    {"alt", MOD_ALT},
    {"menu", MOD_ALT},
    {"shift", MOD_SHIFT},
    {"win", MOD_WIN},
    {"windows", MOD_WIN},
    {"super", MOD_WIN},
    {"meta", MOD_WIN},
    {"lwin", MOD_WIN},
}};

constexpr bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_blank(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back()))
    text.remove_suffix(1);
  return text;
}

// Key tokens and modifier names are ASCII, so an ASCII fold is exact; any
// other byte simply never matches.
constexpr char fold(char c) {
  return unicode::ascii_lower(c);
}

// The longest token or modifier name is "printscreen"; anything longer than
// this buffer cannot be valid and is refused without being copied.
constexpr std::size_t MAX_PIECE = 32;

struct Piece {
  std::array<char, MAX_PIECE> chars{};
  std::size_t size = 0;
  std::string_view view() const { return {chars.data(), size}; }
};

std::optional<Piece> fold_piece(std::string_view raw) {
  std::string_view trimmed = trim(raw);
  // The length is tested after trimming, so surrounding whitespace does not count towards it. An
  // empty piece is refused too, which makes "ctrl++d" and a trailing '+' unreadable.
  if (trimmed.empty() || trimmed.size() > MAX_PIECE) return std::nullopt;
  Piece piece;
  for (char c : trimmed)
    piece.chars[piece.size++] = fold(c);
  return piece;
}

std::optional<int> modifier_bit(std::string_view name) {
  for (const ModifierAlias& alias : MODIFIER_ALIASES) {
    if (alias.name == name) return alias.bit;
  }
  return std::nullopt;
}

}  // namespace

std::string_view to_string(Action action) noexcept {
  std::size_t index = index_of(action);
  // A value cast from outside the enum gives an empty name instead of reading past the array.
  return index < ACTION_NAMES.size() ? ACTION_NAMES[index] : std::string_view{};
}

std::optional<Action> action_from_string(std::string_view name) noexcept {
  for (Action action : ACTIONS) {
    if (to_string(action) == name) return action;
  }
  return std::nullopt;
}

std::string Binding::text() const {
  std::string out;
  for (const ModifierName& modifier : MODIFIER_NAMES) {
    if (mods_ & modifier.bit) {
      out += modifier.text;
      out += '+';
    }
  }
  out += key_token(code_);
  return out;
}

std::string Binding::display() const {
  std::string out;
  for (const ModifierName& modifier : MODIFIER_NAMES) {
    if (mods_ & modifier.bit) {
      out += modifier.display;
      out += " + ";
    }
  }
  out += display_for_code(code_);
  return out;
}

// Each piece before a '+' must be a modifier and the last one must be a key. For "ctrl+alt+d" the
// first two pieces set bits 1 and 2, giving mask 3, and "d" supplies the code. Repeating a
// modifier is harmless because the bits are OR-ed together.
std::optional<Binding> parse_binding(std::string_view text) noexcept {
  int mods = 0;
  for (;;) {
    std::size_t plus = text.find('+');
    auto piece = fold_piece(text.substr(0, plus));
    if (!piece) return std::nullopt;
    if (plus == std::string_view::npos) {
      auto code = code_for_token(piece->view());
      if (!code) return std::nullopt;
      return Binding(mods, *code);
    }
    auto bit = modifier_bit(piece->view());
    if (!bit) return std::nullopt;
    mods |= *bit;
    text.remove_prefix(plus + 1);
  }
}

std::optional<std::string_view> binding_refusal(const Binding& binding) noexcept {
  const KeyCode code = binding.code();
  const int mods = binding.mods();
  if (is_modifier_vk(code)) return "modifier";
  if (code == CODE_ESC) return "esc";
  if (is_mouse_code(code)) {
    // Button numbers start at 1: code MOUSE_CODE_BASE + 3 is button 4. Mouse codes are settled in
    // this block and never reach the keyboard range check below.
    int number = code - MOUSE_CODE_BASE + 1;
    if (number == 4 || number == 5) return std::nullopt;
    return "unhookable";
  }
  if (code < 8 || code > 254) return "range";
  // Tests single bits rather than the whole mask, so adding Shift to the combination does not get
  // round the refusal.
  if (code == VK_DELETE && (mods & MOD_CTRL) && (mods & MOD_ALT)) return "reserved";
  if (code == VK_L && (mods & MOD_WIN)) return "reserved";
  return std::nullopt;
}

BindingTable::BindingTable(PerAction actions) : actions_(std::move(actions)) {
  for (Action action : ACTIONS) {
    for (const Binding& binding : actions_[index_of(action)]) {
      entries_.push_back(Entry{binding.code(), binding.mods(), action});
    }
  }
  // Stable, so equal masks keep their insertion order (actions in order,
  // each list in order) and the earlier action wins a shared binding.
  std::stable_sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
    if (a.code != b.code) return a.code < b.code;
    // More modifiers come first because match() takes the first entry that fits, and a bare mouse
    // binding fits any mask. With "mouse4" and "ctrl+mouse4" both bound, holding Ctrl must reach
    // the second one before the bare one.
    if (mod_count(a.mods) != mod_count(b.mods)) return mod_count(a.mods) > mod_count(b.mods);
    return a.mods < b.mods;
  });
  for (const Entry& entry : entries_) {
    // Equal codes are neighbours after the sort, so comparing with the last element is enough to
    // keep both lists unique and ascending.
    if (codes_.empty() || codes_.back() != entry.code) codes_.push_back(entry.code);
    bool relevant = !is_mouse_code(entry.code) || entry.mods != 0;
    if (relevant && (mods_relevant_.empty() || mods_relevant_.back() != entry.code)) {
      mods_relevant_.push_back(entry.code);
    }
  }
}

std::optional<Action> BindingTable::match(KeyCode code, int mods) const noexcept {
  mods &= MOD_ALL;
  auto first = std::lower_bound(entries_.begin(), entries_.end(), code,
                                [](const Entry& entry, KeyCode c) { return entry.code < c; });
  const bool mouse = is_mouse_code(code);
  for (auto it = first; it != entries_.end() && it->code == code; ++it) {
    // Keyboard bindings need exactly the held modifiers, so "ctrl+alt+d" does not fire with Shift
    // also down. A mouse binding without modifiers fires whatever is held.
    if (it->mods == mods || (mouse && it->mods == 0)) return it->action;
  }
  return std::nullopt;
}

const std::vector<Binding>& BindingTable::for_action(Action action) const noexcept {
  // There is no bounds check, so the action must be one of the enumerators.
  return actions_[index_of(action)];
}

const std::vector<Binding>& BindingTable::for_action(std::string_view name) const noexcept {
  // Static, so the reference returned for an unknown name stays valid after the call.
  static const std::vector<Binding> none;
  auto action = action_from_string(name);
  return action ? for_action(*action) : none;
}

bool BindingTable::is_bound(KeyCode code) const noexcept {
  return std::binary_search(codes_.begin(), codes_.end(), code);
}

bool BindingTable::mods_relevant(KeyCode code) const noexcept {
  return std::binary_search(mods_relevant_.begin(), mods_relevant_.end(), code);
}

}  // namespace sorrelvox
