/*
 * Feeds JSON to menu_items_from_wire and checks the items that come out. The result has two ways
 * of being without items: an empty list when the message holds nothing usable, and no list at all
 * when a command cannot be read. Labels and flags are read leniently, so no value tried for them
 * here causes a refusal.
 */
#include "core/tray/tray_menu.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace sorrelvox {
namespace {

using nlohmann::json;

TEST(MenuItemsFromWire, SkipsWhatIsNotAnItem) {
  // A lone object is not treated as a list of one item; the result is a present but empty list.
  EXPECT_EQ(menu_items_from_wire(json::object({{"command", 5}})), std::vector<TrayMenuItem>{});
  EXPECT_EQ(menu_items_from_wire(json("x")), std::vector<TrayMenuItem>{});
  const auto items = menu_items_from_wire(json::array({"x", {{"command", 5}, {"label", "A"}}}));
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), 1u);
  // The single true is `enabled`, which is on unless the message says otherwise.
  EXPECT_EQ((*items)[0], (TrayMenuItem{5, "A", false, true, false}));
}

TEST(MenuItemsFromWire, ReadsDefaultsAndSeparators) {
  const auto items =
      menu_items_from_wire(json::array({json::object(), {{"command", 0}, {"label", ""}}}));
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), 2u);
  for (const auto& item : *items) {
    // An object without fields and one with command 0 and an empty label both become separators.
    EXPECT_TRUE(item.is_separator());
    EXPECT_TRUE(item.enabled);
    EXPECT_FALSE(item.checked);
    EXPECT_FALSE(item.is_default);
  }
}

TEST(MenuItemsFromWire, CommandForms) {
  struct Case {
    json command;
    std::optional<int> expected;
  };
  // Fractions are cut towards zero, so -7.9 gives -7. Text may have spaces around it and a sign
  // but must be a whole number. 1e12 is a number too, yet it does not fit an int and is refused,
  // not wrapped.
  const Case cases[] = {
      {7, 7},
      {-3, -3},
      {7.9, 7},
      {-7.9, -7},
      {true, 1},
      {false, 0},
      {" 12 ", 12},
      {"+4", 4},
      {"-2", -2},
      {"1.5", std::nullopt},
      {"x", std::nullopt},
      {"", std::nullopt},
      {nullptr, std::nullopt},
      {json::array(), std::nullopt},
      {1e12, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto items =
        menu_items_from_wire(json::array({{{"command", c.command}, {"label", "L"}}}));
    if (!c.expected) {
      EXPECT_FALSE(items) << c.command.dump();
    } else {
      ASSERT_TRUE(items) << c.command.dump();
      EXPECT_EQ(items->at(0).command, *c.expected) << c.command.dump();
    }
  }
}

TEST(MenuItemsFromWire, OneBadCommandRefusesTheWholeMessage) {
  // The first item is valid, yet no shortened menu comes back.
  EXPECT_FALSE(menu_items_from_wire(
      json::array({{{"command", 1}, {"label", "ok"}}, {{"command", "nope"}}})));
}

TEST(MenuItemsFromWire, FlagsFollowTruth) {
  struct Case {
    json value;
    bool truth;
  };
  // Emptiness and zero count as false, anything else as true: "no" is a non-empty text and [0] a
  // non-empty array. A null `enabled` is therefore off, although a missing one is on.
  const Case cases[] = {{false, false},         {nullptr, false},         {0, false},   {"", false},
                        {json::array(), false}, {json::object(), false},  {true, true}, {1, true},
                        {"no", true},           {json::array({0}), true}, {0.5, true}};
  for (const auto& c : cases) {
    const auto items = menu_items_from_wire(json::array(
        {{{"command", 1}, {"checked", c.value}, {"enabled", c.value}, {"default", c.value}}}));
    ASSERT_TRUE(items);
    const auto& item = items->at(0);
    EXPECT_EQ(item.checked, c.truth) << c.value.dump();
    EXPECT_EQ(item.enabled, c.truth) << c.value.dump();
    EXPECT_EQ(item.is_default, c.truth) << c.value.dump();
  }
}

TEST(MenuItemsFromWire, LabelTakesTheTextForm) {
  const auto items = menu_items_from_wire(
      json::array({{{"command", 1}, {"label", 42}}, {{"command", 2}, {"label", nullptr}}}));
  ASSERT_TRUE(items);
  EXPECT_EQ(items->at(0).label, "42");
  // Null becomes an empty label, not the word "null".
  EXPECT_EQ(items->at(1).label, "");
  // An empty label alone does not make a separator; the command here is 2.
  EXPECT_FALSE(items->at(1).is_separator());
}

}  // namespace
}  // namespace sorrelvox
