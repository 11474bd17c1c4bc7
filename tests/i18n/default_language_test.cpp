// A fresh process speaks the default language; this executable runs nothing
// else, so no other test can have switched the language first.
#include <gtest/gtest.h>

#include "i18n/translate.h"

namespace sorrelvox::i18n {
namespace {

TEST(InterfaceDefaultLanguage, IsRussianUntilChanged) {
  EXPECT_EQ(DEFAULT_LANGUAGE, "ru");
  EXPECT_EQ(LANGUAGES.front(), "ru");
  EXPECT_EQ(current_language(), "ru");
  EXPECT_EQ(t("menu.toggle"), "Диктовка включена");
}

}  // namespace
}  // namespace sorrelvox::i18n
