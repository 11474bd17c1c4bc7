/*
 * Feeds JSON to the argument parsers and config patch functions and compares the typed results.
 * Search arguments are defaulted or clamped rather than refused, while the row id, cue, key and
 * rule parsers return no value for malformed input. A config patch is judged by patch_refusal,
 * which names the offending key, and written by apply_patch; config_view goes the other way, from
 * Config to JSON. The tests share no state and can run in any order.
 */
#include "core/services/request_args.h"

#include <gtest/gtest.h>

#include "core/services/config_patch.h"

namespace sorrelvox::services {
namespace {

Json parse(const char* text) {
  return Json::parse(text);
}

struct SearchCase {
  const char* message;
  SearchArgs want;
};

TEST(SearchArgs, ReadsLenientlyWithClampsAndDefaults) {
  const SearchCase cases[] = {
      {R"({})", {"", 50, 0}},
      {R"({"query":"  hello world \n","limit":10,"offset":5})", {"hello world", 10, 5}},
      {R"({"limit":0})", {"", 1, 0}},
      {R"({"limit":-7})", {"", 1, 0}},
      {R"({"limit":1000})", {"", 200, 0}},
      {R"({"limit":18446744073709551615})", {"", 200, 0}},
      {R"({"limit":"20"})", {"", 50, 0}},
      {R"({"limit":true})", {"", 50, 0}},
      {R"({"limit":12.5})", {"", 50, 0}},
      {R"({"limit":null})", {"", 50, 0}},
      {R"({"offset":-1})", {"", 50, 0}},
      {R"({"offset":10000001})", {"", 50, 10000000}},
      {R"({"offset":"3"})", {"", 50, 0}},
      {R"({"offset":false})", {"", 50, 0}},
      {R"({"query":5})", {"", 50, 0}},
      {R"({"query":["a"]})", {"", 50, 0}},
      {R"({"query":" \u00a0 "})", {"", 50, 0}},
      {R"({"query":"\"unbalanced"})", {"\"unbalanced", 50, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(search_args(parse(c.message)), c.want) << c.message;
  }
}

TEST(RowIdArg, OnlyIntegersThatAreNotBooleans) {
  EXPECT_EQ(row_id_arg(parse(R"({"row_id":7})")), 7);
  // A negative id is still well formed. Whether such a row exists is left to the lookup.
  EXPECT_EQ(row_id_arg(parse(R"({"row_id":-3})")), -3);
  // 7.0 equals 7 but is parsed as a floating-point number, so it is refused, and true must not be
  // read as 1.
  for (const char* bad : {R"({})", R"({"row_id":true})", R"({"row_id":"7"})", R"({"row_id":7.0})",
                          R"({"row_id":null})", R"({"row_id":[7]})"}) {
    EXPECT_FALSE(row_id_arg(parse(bad))) << bad;
  }
}

TEST(CueKindArg, ThreePreviewableCues) {
  EXPECT_EQ(cue_kind_arg(parse(R"({"kind":"start"})")), Cue::START);
  EXPECT_EQ(cue_kind_arg(parse(R"({"kind":"stop"})")), Cue::STOP);
  EXPECT_EQ(cue_kind_arg(parse(R"({"kind":"clipboard"})")), Cue::CLIPBOARD);
  // Names match exactly, including case, so START is refused although start is accepted.
  for (const char* bad : {R"({})", R"({"kind":"error"})", R"({"kind":"START"})", R"({"kind":1})",
                          R"({"kind":null})"}) {
    EXPECT_FALSE(cue_kind_arg(parse(bad))) << bad;
  }
}

TEST(KeyArg, StrippedPrintableAsciiOnly) {
  EXPECT_EQ(key_arg(parse(R"({"key":"gsk_abc123"})")), "gsk_abc123");
  // Only the ends are stripped. The inner space stays because it is printable ASCII.
  EXPECT_EQ(key_arg(parse(R"({"key":"  gsk_abc 123\t\n"})")), "gsk_abc 123");
  // The raw string needs the delimiter j because the key contains a closing parenthesis followed
  // by a quote, which would end a plain raw string early.
  EXPECT_EQ(key_arg(parse(R"j({"key":"~!@#$%^&*()"})j")), "~!@#$%^&*()");
  // A control character inside the key refuses it, as in a\nb, although the same newline at the
  // end is simply stripped. Non-ASCII letters are refused rather than dropped, so a key is never
  // silently altered in the middle.
  for (const char* bad :
       {R"({})", R"({"key":""})", R"({"key":"   "})", R"({"key":5})", R"({"key":null})",
        R"({"key":["gsk"]})", R"({"key":"gsk_ключ"})", R"({"key":"gsk\u0007abc"})",
        R"({"key":"gsk\u007fabc"})", R"({"key":"gsk_\u00e9"})", R"({"key":"a\nb"})"}) {
    EXPECT_FALSE(key_arg(parse(bad))) << bad;
  }
}

TEST(RulesArg, AcceptsWellFormedRulesAndTrimsPatterns) {
  const auto rules = rules_arg(parse(
      R"({"rules":[{"type":"normalize","pat":"  впс ","repl":"VPS"},
                   {"type":"replace","pat":"a|b","repl":"","enabled":false,"note":"x"}]})"));
  ASSERT_TRUE(rules);
  ASSERT_EQ(rules->size(), 2u);
  // This rule leaves enabled out and comes back as true. In the second rule the unknown note key
  // is ignored rather than refused.
  EXPECT_EQ((*rules)[0], (Rule{RuleType::NORMALIZE, "впс", "VPS", true}));
  EXPECT_EQ((*rules)[1], (Rule{RuleType::REPLACE, "a|b", "", false}));
  // An empty list is a valid result holding zero rules, distinct from the missing value that marks
  // a refusal.
  EXPECT_EQ(rules_arg(parse(R"({"rules":[]})"))->size(), 0u);
}

TEST(RulesArg, RefusesTheWholeListForAnyBadRule) {
  // The last entry puts a good rule before a bad one, so returning just the good part would show
  // up here. enabled must be a real boolean, which is why 1 is refused. A pattern of spaces is
  // refused because nothing is left after trimming.
  const char* bad[] = {
      R"({})",
      R"({"rules":{}})",
      R"({"rules":"x"})",
      R"({"rules":[1]})",
      R"({"rules":[{"type":"swap","pat":"a","repl":"b"}]})",
      R"({"rules":[{"pat":"a","repl":"b"}]})",
      R"({"rules":[{"type":"replace","repl":"b"}]})",
      R"({"rules":[{"type":"replace","pat":"a"}]})",
      R"({"rules":[{"type":"replace","pat":"   ","repl":"b"}]})",
      R"({"rules":[{"type":"replace","pat":5,"repl":"b"}]})",
      R"({"rules":[{"type":"replace","pat":"a","repl":null}]})",
      R"({"rules":[{"type":"replace","pat":"a","repl":"b","enabled":1}]})",
      R"({"rules":[{"type":"replace","pat":"a","repl":"b"},{"type":"x","pat":"a","repl":"b"}]})",
  };
  for (const char* m : bad)
    EXPECT_FALSE(rules_arg(parse(m))) << m;
}

TEST(RulesArg, AtMostFiveHundredRules) {
  Json rule = parse(R"({"type":"replace","pat":"a","repl":"b"})");
  Json message = Json::object();
  message["rules"] = Json::array();
  // Fills the list exactly to the cap, which must pass, before one more rule tips it over. The
  // loop follows RULE_CAP, so the number in the test name is not itself checked.
  for (std::size_t i = 0; i < RULE_CAP; ++i)
    message["rules"].push_back(rule);
  EXPECT_TRUE(rules_arg(message));
  message["rules"].push_back(rule);
  EXPECT_FALSE(rules_arg(message));
}

struct PatchCase {
  const char* patch;
  // No value means the patch is accepted. An empty object, or a patch that is not an object,
  // counts as refused and not as a harmless no-op.
  std::optional<std::string> refused;
};

TEST(PatchRefusal, EveryPatchableKeyWithItsCheck) {
  const std::string long_name(256, 'x');
  const std::string longest_name(255, 'x');
  const std::string cyrillic_255 = [] {
    std::string s;
    for (int i = 0; i < 255; ++i)
      s += "ж";
    return s;
  }();
  // Ranges include both ends: 1 to 10080 for retention_minutes, 1000 to 3600000 for max_hold_ms.
  // Integer settings refuse 60.0, while cue_volume takes the integers 0 and 1 as well as fractions
  // between them. groq_model, bindings and ptt_code appear in the view but are refused here. One
  // bad key refuses the whole patch, even after a good one, as language with schema_version shows.
  const PatchCase cases[] = {
      {R"({"language":"en"})", std::nullopt},
      {R"({"language":"ru"})", std::nullopt},
      {R"({"language":"de"})", "language"},
      {R"({"language":null})", "language"},
      {R"({"ui_language":"auto"})", std::nullopt},
      {R"({"ui_language":"fr"})", "ui_language"},
      {R"({"wizard_done":true})", std::nullopt},
      {R"({"wizard_done":1})", "wizard_done"},
      {R"({"audio_input_device":null})", std::nullopt},
      {R"({"audio_input_device":"USB mic"})", std::nullopt},
      {R"({"audio_input_device":5})", "audio_input_device"},
      {R"({"polish_enabled":false})", std::nullopt},
      {R"({"press_enter_after":"yes"})", "press_enter_after"},
      {R"({"retention_minutes":1})", std::nullopt},
      {R"({"retention_minutes":10080})", std::nullopt},
      {R"({"retention_minutes":0})", "retention_minutes"},
      {R"({"retention_minutes":10081})", "retention_minutes"},
      {R"({"retention_minutes":60.0})", "retention_minutes"},
      {R"({"max_hold_ms":1000})", std::nullopt},
      {R"({"max_hold_ms":3600000})", std::nullopt},
      {R"({"max_hold_ms":999})", "max_hold_ms"},
      {R"({"max_hold_ms":3600001})", "max_hold_ms"},
      {R"({"max_hold_ms":true})", "max_hold_ms"},
      {R"({"max_hold_ms":18446744073709551615})", "max_hold_ms"},
      {R"({"cue_preset":"chirp"})", std::nullopt},
      {R"({"cue_preset":"loud"})", "cue_preset"},
      {R"({"cue_volume":0})", std::nullopt},
      {R"({"cue_volume":1})", std::nullopt},
      {R"({"cue_volume":0.35})", std::nullopt},
      {R"({"cue_volume":1.01})", "cue_volume"},
      {R"({"cue_volume":-0.1})", "cue_volume"},
      {R"({"cue_volume":false})", "cue_volume"},
      {R"({"cue_start_enabled":false,"cue_stop_enabled":true})", std::nullopt},
      {R"({"cue_stop_enabled":null})", "cue_stop_enabled"},
      {R"({"groq_model":"x"})", "groq_model"},
      {R"({"bindings":{}})", "bindings"},
      {R"({"ptt_code":4099})", "ptt_code"},
      {R"({"language":"en","schema_version":2})", "schema_version"},
      {R"({})", ""},
      {R"([])", ""},
      {R"("language")", ""},
      {R"(null)", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(patch_refusal(parse(c.patch)), c.refused) << c.patch;
  }
  Json device = Json::object();
  device["audio_input_device"] = long_name;
  EXPECT_EQ(patch_refusal(device), "audio_input_device");
  device["audio_input_device"] = longest_name;
  EXPECT_EQ(patch_refusal(device), std::nullopt);
  // The limit of 255 counts characters. A byte count would refuse this name although it is as long
  // as the one just accepted.
  device["audio_input_device"] = cyrillic_255;  // 510 bytes, 255 characters
  EXPECT_EQ(patch_refusal(device), std::nullopt);
}

TEST(ApplyPatch, AssignsExactlyThePatchedKeys) {
  Config config;
  apply_patch(config, parse(R"({"language":"en","audio_input_device":"Mic","retention_minutes":
      10080,"cue_volume":0,"cue_start_enabled":false})"));
  // Starts from the defaults and sets the same five fields, so the comparison also proves that
  // apply_patch left the other fields alone. cue_volume arrives as the integer 0 and must be
  // stored as 0.0.
  Config want;
  want.language = "en";
  want.audio_input_device = "Mic";
  want.retention_minutes = 10080;
  want.cue_volume = 0.0;
  want.cue_start_enabled = false;
  EXPECT_EQ(config, want);
  // An explicit null clears the device, whereas a key left out of the patch keeps its value.
  apply_patch(config, parse(R"({"audio_input_device":null})"));
  EXPECT_FALSE(config.audio_input_device);
}

TEST(ConfigView, CarriesTheSettingsTheKeyFlagAndTheEffectiveLanguage) {
  Config config;
  // The view must still list an action that has no binding, as "window":[], rather than leave the
  // key out.
  config.bindings.erase("window");
  const Json view = config_view(config, true, "en");
  std::vector<std::string> keys;
  for (const auto& [key, value] : view.items())
    keys.push_back(key);
  // Compared in order, so adding, removing or moving a setting in the view means changing this
  // list as well.
  EXPECT_EQ(keys,
            (std::vector<std::string>{
                "language", "ui_language", "wizard_done", "ptt_code", "bindings",
                "audio_input_device", "groq_model", "polish_enabled", "press_enter_after",
                "retention_minutes", "max_hold_ms", "cue_preset", "cue_volume", "cue_start_enabled",
                "cue_stop_enabled", "has_groq_key", "ui_language_effective"}));
  EXPECT_EQ(view["bindings"].dump(),
            R"({"ptt":["ctrl+alt+d","mouse4"],"toggle":["ctrl+alt+t"],"paste_last":)"
            R"(["ctrl+alt+z"],"copy_last":["ctrl+alt+x"],"window":[]})");
  EXPECT_EQ(view["has_groq_key"], true);
  EXPECT_EQ(view["ui_language_effective"], "en");
  EXPECT_TRUE(view["audio_input_device"].is_null());
}

}  // namespace
}  // namespace sorrelvox::services
