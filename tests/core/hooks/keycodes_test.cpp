/*
 * Checks the single number space that keyboard keys and mouse buttons share, and the text names
 * given to its codes. Button numbers and X-button values are turned into codes, codes are turned
 * into tokens and display names, and tokens are read back into codes. Writing is more generous
 * than reading: a code with no usable key still gets a hex token, but reading that token back
 * yields nothing. The tests share no state, so their order does not matter.
 */
#include "core/hooks/keycodes.h"

#include <gtest/gtest.h>

#include <string>

namespace sorrelvox {
namespace {

TEST(CodeSpace, MouseCodesSitAboveTheKeyboard) {
  // A mouse code is 4095 plus the button number, so button 4 gives 4099; the loop below checks
  // that mouse_number undoes this for buttons 1 to 10.
  EXPECT_EQ(code_for_mouse(1), 4096);
  EXPECT_EQ(code_for_mouse(3), 4098);
  EXPECT_EQ(code_for_mouse(4), 4099);
  EXPECT_EQ(code_for_mouse(5), 4100);
  EXPECT_EQ(code_for_mouse(10), 4105);
  for (int n = 1; n <= 10; ++n)
    EXPECT_EQ(mouse_number(code_for_mouse(n)), n);

  // 4095 and 4106 are the neighbours just outside the mouse range, which catches a bound that is
  // off by one.
  for (KeyCode code : {4095, 4106, 0, 27, 254, -1}) {
    EXPECT_FALSE(is_mouse_code(code)) << code;
    EXPECT_THROW(mouse_number(code), KeyCodeArgumentError) << code;
  }
  // 4099 is already a code, so passing it where a button number belongs must throw instead of
  // being offset a second time.
  for (int bad : {0, 11, -1, 4099})
    EXPECT_THROW(code_for_mouse(bad), KeyCodeArgumentError) << bad;
}

TEST(CodeSpace, XButtonsAreMouseFourAndFive) {
  EXPECT_EQ(xbutton_to_code(XBUTTON1), 4099);
  EXPECT_EQ(xbutton_to_code(XBUTTON2), 4100);
  // 0x10000 is button 1 still sitting in the high word: a caller has to apply hiword before
  // xbutton_to_code.
  for (std::uint32_t bad : {0u, 3u, 0x10000u}) {
    EXPECT_THROW(xbutton_to_code(bad), KeyCodeArgumentError) << bad;
  }
  // The button number lives in the high word; the low word is reserved.
  EXPECT_EQ(hiword(0x0002'FFFFu), 2u);
  EXPECT_EQ(hiword(0x0001'0000u), 1u);
  // The result is unsigned, so a high word of all ones gives 65535 and not -1.
  EXPECT_EQ(hiword(0xFFFF'0000u), 0xFFFFu);
  EXPECT_EQ(hiword(0x0000'0002u), 0u);
}

TEST(CodeSpace, ModifierKeysAreExactlyTheEleven) {
  int count = 0;
  // The count catches a code wrongly accepted, and the list after it catches one wrongly refused;
  // neither check is enough alone.
  for (KeyCode code = 0; code < 300; ++code)
    count += is_modifier_vk(code) ? 1 : 0;
  EXPECT_EQ(count, 11);
  for (KeyCode code : {16, 17, 18, 91, 92, 160, 161, 162, 163, 164, 165}) {
    EXPECT_TRUE(is_modifier_vk(code)) << code;
  }
  EXPECT_FALSE(is_modifier_vk(93));  // the Apps key is not a modifier
}

struct KeyCase {
  KeyCode code;
  const char* token;
  const char* display;
};

TEST(KeyNames, TokenAndDisplayFollowTheirRuleOrder) {
  // Codes without a name fall back to hex with at least two digits, so 7 gives vk0x07 and 300
  // gives vk0x12c. Modifiers such as 16 take this path too, as does 4106, one past the last mouse
  // button.
  const KeyCase cases[] = {
      {4099, "mouse4", "Mouse 4"},
      {4096, "mouse1", "Mouse 1"},
      {4105, "mouse10", "Mouse 10"},
      {112, "f1", "F1"},
      {120, "f9", "F9"},
      {135, "f24", "F24"},
      {48, "0", "0"},
      {57, "9", "9"},
      {65, "a", "A"},
      {90, "z", "Z"},
      {8, "backspace", "Backspace"},
      {9, "tab", "Tab"},
      {13, "enter", "Enter"},
      {19, "pause", "Pause"},
      {20, "capslock", "CapsLock"},
      {27, "esc", "Esc"},
      {32, "space", "Space"},
      {33, "pageup", "PageUp"},
      {34, "pagedown", "PageDown"},
      {35, "end", "End"},
      {36, "home", "Home"},
      {37, "left", "\u2190"},
      {38, "up", "\u2191"},
      {39, "right", "\u2192"},
      {40, "down", "\u2193"},
      {44, "printscreen", "PrintScreen"},
      {45, "insert", "Insert"},
      {46, "delete", "Delete"},
      {144, "numlock", "NumLock"},
      {145, "scrolllock", "ScrollLock"},
      {189, "-", "-"},
      {187, "=", "="},
      {219, "[", "["},
      {221, "]", "]"},
      {186, ";", ";"},
      {222, "'", "'"},
      {188, ",", ","},
      {190, ".", "."},
      {191, "/", "/"},
      {220, "\\", "\\"},
      {192, "`", "`"},
      {179, "vk0xb3", "VK 0xB3"},
      {7, "vk0x07", "VK 0x07"},
      {0, "vk0x00", "VK 0x00"},
      {255, "vk0xff", "VK 0xFF"},
      {300, "vk0x12c", "VK 0x12C"},
      {4106, "vk0x100a", "VK 0x100A"},
      {16, "vk0x10", "VK 0x10"},
      {91, "vk0x5b", "VK 0x5B"},
  };
  for (const KeyCase& c : cases) {
    EXPECT_EQ(key_token(c.code), c.token) << c.code;
    EXPECT_EQ(display_for_code(c.code), c.display) << c.code;
  }
}

TEST(KeyNames, EveryWrittenTokenOfAUsableCodeReadsBack) {
  // 0 and 255 are left out because their tokens, vk0x00 and vk0xff, are written but refused on
  // reading.
  for (KeyCode code = 1; code <= 254; ++code) {
    EXPECT_EQ(code_for_token(key_token(code)), code) << code;
  }
  for (KeyCode code = 4096; code <= 4105; ++code) {
    EXPECT_EQ(code_for_token(key_token(code)), code) << code;
  }
}

TEST(KeyNames, TokenReadingIsStrict) {
  // A lone "f" is the letter, 70, while digits after it select a function key, so "f09" is 111 + 9
  // = 120. Leading zeros are accepted, but trailing characters, capitals and a repeated 0x are
  // not. Numbers too large for an integer must give nullopt, not wrap into a valid code.
  const std::pair<const char*, std::optional<KeyCode>> cases[] = {
      {"mouse0", std::nullopt},
      {"mouse11", std::nullopt},
      {"mouse", std::nullopt},
      {"mouse-1", std::nullopt},
      {"mouse4x", std::nullopt},
      {"mouse04", 4099},
      {"f0", std::nullopt},
      {"f25", std::nullopt},
      {"f", 70},
      {"f09", 120},
      {"f1a", std::nullopt},
      {"fa", std::nullopt},
      {"vk0x00", std::nullopt},
      {"vk0xff", std::nullopt},
      {"vk0x", std::nullopt},
      {"vk0xfe", 254},
      {"vk0x1", 1},
      {"vk0x0x41", std::nullopt},
      {"vk0xg1", std::nullopt},
      {"vk0x41", 65},
      {"vk41", std::nullopt},
      {"escape", std::nullopt},
      {"plus", std::nullopt},
      {"+", std::nullopt},
      {"", std::nullopt},
      {"A", std::nullopt},
      {"aa", std::nullopt},
      {"f99999999999", std::nullopt},
      {"mouse99999999999999", std::nullopt},
      {"vk0xffffffffffffffff", std::nullopt},
  };
  for (const auto& [token, expected] : cases) {
    EXPECT_EQ(code_for_token(token), expected) << token;
  }
}

}  // namespace
}  // namespace sorrelvox
