// The process-wide language and `t` over the real tables.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "i18n/tables.h"
#include "i18n/translate.h"

namespace sorrelvox::i18n {
namespace {

TEST(InterfaceLanguage, AcceptsOnlyTableCodesAndReportsTheLanguageInEffect) {
  struct Step {
    std::optional<std::string_view> ask;
    std::string_view in_effect;
  };
  // The steps share one process-wide language, so their order matters: "auto" leaves "en" in
  // effect after {"en", "en"} but "ru" after {"ru", "ru"}. An unlisted code, a different case, a
  // leading space or no value keeps the language that was set before.
  const Step steps[] = {
      {"ru", "ru"},   {"en", "en"},    {"auto", "en"}, {std::nullopt, "en"}, {"fr", "en"},
      {"EN", "en"},   {"RU", "en"},    {"", "en"},     {" ru", "en"},        {"ru", "ru"},
      {"auto", "ru"}, {"en-US", "ru"}, {"en", "en"},   {std::nullopt, "en"}, {"ru", "ru"},
  };
  for (const Step& step : steps) {
    EXPECT_EQ(set_language(step.ask), step.in_effect) << step.ask.value_or("<none>");
    EXPECT_EQ(current_language(), step.in_effect) << step.ask.value_or("<none>");
  }
}

TEST(InterfaceStrings, SpeaksTheCurrentLanguage) {
  // Set explicitly, because the language outlives a test and an earlier one may have left either
  // value.
  set_language("en");
  EXPECT_EQ(t("menu.exit"), "Exit");
  EXPECT_EQ(t("err.mic_busy.title"), "Microphone unavailable");
  set_language("ru");
  EXPECT_EQ(t("menu.exit"), "Выход");
  EXPECT_EQ(t("err.mic_busy.title"), "Микрофон недоступен");
}

TEST(InterfaceStrings, FillsPlaceholdersAndKeepsTheStoredTemplateOtherwise) {
  set_language("en");
  EXPECT_EQ(t("tray.offline"), "Sorrelvox — offline, {waiting} dictations waiting");
  EXPECT_EQ(t("tray.offline", {{"waiting", 3}}), "Sorrelvox — offline, 3 dictations waiting");
  // No value is given for {total}, so the stored template comes back whole, with {shown} unfilled
  // although 12 was passed for it.
  EXPECT_EQ(t("history.footer.page", {{"shown", 12}}),
            "{shown} shown · {total} records · text is kept forever");
  EXPECT_EQ(t("history.footer.page", {{"shown", 12}, {"total", 1500}, {"page", 100}}),
            "12 shown · 1500 records · text is kept forever");
  // "key" is an ordinary placeholder name.
  EXPECT_EQ(t("wizard.test.body", {{"key", "Ctrl + Alt + D / Mouse 4"}}),
            "Open any text field — Notepad, a chat, a search box. Hold Ctrl + Alt + D / Mouse 4, "
            "say a sentence, release.");
  // A dictated text is shown as spoken, even when it looks like a placeholder.
  EXPECT_EQ(t("wizard.test.got", {{"text", "{key}"}}), "Done. Last dictation: “{key}”");
  set_language("ru");
  EXPECT_EQ(t("clear.done", {{"rows", 2}, {"files", 1}}), "Удалено записей: 2, аудиофайлов: 1.");
}

TEST(InterfaceStrings, UnknownKeyShowsItself) {
  for (std::string_view language : LANGUAGES) {
    set_language(language);
    EXPECT_EQ(t("err.no_such_code.title"), "err.no_such_code.title");
    EXPECT_EQ(t("err.no_such_code.title", {{"x", 1}}), "err.no_such_code.title");
  }
}

TEST(InterfaceStrings, EveryKeyGivesItsOwnTableText) {
  const std::pair<std::string_view, Table> tables[] = {{"ru", STRINGS_RU}, {"en", STRINGS_EN}};
  for (const auto& [language, table] : tables) {
    set_language(language);
    for (const Entry& e : table) {
      // Without values `t` keeps the braces, so entries with placeholders can be compared with the
      // raw table text too.
      EXPECT_EQ(t(e.key), e.text) << language << " " << e.key;
    }
  }
}

TEST(InterfaceStrings, ReadersNeverSeeATornLanguageWhileItChanges) {
  set_language("ru");
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 4; ++r) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        const std::string title = t("tray.offline", {{"waiting", 2}});
        // The language may change between this read and the one above, so the title and the code
        // are each checked alone and not against each other.
        const std::string_view code = current_language();
        if (title != "Sorrelvox — offline, 2 dictations waiting" &&
            title != "Sorrelvox — нет сети, ждут расшифровки: 2")
          bad.fetch_add(1);
        if (code != "ru" && code != "en") bad.fetch_add(1);
      }
    });
  }
  // Even steps set "en" and odd ones "ru". The last step is 19999, so the loop ends in "ru", which
  // the final check relies on.
  for (int i = 0; i < 20000; ++i)
    set_language(i % 2 == 0 ? "en" : "ru");
  // Readers loop until they see this flag; joining them before it is set would wait forever.
  stop.store(true);
  for (std::thread& reader : readers)
    reader.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_EQ(current_language(), "ru");
}

}  // namespace
}  // namespace sorrelvox::i18n
