/*
 * Checks how the stored language setting becomes "ru" or "en", and how the system's language is
 * found when the setting is "auto". The system lookup is passed in as a function, so most cases
 * run on a stub; the last test goes through the real environment. The platform helpers are tested
 * on plain ids and locale strings.
 */
#include "core/ui_language/ui_language.h"

#include <gtest/gtest.h>

#include "platform/display_language.h"

namespace sorrelvox {
namespace {

TEST(ResolveUiLanguage, ExplicitChoicesNeverAskTheSystem) {
  // Counts the lookups: the system must be asked for "auto" and not for an explicit choice.
  int asked = 0;
  const auto russian = [&] {
    ++asked;
    return std::string("ru");
  };
  EXPECT_EQ(resolve_ui_language("en", russian), "en");
  EXPECT_EQ(resolve_ui_language("ru", russian), "ru");
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(resolve_ui_language("auto", russian), "ru");
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(resolve_ui_language("auto", [] { return std::string("en"); }), "en");
}

TEST(ResolveUiLanguage, AnythingElseIsRussian) {
  const auto english = [] { return std::string("en"); };
  // Each entry is JSON source, so the quoted ones are strings and the rest are other types. The
  // stub answers "en", so a result of "ru" shows that the system was not consulted.
  for (const char* value : {R"("fr")", "null", "5", R"("")", R"("EN")", "true", "[]"}) {
    EXPECT_EQ(resolve_ui_language_value(nlohmann::json::parse(value), english), "ru") << value;
  }
  EXPECT_EQ(resolve_ui_language_value(nlohmann::json("auto"), english), "en");
}

TEST(DisplayLanguage, RussianForAnyRegionOtherwiseEnglish) {
  // The low ten bits of the id hold the language and the rest the region: 0x0419 and 0x0819 both
  // give 0x19, while 0x0422 gives 0x22.
  EXPECT_EQ(platform::ui_language_from_langid(0x0419), "ru");  // Russian (Russia)
  EXPECT_EQ(platform::ui_language_from_langid(0x0819), "ru");  // Russian (Moldova)
  EXPECT_EQ(platform::ui_language_from_langid(0x0409), "en");  // English (United States)
  EXPECT_EQ(platform::ui_language_from_langid(0x0422), "en");  // Ukrainian
  // The language part ends at "_", "." or "@" and ignores case. It must be exactly "ru", so "rus"
  // below does not pass.
  for (const char* locale : {"ru_RU.UTF-8", "ru", "ru_UA", "RU_ru", "ru@latin", "ru.KOI8-R"}) {
    EXPECT_EQ(platform::ui_language_from_locale(locale), "ru") << locale;
  }
  for (const char* locale : {"en_US.UTF-8", "uk_UA.UTF-8", "C", "POSIX", "C.UTF-8", "", "rus"}) {
    EXPECT_EQ(platform::ui_language_from_locale(locale), "en") << locale;
  }
}

TEST(DisplayLanguage, MessagesLocaleFollowsThePosixOrder) {
  // The arguments stand in the order LC_ALL, LC_MESSAGES, LANG. The first one that is set and not
  // empty wins.
  EXPECT_EQ(platform::messages_locale("ru_RU", "en_US", "de_DE"), "ru_RU");
  EXPECT_EQ(platform::messages_locale("", "en_US", "ru_RU"), "en_US");
  EXPECT_EQ(platform::messages_locale(nullptr, nullptr, "ru_RU"), "ru_RU");
  EXPECT_EQ(platform::messages_locale(nullptr, "", ""), std::nullopt);
}

TEST(DisplayLanguage, TheSystemAnswerComesFromTheEnvironment) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows names the display language through its own calls, not the environment";
#else
  ::setenv("LC_ALL", "ru_RU.UTF-8", 1);
  // LC_ALL outranks the other locale variables, so the answer does not depend on what the machine
  // has in LANG.
  EXPECT_EQ(platform::system_ui_language(), "ru");
  EXPECT_EQ(resolve_ui_language("auto"), "ru");
  ::setenv("LC_ALL", "en_GB.UTF-8", 1);
  EXPECT_EQ(resolve_ui_language("auto"), "en");
  ::unsetenv("LC_ALL");
#endif
}

}  // namespace
}  // namespace sorrelvox
