/*
 * Converts unified key codes to and from mouse button numbers and lower-case text tokens, and
 * gives each code a name for display. Writing and reading tokens share one table of named keys, so
 * the two directions agree on them, while display names come from a second table and fall back to
 * the token. Mouse buttons, function keys, digits and letters are computed from their ranges
 * instead of being listed. Nothing here keeps state between calls.
 */
#include "core/hooks/keycodes.h"

#include <array>
#include <string>

namespace sorrelvox {

namespace {

struct NamedKey {
  std::string_view token;
  KeyCode code;
};

// Used both ways: token to code when reading, code to token when writing.
constexpr std::array<NamedKey, 31> NAMED_KEYS{{
    {"backspace", 8},    {"tab", 9},     {"enter", 13},  {"pause", 19},    {"capslock", 20},
    {"esc", 27},         {"space", 32},  {"pageup", 33}, {"pagedown", 34}, {"end", 35},
    {"home", 36},        {"left", 37},   {"up", 38},     {"right", 39},    {"down", 40},
    {"printscreen", 44}, {"insert", 45}, {"delete", 46}, {"numlock", 144}, {"scrolllock", 145},
    {"-", 189},          {"=", 187},     {"[", 219},     {"]", 221},       {";", 186},
    {"'", 222},          {",", 188},     {".", 190},     {"/", 191},       {"\\", 220},
    {"`", 192},
}};

struct DisplayName {
  KeyCode code;
  std::string_view name;
};

// Punctuation keys are left out because their token is also their display name: 189 is not found
// here and shows as "-" through named_token.
constexpr std::array<DisplayName, 20> DISPLAY_NAMES{{
    {8, "Backspace"},    {9, "Tab"},     {13, "Enter"},  {19, "Pause"},    {20, "CapsLock"},
    {27, "Esc"},         {32, "Space"},  {33, "PageUp"}, {34, "PageDown"}, {35, "End"},
    {36, "Home"},        {37, "\u2190"}, {38, "\u2191"}, {39, "\u2192"},   {40, "\u2193"},
    {44, "PrintScreen"}, {45, "Insert"}, {46, "Delete"}, {144, "NumLock"}, {145, "ScrollLock"},
}};

constexpr bool is_function_key(KeyCode code) {
  return code >= VK_F1 && code <= VK_F24;
}
// Virtual-key codes of digits and letters equal the ASCII codes of '0' to '9' and 'A' to 'Z', so
// callers can cast them straight to char.
constexpr bool is_digit_key(KeyCode code) {
  return code >= '0' && code <= '9';
}
constexpr bool is_letter_key(KeyCode code) {
  return code >= 'A' && code <= 'Z';
}

std::string_view named_token(KeyCode code) {
  for (const NamedKey& key : NAMED_KEYS) {
    if (key.code == code) return key.token;
  }
  return {};
}

// At least two hexadecimal digits; negative codes never come from the hook
// or the parser but must still render.
std::string hex(KeyCode code, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  // The unsigned type makes the shifts below reach zero: -1 renders as ffffffff, where shifting a
  // negative int would keep the sign and loop forever.
  auto value = static_cast<std::uint32_t>(code);
  std::string out;
  do {
    out.insert(out.begin(), digits[value & 0xF]);
    value >>= 4;
  } while (value != 0);
  // Pads a single digit, so 5 becomes "05".
  if (out.size() < 2) out.insert(out.begin(), '0');
  return out;
}

// Reads an unsigned number in `base`; nullopt for an empty text, a foreign
// character or a value above `limit`.
std::optional<int> read_number(std::string_view digits, int base, int limit) {
  if (digits.empty()) return std::nullopt;
  int value = 0;
  for (char c : digits) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else {
      return std::nullopt;
    }
    // Checking the limit after each digit keeps value small before the next multiplication, so
    // long input cannot overflow. With base 10 and limit 24, "999" goes 9, then 99, and stops
    // there.
    value = value * base + digit;
    if (value > limit) return std::nullopt;
  }
  return value;
}

}  // namespace

KeyCode code_for_mouse(int number) {
  if (number < 1 || number > MOUSE_BUTTON_COUNT) {
    throw KeyCodeArgumentError("mouse button number out of range: " + std::to_string(number));
  }
  // Numbers start at 1, so Mouse 4 is 4096 + 4 - 1 = 4099.
  return MOUSE_CODE_BASE + number - 1;
}

int mouse_number(KeyCode code) {
  if (!is_mouse_code(code)) {
    throw KeyCodeArgumentError("not a mouse code: " + std::to_string(code));
  }
  return code - MOUSE_CODE_BASE + 1;
}

KeyCode xbutton_to_code(std::uint32_t xbutton) {
  if (xbutton == XBUTTON1) return code_for_mouse(4);
  if (xbutton == XBUTTON2) return code_for_mouse(5);
  throw KeyCodeArgumentError("not an X button: " + std::to_string(xbutton));
}

std::string key_token(KeyCode code) {
  if (is_mouse_code(code)) return "mouse" + std::to_string(code - MOUSE_CODE_BASE + 1);
  if (is_function_key(code)) return "f" + std::to_string(code - VK_F1 + 1);
  if (is_digit_key(code)) return std::string(1, static_cast<char>(code));
  if (is_letter_key(code)) return std::string(1, static_cast<char>(code - 'A' + 'a'));
  if (std::string_view token = named_token(code); !token.empty()) return std::string(token);
  return "vk0x" + hex(code, false);
}

std::optional<KeyCode> code_for_token(std::string_view token) noexcept {
  if (token.starts_with("mouse")) {
    auto number = read_number(token.substr(5), 10, MOUSE_BUTTON_COUNT);
    if (!number || *number < 1) return std::nullopt;
    return MOUSE_CODE_BASE + *number - 1;
  }
  if (token.starts_with("vk0x")) {
    // Reads lower-case hex only: "vk0xb3" gives 179, while "vk0x00" falls below 1 and is refused.
    auto code = read_number(token.substr(4), 16, 254);
    if (!code || *code < 1) return std::nullopt;
    return *code;
  }
  // The length test leaves a lone "f" to the letter case below; "f9" gives 112 + 9 - 1 = 120.
  if (token.size() >= 2 && token[0] == 'f' && token[1] >= '0' && token[1] <= '9') {
    auto number = read_number(token.substr(1), 10, 24);
    if (!number || *number < 1) return std::nullopt;
    return VK_F1 + *number - 1;
  }
  // A single character that is neither letter nor digit falls through to the table, where "-"
  // gives 189. An empty token matches nothing and ends in nullopt.
  if (token.size() == 1) {
    char c = token[0];
    if (c >= 'a' && c <= 'z') return c - 'a' + 'A';
    if (c >= '0' && c <= '9') return c;
  }
  for (const NamedKey& key : NAMED_KEYS) {
    if (key.token == token) return key.code;
  }
  return std::nullopt;
}

std::string display_for_code(KeyCode code) {
  if (is_mouse_code(code)) return "Mouse " + std::to_string(code - MOUSE_CODE_BASE + 1);
  if (is_function_key(code)) return "F" + std::to_string(code - VK_F1 + 1);
  if (is_digit_key(code) || is_letter_key(code)) return std::string(1, static_cast<char>(code));
  for (const DisplayName& entry : DISPLAY_NAMES) {
    if (entry.code == code) return std::string(entry.name);
  }
  if (std::string_view token = named_token(code); !token.empty()) return std::string(token);
  return "VK 0x" + hex(code, true);
}

}  // namespace sorrelvox
