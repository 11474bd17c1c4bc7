/*
 * Tests the binding value, a modifier mask paired with a key or mouse code, along with the action
 * names. Text is parsed into a binding, which prints back as canonical text or as a display form,
 * and a separate refusal check says whether it may be used. Parsing accepts more than the refusal
 * check does: vk0x10 and mouse1 both read and are then refused. Mouse button n has code 4095 + n,
 * far above the keyboard codes.
 */
#include "core/hooks/binding.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <unordered_set>

namespace sorrelvox {
namespace {

// The order carries meaning beyond this test, because a binding shared by two actions goes to the
// earlier one. Name lookup is exact: other case, a trailing space or a hyphen in place of the
// underscore finds nothing.
TEST(Actions, NamesAreStableAndInTheirFixedOrder) {
  const char* names[] = {"ptt", "toggle", "paste_last", "copy_last", "window"};
  ASSERT_EQ(ACTION_COUNT, 5u);
  for (std::size_t i = 0; i < ACTION_COUNT; ++i) {
    EXPECT_EQ(to_string(ACTIONS[i]), names[i]);
    EXPECT_EQ(action_from_string(names[i]), ACTIONS[i]);
    EXPECT_EQ(index_of(ACTIONS[i]), i);
  }
  for (const char* bad : {"", "PTT", "dictation", "ptt ", "paste-last"}) {
    EXPECT_FALSE(action_from_string(bad).has_value()) << bad;
  }
  EXPECT_TRUE(is_hold_action(ACTION_PTT));
  EXPECT_TRUE(is_required_action(ACTION_PTT));
  for (Action a : {ACTION_TOGGLE, ACTION_PASTE_LAST, ACTION_COPY_LAST, ACTION_WINDOW}) {
    EXPECT_FALSE(is_hold_action(a));
    EXPECT_FALSE(is_required_action(a));
  }
}

TEST(BindingValue, DropsForeignBitsAndHashesAsThePair) {
  // Only the four modifier bits of 0xFF survive, which makes the mask equal to MOD_ALL.
  Binding b(0xFF, 68);
  EXPECT_EQ(b.mods(), MOD_ALL);
  EXPECT_EQ(b, Binding(MOD_CTRL | MOD_ALT | MOD_SHIFT | MOD_WIN, 68));
  EXPECT_NE(Binding(MOD_CTRL, 68), Binding(MOD_ALT, 68));
  EXPECT_NE(Binding(MOD_CTRL, 68), Binding(MOD_CTRL, 69));

  std::unordered_set<Binding> set;
  for (int mods = 0; mods < 16; ++mods) {
    for (KeyCode code : {8, 68, 254, 4099, 4100})
      set.insert(Binding(mods, code));
  }
  // All 16 masks with 5 codes must stay 80 distinct members; a smaller set would mean that
  // equality merges different pairs.
  EXPECT_EQ(set.size(), 16u * 5u);
  // The 0x30 bits are dropped on construction, so this finds the plain Win entry.
  EXPECT_TRUE(set.contains(Binding(MOD_WIN | 0x30, 4099)));
}

// An empty expected value means the text must be refused.
struct TextCase {
  const char* text;
  std::optional<Binding> expected;
};

TEST(ParseBinding, ReadsGoodTextsAndRefusesBadOnes) {
  // Modifiers come first and exactly one key comes last. Case and blanks around a part are
  // ignored, but a blank inside a name is not, and a repeated modifier counts once. Numbered names
  // are bounded: f24 is 112 + 23 = 135 and mouse10 is 4096 + 9 = 4105, while f0, f25, mouse0 and
  // mouse11 fail. The hex form stops short of 0x00 and 0xff.
  const TextCase cases[] = {
      {"ctrl+alt+d", Binding(MOD_CTRL | MOD_ALT, 'D')},
      {"Ctrl + Alt + D", Binding(MOD_CTRL | MOD_ALT, 'D')},
      {"alt+control+d", Binding(MOD_CTRL | MOD_ALT, 'D')},
      {"  CTL+MENU+D\t", Binding(MOD_CTRL | MOD_ALT, 'D')},
      {"ctrl+ctrl+a", Binding(MOD_CTRL, 'A')},
      {"windows+w", Binding(MOD_WIN, 'W')},
      {"super+w", Binding(MOD_WIN, 'W')},
      {"meta+w", Binding(MOD_WIN, 'W')},
      {"lwin+w", Binding(MOD_WIN, 'W')},
      {"shift+win+alt+ctrl+f24", Binding(MOD_ALL, 135)},
      {"mouse4", Binding(0, 4099)},
      {"shift+mouse5", Binding(MOD_SHIFT, 4100)},
      {"mouse1", Binding(0, 4096)},
      {"mouse10", Binding(0, 4105)},
      {"f9", Binding(0, 120)},
      {"F1", Binding(0, 112)},
      {"vk0xb3", Binding(0, 179)},
      {"VK0XB3", Binding(0, 179)},
      {"vk0x41", Binding(0, 'A')},
      {"vk0x10", Binding(0, 16)},
      {"0", Binding(0, '0')},
      {"z", Binding(0, 'Z')},
      {"ctrl+=", Binding(MOD_CTRL, 187)},
      {"ctrl+\\", Binding(MOD_CTRL, 220)},
      {"ctrl+`", Binding(MOD_CTRL, 192)},
      {"esc", Binding(0, 27)},
      {"Space", Binding(0, 32)},
      {"pagedown", Binding(0, 34)},
      {"", std::nullopt},
      {" ", std::nullopt},
      {"+", std::nullopt},
      {"ctrl+", std::nullopt},
      {"+a", std::nullopt},
      {"ctrl++a", std::nullopt},
      {"ctrl+ +a", std::nullopt},
      {"shift", std::nullopt},
      {"ctrl+shift", std::nullopt},
      {"d+ctrl", std::nullopt},
      {"hyper+a", std::nullopt},
      {"rwin+a", std::nullopt},
      {"ctrl alt d", std::nullopt},
      {"ctrl+al t+d", std::nullopt},
      {"mouse0", std::nullopt},
      {"mouse11", std::nullopt},
      {"f0", std::nullopt},
      {"f25", std::nullopt},
      {"vk0x00", std::nullopt},
      {"vk0xff", std::nullopt},
      {"ctrl+plus", std::nullopt},
      {"\xc3\xa9", std::nullopt},
      {"ctrl+\xd0\x94", std::nullopt},
      {"\xe2\x84\xaa", std::nullopt},  // the Kelvin sign is not the letter k
  };
  for (const TextCase& c : cases) {
    EXPECT_EQ(parse_binding(c.text), c.expected) << '"' << c.text << '"';
  }
  // The explicit length keeps the zero byte in the text. Passed as a plain C string it would end
  // after the a, which is a valid binding.
  EXPECT_FALSE(parse_binding(std::string_view("a\0", 2)).has_value());
  EXPECT_FALSE(parse_binding(std::string(100, 'a')).has_value());
  EXPECT_FALSE(parse_binding(std::string(10000, '+')).has_value());
}

TEST(ParseBinding, RereadTextComesOutCanonical) {
  // Modifiers come out as ctrl, alt, shift, win whatever order they were typed in. A hex code
  // turns into its name where it has one, so 0x70 = 112 becomes f1, while 0x07 has none and stays
  // hex. Leading zeros vanish, as in mouse05 and f012.
  const std::pair<const char*, const char*> cases[] = {
      {"Ctrl + Alt + D", "ctrl+alt+d"},
      {"alt+control+d", "ctrl+alt+d"},
      {"vk0x41", "a"},
      {"VK0x70", "f1"},
      {"win+shift+ctrl+x", "ctrl+shift+win+x"},
      {"menu+mouse05", "alt+mouse5"},
      {"ctrl+ctrl+a", "ctrl+a"},
      {"SUPER + W", "win+w"},
      {"vk0x07", "vk0x07"},
      {"vk0x1b", "esc"},
      {"f012", "f12"},
  };
  for (const auto& [input, canonical] : cases) {
    auto binding = parse_binding(input);
    ASSERT_TRUE(binding.has_value()) << input;
    EXPECT_EQ(binding->text(), canonical) << input;
  }
}

TEST(BindingText, EveryAllowedBindingRoundTrips) {
  int allowed = 0;
  for (int mods = 0; mods <= MOD_ALL; ++mods) {
    // Runs past the last mouse code, 4105, and through the gap between keyboard and mouse codes.
    // Refused bindings are skipped, so the round trip is required only of those a user may set.
    for (KeyCode code = 0; code <= 4200; ++code) {
      Binding binding(mods, code);
      if (binding_refusal(binding)) continue;
      ++allowed;
      auto back = parse_binding(binding.text());
      ASSERT_TRUE(back.has_value()) << binding.text();
      EXPECT_EQ(*back, binding) << binding.text();
    }
  }
  // Guards against an empty pass: if the refusal check turned everything down, the loop above
  // would compare nothing. The floor is 16 * 200 = 3200 bindings.
  EXPECT_GT(allowed, 16 * 200);
}

TEST(BindingText, TextAndDisplayForms) {
  // The two forms can differ by more than case and spacing: code 37 is left in text but an arrow
  // in display. Only the text form is meant to be parsed again.
  const std::tuple<Binding, const char*, const char*> cases[] = {
      {Binding(MOD_CTRL | MOD_ALT, 'Z'), "ctrl+alt+z", "Ctrl + Alt + Z"},
      {Binding(0, 4099), "mouse4", "Mouse 4"},
      {Binding(MOD_WIN, 'W'), "win+w", "Win + W"},
      {Binding(0, 120), "f9", "F9"},
      {Binding(MOD_SHIFT, 4100), "shift+mouse5", "Shift + Mouse 5"},
      {Binding(0, 179), "vk0xb3", "VK 0xB3"},
      {Binding(MOD_ALL, 37), "ctrl+alt+shift+win+left", "Ctrl + Alt + Shift + Win + \u2190"},
      {Binding(MOD_CTRL, 189), "ctrl+-", "Ctrl + -"},
      {Binding(MOD_ALT, 46), "alt+delete", "Alt + Delete"},
  };
  for (const auto& [binding, text, display] : cases) {
    EXPECT_EQ(binding.text(), text);
    EXPECT_EQ(binding.display(), display);
  }
}

TEST(BindingRefusal, FirstApplicableRuleDecides) {
  // A modifier key is refused as the main key even with other modifiers in front. Keyboard codes 1
  // to 7 are out of range unless another rule names them, 8 is backspace and passes, and 254 still
  // passes. The reserved chords stay reserved with extra modifiers added, but ctrl+delete and
  // alt+l are free.
  const std::pair<const char*, std::optional<std::string_view>> cases[] = {
      {"vk0x10", "modifier"},
      {"vk0x11", "modifier"},
      {"ctrl+vk0xa2", "modifier"},
      {"vk0x5c", "modifier"},
      {"vk0xa5", "modifier"},
      {"esc", "esc"},
      {"ctrl+esc", "esc"},
      {"mouse1", "unhookable"},
      {"mouse2", "unhookable"},
      {"mouse3", "unhookable"},
      {"shift+mouse6", "unhookable"},
      {"mouse10", "unhookable"},
      {"mouse4", std::nullopt},
      {"ctrl+alt+shift+win+mouse5", std::nullopt},
      {"vk0x01", "range"},
      {"vk0x07", "range"},
      {"backspace", std::nullopt},
      {"vk0xfe", std::nullopt},
      {"ctrl+alt+delete", "reserved"},
      {"ctrl+alt+shift+delete", "reserved"},
      {"ctrl+alt+win+delete", "reserved"},
      {"ctrl+delete", std::nullopt},
      {"alt+delete", std::nullopt},
      {"win+l", "reserved"},
      {"ctrl+shift+win+l", "reserved"},
      {"alt+l", std::nullopt},
      {"ctrl+alt+d", std::nullopt},
      {"win+w", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    auto binding = parse_binding(text);
    // Stops the test on a text that does not parse, since the next line dereferences the result.
    ASSERT_TRUE(binding.has_value()) << text;
    EXPECT_EQ(binding_refusal(*binding), expected) << text;
  }
  // Codes no parser produces still get an answer.
  EXPECT_EQ(binding_refusal(Binding(0, 255)), "range");
  // One past mouse10, which is 4105.
  EXPECT_EQ(binding_refusal(Binding(0, 4106)), "range");
  EXPECT_EQ(binding_refusal(Binding(0, -5)), "range");
}

TEST(ParseBinding, ArbitraryBytesNeverCrash) {
  // A fixed seed gives the same texts on every run, so a failure can be repeated.
  std::mt19937 rng(20240917);
  const std::string alphabet = "ctrlaltshiftwinmousevk0xf+ 1234567890abcdef=-[]\\`;',./";
  for (int round = 0; round < 20000; ++round) {
    std::string text(rng() % 24, '\0');
    for (char& c : text) {
      // Even rounds use raw bytes, including zero and non-ASCII ones. Odd rounds draw from
      // characters found in real bindings, which gives the parser more texts that come close to
      // valid or are valid.
      c = (round % 2 == 0) ? static_cast<char>(rng() % 256) : alphabet[rng() % alphabet.size()];
    }
    auto binding = parse_binding(text);
    if (binding) {
      // Whatever reads must read back to itself from its canonical text.
      EXPECT_EQ(parse_binding(binding->text()), binding) << text;
      EXPECT_FALSE(binding->display().empty());
    }
  }
}

}  // namespace
}  // namespace sorrelvox
