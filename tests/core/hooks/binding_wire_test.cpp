/*
 * Covers the way from stored configuration to a usable table. normalize_bindings turns loose JSON
 * and an optional legacy code into a complete map, validate_bindings judges one proposed list and
 * names the first rule it breaks, and table_from_wire builds the match table. They differ in
 * strictness: table_from_wire drops what it cannot read but keeps bindings that validation
 * refuses, while normalize_bindings returns only lists that validation accepts. DEFAULTS is the
 * reference that many expected results start from.
 */
#include "core/hooks/binding_wire.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace sorrelvox {
namespace {

using nlohmann::json;
using Texts = std::vector<std::string>;

// Written out here instead of being taken from default_bindings(), so that a change to the shipped
// bindings shows up as a failing test.
const WireBindings DEFAULTS = {
    {"ptt", {"ctrl+alt+d", "mouse4"}}, {"toggle", {"ctrl+alt+t"}}, {"paste_last", {"ctrl+alt+z"}},
    {"copy_last", {"ctrl+alt+x"}},     {"window", {"ctrl+alt+b"}},
};

TEST(DefaultBindings, AreTheShippedTableAndAFreshCopy) {
  WireBindings first = default_bindings();
  EXPECT_EQ(first, DEFAULTS);
  // Damages the returned map to show that the next call still gives the full defaults.
  first["ptt"].clear();
  first.erase("window");
  EXPECT_EQ(default_bindings(), DEFAULTS);
  // Every shipped binding is allowed and canonical.
  for (const auto& [action, texts] : DEFAULTS) {
    for (const std::string& text : texts) {
      // A std::string converts implicitly to both string_view and json, so the cast settles which
      // parse_binding is called.
      auto binding = parse_binding(std::string_view(text));
      ASSERT_TRUE(binding.has_value()) << text;
      EXPECT_FALSE(binding_refusal(*binding).has_value()) << text;
      EXPECT_EQ(binding->text(), text);
    }
  }
}

TEST(ParseBindingJson, OnlyStringsRead) {
  EXPECT_EQ(parse_binding(json("ctrl+alt+d")), Binding(MOD_CTRL | MOD_ALT, 'D'));
  // A JSON value of the wrong type yields no binding and must not throw. The number 4099 is
  // refused as well, although it equals the code of mouse4.
  for (const json& value : {json(nullptr), json(4099), json(true), json::array({"mouse4"}),
                            json::object({{"mouse4", 1}}), json(4.5), json("")}) {
    EXPECT_FALSE(parse_binding(value).has_value()) << value.dump();
  }
}

// An empty expected value means the list is accepted.
struct ValidateCase {
  const char* action;
  json texts;
  std::optional<std::string_view> expected;
};

TEST(ValidateBindings, ChecksRunInOrderAndTheFirstFailureDecides) {
  // The action name is checked first, then that the value is an array, then its length, and only
  // then the entries. Five entries therefore give too_many even though some are unreadable.
  // Entries are judged from left to right, so ctrl+ before esc gives unreadable and the reverse
  // gives esc. An empty list fails for ptt, the required action, but is fine for toggle.
  // Duplicates are found on parsed bindings, so ctrl+alt+d equals alt+ctrl+d.
  const ValidateCase cases[] = {
      {"dictation", json::array({"mouse4"}), "bad_action"},
      {"dictation", json("mouse4"), "bad_action"},
      {"ptt", json("mouse4"), "bad_bindings"},
      {"ptt", json(nullptr), "bad_bindings"},
      {"ptt", json::object(), "bad_bindings"},
      {"ptt", json::array({"x", "bad", "ctrl+", 5, "y"}), "too_many"},
      {"ptt", json::array(), "empty"},
      {"toggle", json::array(), std::nullopt},
      {"ptt", json::array({"mouse4", 5}), "unreadable"},
      {"ptt", json::array({"ctrl+", "esc"}), "unreadable"},
      {"ptt", json::array({"esc", "ctrl+"}), "esc"},
      {"ptt", json::array({"shift"}), "unreadable"},
      {"ptt", json::array({"vk0x10"}), "modifier"},
      {"ptt", json::array({"mouse3"}), "unhookable"},
      {"ptt", json::array({"vk0x05"}), "range"},
      {"ptt", json::array({"win+l"}), "reserved"},
      {"ptt", json::array({"mouse4", "Mouse4"}), "duplicate"},
      {"ptt", json::array({"ctrl+alt+d", "alt+ctrl+d"}), "duplicate"},
      {"ptt", json::array({"mouse4", "shift+mouse4", "f9", "ctrl+alt+d"}), std::nullopt},
  };
  for (const ValidateCase& c : cases) {
    EXPECT_EQ(validate_bindings(c.action, c.texts), c.expected)
        << c.action << " " << c.texts.dump();
  }
}

TEST(ValidateBindings, TypedListGivesTheSameAnswers) {
  EXPECT_EQ(validate_bindings("window", Texts{"a", "b", "c", "d", "e"}), "too_many");
  EXPECT_EQ(validate_bindings("ptt", Texts{}), "empty");
  // An empty list is no failure in itself for an unknown name; the name is judged first.
  EXPECT_EQ(validate_bindings("nope", Texts{}), "bad_action");
  EXPECT_EQ(validate_bindings("ptt", Texts{"mouse4", "ctrl+ctrl+"}), "unreadable");
  EXPECT_EQ(validate_bindings("ptt", Texts{"mouse5"}), std::nullopt);
}

TEST(ValidateBindings, OneBindingNeverLandsOnTwoActions) {
  WireBindings others = DEFAULTS;
  // Two entries that the comparison has to pass over: a text that does not parse, and a name that
  // is no action but holds f9.
  others["copy_last"].push_back("not a binding");
  others["extra"] = {"f9"};
  const std::tuple<const char*, Texts, std::optional<std::string_view>> cases[] = {
      {"toggle", {"mouse4"}, "duplicate"},       // held by ptt
      {"toggle", {"Alt+Ctrl+D"}, "duplicate"},   // same binding, other spelling
      {"toggle", {"ctrl+alt+t"}, std::nullopt},  // its own current entry
      {"toggle", {"f9"}, std::nullopt},          // names outside the actions are skipped
      {"ptt", {"ctrl+alt+d", "shift+mouse4"}, std::nullopt},
      {"ptt", {"ctrl+alt+b"}, "duplicate"},
      {"window", {"f1"}, std::nullopt},  // unreadable entries elsewhere are ignored
  };
  for (const auto& [action, texts, expected] : cases) {
    // The map passed in still holds the action's current list. That list has to be left out of the
    // comparison, or saving an unchanged binding would be reported as a duplicate. Both overloads
    // must agree on each case.
    EXPECT_EQ(validate_bindings(action, texts, &others), expected) << action << " " << texts[0];
    EXPECT_EQ(validate_bindings(action, json(texts), &others), expected) << action;
  }
}

TEST(TableFromWire, KeepsWhatIsStoredWithoutRefusalRules) {
  // Six of the eight ptt entries survive. The unreadable junk and the repeated Mouse4 go, while
  // esc and mouse1 stay although validation refuses them, and the limit of four does not apply
  // here.
  WireBindings wire = {{"ptt", {"mouse4", "junk", "Mouse4", "esc", "mouse1", "a", "b", "c"}},
                       {"toggle", {"mouse4"}},
                       {"other", {"f1"}}};
  BindingTable t = table_from_wire(wire);
  EXPECT_EQ(t.for_action(ACTION_PTT),
            (std::vector<Binding>{Binding(0, 4099), Binding(0, 27), Binding(0, 4096),
                                  Binding(0, 'A'), Binding(0, 'B'), Binding(0, 'C')}));
  // A binding shared by two actions stays in both lists; the conflict is settled only in match(),
  // where ptt comes first.
  EXPECT_EQ(t.for_action(ACTION_TOGGLE), (std::vector<Binding>{Binding(0, 4099)}));
  EXPECT_EQ(t.match(4099, 0), ACTION_PTT);
  EXPECT_FALSE(t.is_bound(112));

  // Entries that are not strings are skipped one by one, and a value that is not an array counts
  // as an empty list. The lone string f9 therefore binds nothing here, whereas normalize_bindings
  // accepts a single string as a list of one.
  json raw = {{"ptt", {"mouse5", 7, nullptr, "mouse5"}},
              {"toggle", nullptr},
              {"window", "f9"},
              {"copy_last", {"f2"}}};
  BindingTable from_json = table_from_wire(raw);
  EXPECT_EQ(from_json.for_action(ACTION_PTT), (std::vector<Binding>{Binding(0, 4100)}));
  EXPECT_TRUE(from_json.for_action(ACTION_TOGGLE).empty());
  EXPECT_TRUE(from_json.for_action(ACTION_WINDOW).empty());
  EXPECT_EQ(from_json.for_action(ACTION_COPY_LAST), (std::vector<Binding>{Binding(0, 113)}));
  for (const json& bad : {json(nullptr), json::array({"mouse4"}), json("mouse4")}) {
    EXPECT_EQ(table_from_wire(bad), EMPTY_TABLE) << bad.dump();
  }
  EXPECT_EQ(table_from_wire(json(DEFAULTS)), table_from_wire(DEFAULTS));
}

TEST(PttCodeFor, FirstModifierFreeDictationEntry) {
  // Only ptt entries without modifiers count, and the first readable one wins. The defaults skip
  // ctrl+alt+d and give mouse4, 4099; the second case also skips junk and gives f9, 120, ahead of
  // mouse5. A bare mouse4 on toggle does not count.
  const std::pair<WireBindings, std::optional<KeyCode>> cases[] = {
      {DEFAULTS, 4099},
      {{{"ptt", {"ctrl+alt+d", "junk", "f9", "mouse5"}}}, 120},
      {{{"ptt", {"ctrl+alt+d", "shift+mouse4"}}}, std::nullopt},
      {{{"ptt", {}}}, std::nullopt},
      {{{"toggle", {"mouse4"}}}, std::nullopt},
  };
  for (const auto& [wire, expected] : cases)
    EXPECT_EQ(ptt_code_for(wire), expected);
}

// ptt_code is 64 bits wide so that a stored value such as 2^40 reaches the function whole and can
// be rejected there, not cut down to some valid code.
struct NormalizeCase {
  const char* name;
  json raw;
  std::optional<std::int64_t> ptt_code;
  WireBindings expected;
};

// Replaces the whole list of each named action and leaves the others at their defaults.
WireBindings defaults_with(std::initializer_list<std::pair<const char*, Texts>> changes) {
  WireBindings out = DEFAULTS;
  for (const auto& [action, texts] : changes)
    out[action] = texts;
  return out;
}

// The legacy code is used only when the map holds no known action. A usable code goes in front of
// ctrl+alt+d, so 120 gives f9 then ctrl+alt+d. An unusable one, such as 300, 27 or -1, leaves
// ctrl+alt+d alone, without the default mouse4.
TEST(NormalizeBindings, WhatTheConfigurationHoldsAfterLoading) {
  // The limit of four counts kept entries, so f3 still fits after several bad ones. Earlier
  // actions claim bindings first, and a missing action claims its default: window loses ctrl+alt+t
  // to the absent toggle. An empty ptt gets whichever of its defaults are free. If both are taken,
  // ctrl+alt+d is removed from its holder, so toggle with f2, ctrl+alt+d, f3 keeps f2, f3.
  const NormalizeCase cases[] = {
      {"not a map", json::array({"mouse4"}), std::nullopt, DEFAULTS},
      {"null", json(nullptr), 4100, defaults_with({{"ptt", {"mouse5", "ctrl+alt+d"}}})},
      {"empty map", json::object(), std::nullopt, DEFAULTS},
      {"legacy mouse4", json::object({{"junk", 1}}), 4099,
       defaults_with({{"ptt", {"mouse4", "ctrl+alt+d"}}})},
      {"legacy unreadable code", json::object(), 300, defaults_with({{"ptt", {"ctrl+alt+d"}}})},
      {"legacy refused code", json::object(), 27, defaults_with({{"ptt", {"ctrl+alt+d"}}})},
      {"legacy negative code", json::object(), -1, defaults_with({{"ptt", {"ctrl+alt+d"}}})},
      {"legacy huge code", json::object(), std::int64_t{1} << 40,
       defaults_with({{"ptt", {"ctrl+alt+d"}}})},
      {"legacy keyboard code", json::object(), 120, defaults_with({{"ptt", {"f9", "ctrl+alt+d"}}})},
      {"legacy code ignored once any action is present", json::object({{"toggle", {"f2"}}}), 4100,
       defaults_with({{"toggle", {"f2"}}})},
      {"empty ptt refilled around a taken default",
       json::object({{"ptt", json::array()}, {"toggle", {"ctrl+alt+d"}}}), std::nullopt,
       defaults_with({{"ptt", {"mouse4"}}, {"toggle", {"ctrl+alt+d"}}})},
      {"empty one-shot list stays empty", json::object({{"window", json::array()}}), std::nullopt,
       defaults_with({{"window", {}}})},
      {"single string and odd values",
       json::object({{"ptt", "Mouse5"}, {"toggle", 5}, {"window", nullptr}}), std::nullopt,
       defaults_with({{"ptt", {"mouse5"}}, {"toggle", {}}, {"window", {}}})},
      {"canonical, readable, allowed, unique, at most four",
       json::object({{"ptt",
                      {"Alt + Ctrl + D", "junk", 4, "esc", "mouse1", "win+l", "ctrl+alt+d", "f1",
                       "f2", "f3", "f4"}}}),
       std::nullopt, defaults_with({{"ptt", {"ctrl+alt+d", "f1", "f2", "f3"}}})},
      {"an earlier action keeps a shared binding",
       json::object({{"ptt", {"f9"}}, {"window", {"F9", "ctrl+alt+t"}}}), std::nullopt,
       defaults_with({{"ptt", {"f9"}}, {"window", {}}})},
      {"ptt left with nothing usable takes its first default back",
       json::object({{"ptt", {"esc", "junk"}}, {"toggle", {"mouse4"}}, {"window", {"ctrl+alt+d"}}}),
       std::nullopt,
       defaults_with({{"ptt", {"ctrl+alt+d"}}, {"toggle", {"mouse4"}}, {"window", {}}})},
      {"an empty ptt takes its first default back from the action holding both",
       json::object({{"ptt", json::array()}, {"toggle", {"ctrl+alt+d", "mouse4"}}}), std::nullopt,
       defaults_with({{"ptt", {"ctrl+alt+d"}}, {"toggle", {"mouse4"}}})},
      {"the holder keeps the rest of its list in order",
       json::object({{"ptt", json::array()},
                     {"toggle", {"f2", "ctrl+alt+d", "f3"}},
                     {"window", {"mouse4"}}}),
       std::nullopt,
       defaults_with({{"ptt", {"ctrl+alt+d"}}, {"toggle", {"f2", "f3"}}, {"window", {"mouse4"}}})},
      {"a default written another way still counts as held",
       json::object(
           {{"ptt", {"esc"}}, {"paste_last", {"Ctrl + Alt + D"}}, {"copy_last", {"mouse4"}}}),
       std::nullopt,
       defaults_with({{"ptt", {"ctrl+alt+d"}}, {"paste_last", {}}, {"copy_last", {"mouse4"}}})},
      {"unknown action names are dropped", json::object({{"dictate", {"f5"}}}), std::nullopt,
       DEFAULTS},
  };
  // The whole map is compared, so actions a case does not mention must come out at their defaults
  // and unknown names must be gone.
  for (const NormalizeCase& c : cases) {
    EXPECT_EQ(normalize_bindings(c.raw, c.ptt_code), c.expected) << c.name;
  }
}

TEST(NormalizeBindings, ResultIsStableAndValid) {
  // The last two inputs have both ptt defaults held by other actions, so they go through the step
  // that takes one back.
  const json inputs[] = {
      json::object(),
      json::object({{"ptt", {"mouse5", "shift+mouse5", "ctrl+f1", "junk", "alt+mouse5"}},
                    {"toggle", {"mouse5", "win+w"}},
                    {"paste_last", json::array()}}),
      json::object({{"ptt", json::array()}, {"toggle", {"ctrl+alt+d", "mouse4"}}}),
      json::object({{"ptt", {"esc"}}, {"window", {"mouse4", "ctrl+alt+d"}}}),
  };
  for (const json& raw : inputs) {
    WireBindings once = normalize_bindings(raw, std::nullopt);
    // Normalizing its own output must change nothing; otherwise bindings could shift each time a
    // saved configuration is loaded.
    EXPECT_EQ(normalize_bindings(json(once), std::nullopt), once) << raw.dump();
    for (const auto& [action, texts] : once) {
      // Passing the full result as the other actions also proves that no binding ended up on two
      // of them.
      EXPECT_EQ(validate_bindings(action, texts, &once), std::nullopt) << action;
    }
  }
}

}  // namespace
}  // namespace sorrelvox
