/*
 * Checks how a table built from wire texts answers key and mouse events. match() gives at most one
 * action for a code and the held modifiers, while entries(), codes() and mods_relevant_codes()
 * expose the index. The cases fix the precedence: an exact modifier mask wins, a bare mouse
 * binding then accepts whatever modifiers are held, and a tie goes to the earlier action.
 */
#include <gtest/gtest.h>

#include "core/hooks/binding.h"
#include "core/hooks/binding_wire.h"

namespace sorrelvox {
namespace {

BindingTable table(const WireBindings& wire) {
  return table_from_wire(wire);
}

// An empty expected value means the event belongs to no action.
struct MatchCase {
  KeyCode code;
  int mods;
  std::optional<Action> expected;
};

void expect_matches(const BindingTable& t, std::initializer_list<MatchCase> cases) {
  for (const MatchCase& c : cases) {
    EXPECT_EQ(t.match(c.code, c.mods), c.expected) << "code " << c.code << " mods " << c.mods;
  }
}

TEST(BindingTableMatch, DefaultBindings) {
  BindingTable t = table(default_bindings());
  // Ctrl+Alt+D fails with a modifier missing and also with Shift added, whereas mouse4 (4099) is
  // bound bare and still fires under Win+Shift.
  expect_matches(t, {
                        {'D', MOD_CTRL | MOD_ALT, ACTION_PTT},
                        {'D', MOD_CTRL, std::nullopt},
                        {'D', MOD_CTRL | MOD_ALT | MOD_SHIFT, std::nullopt},
                        {'D', 0, std::nullopt},
                        {4099, 0, ACTION_PTT},
                        {4099, MOD_WIN | MOD_SHIFT, ACTION_PTT},
                        {4100, 0, std::nullopt},
                        {'T', MOD_CTRL | MOD_ALT, ACTION_TOGGLE},
                        {'Z', MOD_CTRL | MOD_ALT, ACTION_PASTE_LAST},
                        {'X', MOD_CTRL | MOD_ALT, ACTION_COPY_LAST},
                        {'B', MOD_CTRL | MOD_ALT, ACTION_WINDOW},
                        {'B', MOD_CTRL | MOD_ALT | 0x40, ACTION_WINDOW},  // foreign bits ignored
                    });
}

TEST(BindingTableMatch, ExactMasksOutrankABareMouseBinding) {
  // "mouse4" on ptt and shift+mouse4 on toggle.
  BindingTable t = table({{"ptt", {"mouse4"}}, {"toggle", {"shift+mouse4"}}});
  // Ctrl+Shift does not fall to the shift+mouse4 entry: a binding with modifiers needs its whole
  // mask and nothing more, so only the bare mouse4 fits.
  expect_matches(t, {
                        {4099, MOD_SHIFT, ACTION_TOGGLE},
                        {4099, MOD_CTRL, ACTION_PTT},
                        {4099, MOD_CTRL | MOD_SHIFT, ACTION_PTT},
                        {4099, 0, ACTION_PTT},
                    });
}

TEST(BindingTableMatch, KeyboardBindingsNeedTheExactMask) {
  BindingTable t = table({{"toggle", {"win+w", "z"}}, {"window", {"win+shift+w"}}});
  expect_matches(t, {
                        {'W', MOD_WIN, ACTION_TOGGLE},
                        {'W', MOD_WIN | MOD_SHIFT, ACTION_WINDOW},
                        {'W', 0, std::nullopt},
                        {'Z', 0, ACTION_TOGGLE},
                        {'Z', MOD_CTRL, std::nullopt},  // a bare z never swallows Ctrl+Z
                        {'Q', 0, std::nullopt},
                    });
}

// The wire names window before copy_last and toggle before ptt, yet the winner follows the fixed
// action order. The Alt held on mouse5 (4100) matters to neither action, since both bind it bare.
TEST(BindingTableMatch, SharedBindingGoesToTheEarlierAction) {
  BindingTable t = table(
      {{"window", {"f9"}}, {"copy_last", {"f9"}}, {"toggle", {"mouse5"}}, {"ptt", {"mouse5"}}});
  expect_matches(t, {{120, 0, ACTION_COPY_LAST}, {4100, MOD_ALT, ACTION_PTT}});
}

// Codes ascend first. Within 4099 the masks run from three modifiers down to none, Ctrl sorts
// before Shift, and the two equal Ctrl entries keep action order. Read this way, the first entry
// that fits is the one the match tests expect, so the bare entry has to come last.
TEST(BindingTableIndex, EntriesSortedByModifierCountThenMaskThenInsertion) {
  BindingTable t = table({{"ptt", {"mouse4", "ctrl+mouse4"}},
                          {"toggle", {"alt+shift+mouse4", "shift+mouse4"}},
                          {"paste_last", {"ctrl+mouse4"}},
                          {"window", {"ctrl+alt+shift+mouse4", "f1"}}});
  std::vector<BindingTable::Entry> expected = {
      {112, 0, ACTION_WINDOW},
      {4099, MOD_CTRL | MOD_ALT | MOD_SHIFT, ACTION_WINDOW},
      {4099, MOD_ALT | MOD_SHIFT, ACTION_TOGGLE},
      {4099, MOD_CTRL, ACTION_PTT},
      {4099, MOD_CTRL, ACTION_PASTE_LAST},
      {4099, MOD_SHIFT, ACTION_TOGGLE},
      {4099, 0, ACTION_PTT},
  };
  EXPECT_EQ(t.entries(), expected);
  EXPECT_EQ(t.codes(), (std::vector<KeyCode>{112, 4099}));
}

TEST(BindingTableIndex, ModifierStateMattersForKeysAndForMouseChordsOnly) {
  BindingTable t = table({{"ptt", {"ctrl+alt+d", "mouse4"}},
                          {"toggle", {"f9", "alt+mouse5"}},
                          {"window", {"mouse5"}}});
  EXPECT_EQ(t.codes(), (std::vector<KeyCode>{'D', 120, 4099, 4100}));
  // F9 (120) is listed although it is bound bare, because a key needs the exact mask, and here
  // that mask is empty. Mouse5 is listed because alt+mouse5 and bare mouse5 lead to different
  // actions. Mouse4 has only a bare entry, so modifiers cannot change its answer.
  EXPECT_EQ(t.mods_relevant_codes(), (std::vector<KeyCode>{'D', 120, 4100}));
  EXPECT_FALSE(t.mods_relevant(4099));  // the default Mouse 4 costs no key-state reads
  EXPECT_TRUE(t.mods_relevant(120));
  for (KeyCode code : {KeyCode{'D'}, 120, 4099, 4100})
    EXPECT_TRUE(t.is_bound(code));
  // Zero and negative codes must simply come back as unbound.
  for (KeyCode code : {KeyCode{'E'}, 27, 4098, 0, -1})
    EXPECT_FALSE(t.is_bound(code));
}

TEST(BindingTableActions, ListsInOrderAndEqualityByActions) {
  // An unknown action name drops its whole list, so f1 (112) stays unbound.
  BindingTable t = table({{"ptt", {"mouse4", "ctrl+alt+d"}}, {"bogus", {"f1"}}});
  EXPECT_EQ(t.for_action(ACTION_PTT),
            (std::vector<Binding>{Binding(0, 4099), Binding(MOD_CTRL | MOD_ALT, 'D')}));
  EXPECT_TRUE(t.for_action(ACTION_TOGGLE).empty());
  EXPECT_EQ(t.for_action("ptt").size(), 2u);
  EXPECT_TRUE(t.for_action("bogus").empty());
  EXPECT_FALSE(t.is_bound(112));

  // Equality looks at the parsed bindings, so spelling and modifier order do not count and the
  // dropped bogus action leaves no trace. The order of bindings within an action does count.
  EXPECT_EQ(t, table({{"ptt", {"Mouse4", "alt+ctrl+d"}}}));
  EXPECT_NE(t, table({{"ptt", {"ctrl+alt+d", "mouse4"}}}));
  EXPECT_EQ(BindingTable{}, EMPTY_TABLE);
  EXPECT_EQ(table({}), EMPTY_TABLE);
  EXPECT_TRUE(EMPTY_TABLE.codes().empty());
  EXPECT_FALSE(EMPTY_TABLE.match(4099, 0).has_value());
}

}  // namespace
}  // namespace sorrelvox
