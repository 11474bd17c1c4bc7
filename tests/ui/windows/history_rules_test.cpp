/*
 * Pins the pure functions behind the history list: status, time and app labels, the filter sets,
 * the outcome lines after an insert, and the export format and path. They take plain values, with
 * the current time and the UTC offset passed in, so no view or core is needed. Only the interface
 * language comes from outside, and the fixture sets it.
 */
#include "ui/windows/history_rules.h"

#include <gtest/gtest.h>

#include "i18n/translate.h"

namespace sorrelvox::ui {
namespace {

// The expected labels are English, so the language is set for each test and put back to "ru"
// afterwards.
class HistoryRulesTest : public ::testing::Test {
 protected:
  HistoryRulesTest() { i18n::set_language("en"); }
  ~HistoryRulesTest() override { i18n::set_language("ru"); }
};

// An empty status counts as no status, and an error code then goes unshown. An unknown status is
// shown as its raw text.
TEST_F(HistoryRulesTest, StatusLabels) {
  using S = std::optional<std::string>;
  EXPECT_EQ(status_label(std::nullopt, std::nullopt), "—");
  EXPECT_EQ(status_label(S(""), S("network_down")), "—");
  EXPECT_EQ(status_label(S("inserted"), std::nullopt), "Inserted");
  EXPECT_EQ(status_label(S("transcribe_failed"), S("network_down")),
            "Transcription error \u00b7 network_down");
  EXPECT_EQ(status_label(S("transcribe_failed"), S("")), "Transcription error");
  EXPECT_EQ(status_label(S("inserted"), S("network_down")), "Inserted");  // only failures name it
  EXPECT_EQ(status_label(S("archived"), std::nullopt), "archived");
}

TEST_F(HistoryRulesTest, FiltersSplitTheStatusesIntoFourSetsAndAll) {
  struct Case {
    const char* status;  // nullptr: no status
    const char* passes;  // the one filter besides "all" that shows it
  };
  const Case cases[] = {
      {"inserted", "delivered"},
      {"verify_impossible", "delivered"},
      {"withheld", "clipboard"},
      {"focus_lost", "clipboard"},
      {"left_on_clipboard", "clipboard"},
      {"pending_transcribe", "waiting"},
      {"pending_retry", "waiting"},
      {"blocked_secure", "other"},
      {"transcribe_failed", "other"},
      {"cancelled", "other"},
      {"too_short", "other"},
      {"empty", "other"},
      {"something_new", "other"},
      {nullptr, "other"},
  };
  for (const Case& c : cases) {
    const std::optional<std::string> status =
        c.status ? std::optional<std::string>(c.status) : std::nullopt;
    // Every key is tried against every status, so a status showing up under a second filter fails
    // as well as one missing from its own.
    for (std::string_view key : FILTER_KEYS) {
      const bool expected = key == "all" || key == c.passes;
      EXPECT_EQ(matches_filter(status, key), expected)
          << (c.status ? c.status : "(none)") << " / " << key;
    }
  }
}

// The date is shown only when the local day differs from today's. Eleven hours before 10:05 is
// 23:05 on the 17th in UTC; at three hours ahead the same moment is 02:05 on the 18th, still
// today.
TEST_F(HistoryRulesTest, TimeLabelsTodayAndEarlierInLocalTime) {
  const auto utc = [](std::int64_t) { return std::int64_t{0}; };
  const auto plus3 = [](std::int64_t) { return std::int64_t{3 * 3600}; };
  // 2026-12-18 10:05:30 UTC
  const std::int64_t now = 1797588330000;
  EXPECT_EQ(time_label(now - 60000, now, utc), "10:04");
  EXPECT_EQ(time_label(now - 11 * 3600000LL, now, utc), "17.12 23:05");
  EXPECT_EQ(time_label(now - 11 * 3600000LL, now, plus3), "02:05");  // local midnight moved
  EXPECT_EQ(time_label(1772323200000, now, utc), "01.03 00:00");     // 2026-03-01
  EXPECT_EQ(time_label(1709164800000, now, utc), "29.02 00:00");     // 2024-02-29
}

// Unknown and absent outcomes fall back to the clipboard line. One lower-case ".exe" is cut from
// an app name, and "\r\n" counts as a single line break.
TEST_F(HistoryRulesTest, InsertOutcomesAppLabelsAndOneLineTexts) {
  EXPECT_EQ(insert_outcome_line("inserted"), "Inserted.");
  EXPECT_EQ(insert_outcome_line("blocked_secure"), i18n::t("outcome.blocked_secure"));
  EXPECT_EQ(insert_outcome_line("withheld"), i18n::t("outcome.left_on_clipboard"));
  EXPECT_EQ(insert_outcome_line(std::nullopt), i18n::t("outcome.left_on_clipboard"));

  EXPECT_EQ(app_label(std::nullopt), "—");
  EXPECT_EQ(app_label(""), "—");
  EXPECT_EQ(app_label("notepad.exe"), "notepad");
  EXPECT_EQ(app_label("a.exe.exe"), "a.exe");
  EXPECT_EQ(app_label("WORD.EXE"), "WORD.EXE");
  EXPECT_EQ(app_label("gedit"), "gedit");

  EXPECT_EQ(one_line("one\r\ntwo\nthree\rfour"), "one ↵ two ↵ three ↵ four");
}

// An index outside the list falls back to txt. A different extension is kept and the right one
// added after it, and a file merely named "csv" still gets its ".csv".
TEST_F(HistoryRulesTest, ExportFormatByFileTypeAndExtensionAppendedOnlyWhenMissing) {
  EXPECT_EQ(export_format(0), "txt");
  EXPECT_EQ(export_format(1), "csv");
  EXPECT_EQ(export_format(2), "json");
  EXPECT_EQ(export_format(7), "txt");
  EXPECT_EQ(export_path("/tmp/out", "csv"), "/tmp/out.csv");
  EXPECT_EQ(export_path("/tmp/OUT.CSV", "csv"), "/tmp/OUT.CSV");
  EXPECT_EQ(export_path("/tmp/out.txt", "json"), "/tmp/out.txt.json");
  EXPECT_EQ(export_path("/tmp/csv", "csv"), "/tmp/csv.csv");
}

}  // namespace
}  // namespace sorrelvox::ui
