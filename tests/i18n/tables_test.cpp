// Properties of the two string tables themselves: the key set the rest of
// the system builds and reads, matching placeholders, verbatim English, and
// Russian that is really written in Russian.
#include "i18n/tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/machine/codes.h"
#include "i18n/placeholders.h"
#include "i18n/translate.h"

namespace sorrelvox::i18n {
namespace {

// Every key, group by group, as callers across both processes use them.
constexpr std::string_view PRODUCT_KEYS[] = {
    // app (1)
    "app.name",
    // common (10)
    "common.back",
    "common.next",
    "common.skip",
    "common.done",
    "common.close",
    "common.cancel",
    "common.retry",
    "common.change",
    "common.dash",
    "common.system_default",
    // tray (7)
    "tray.idle",
    "tray.recording",
    "tray.transcribing",
    "tray.queue",
    "tray.offline",
    "tray.stopped",
    "tray.error",
    // menu (4)
    "menu.settings",
    "menu.history",
    "menu.toggle",
    "menu.exit",
    // err (30)
    "err.mic_denied.title",
    "err.mic_denied.action",
    "err.mic_busy.title",
    "err.mic_busy.action",
    "err.no_api_key.title",
    "err.no_api_key.action",
    "err.key_invalid.title",
    "err.key_invalid.action",
    "err.rate_limited.title",
    "err.rate_limited.action",
    "err.network_down.title",
    "err.network_down.action",
    "err.provider_error.title",
    "err.provider_error.action",
    "err.paste_failed.title",
    "err.paste_failed.action",
    "err.clipboard_busy.title",
    "err.clipboard_busy.action",
    "err.focus_lost.title",
    "err.focus_lost.action",
    "err.window_elevated.title",
    "err.window_elevated.action",
    "err.secure_field.title",
    "err.secure_field.action",
    "err.hook_dead.title",
    "err.hook_dead.action",
    "err.clip_too_long.title",
    "err.clip_too_long.action",
    "err.audio_unreadable.title",
    "err.audio_unreadable.action",
    // settings (94)
    "settings.title",
    "settings.section.general",
    "settings.section.bindings",
    "settings.section.mic",
    "settings.section.sounds",
    "settings.section.stt",
    "settings.section.dictionary",
    "settings.section.about",
    "settings.autostart",
    "settings.autostart.hint",
    "settings.autostart.disabled_by_windows",
    "settings.autostart.unavailable",
    "settings.autostart.failed",
    "settings.ui_language",
    "settings.ui_language.hint",
    "settings.ui_language.auto",
    "settings.plashka",
    "settings.plashka.hint",
    "settings.binding.ptt",
    "settings.binding.toggle",
    "settings.binding.paste",
    "settings.binding.copy",
    "settings.binding.window",
    "settings.binding.add",
    "settings.binding.remove",
    "settings.binding.none",
    "settings.binding.full",
    "settings.binding.last",
    "settings.binding.note",
    "settings.mic.device",
    "settings.mic.hint",
    "settings.mic.check",
    "settings.mic.unavailable",
    "settings.mic.ranked",
    "settings.mic.checking",
    "settings.sounds.preset",
    "settings.sounds.preset.hint",
    "settings.sounds.preset.classic",
    "settings.sounds.preset.soft",
    "settings.sounds.preset.bright",
    "settings.sounds.preset.deep",
    "settings.sounds.preset.chirp",
    "settings.sounds.start",
    "settings.sounds.start.hint",
    "settings.sounds.stop",
    "settings.sounds.stop.hint",
    "settings.sounds.volume",
    "settings.sounds.volume.hint",
    "settings.sounds.volume.value",
    "settings.sounds.preview",
    "settings.sounds.preview.hint",
    "settings.sounds.preview.start",
    "settings.sounds.preview.stop",
    "settings.sounds.preview.clipboard",
    "settings.sounds.note",
    "settings.language",
    "settings.language.hint",
    "settings.key",
    "settings.key.hint",
    "settings.key.saved",
    "settings.key.missing",
    "settings.key.replace",
    "settings.polish",
    "settings.polish.hint",
    "settings.model",
    "settings.model.hint",
    "settings.rule.type",
    "settings.rule.heard",
    "settings.rule.written",
    "settings.rule.enabled",
    "settings.rule.add",
    "settings.rule.edit",
    "settings.rule.delete",
    "settings.rule.toggle",
    "settings.rule.dialog",
    "settings.rule.heard_field",
    "settings.rule.enabled_field",
    "settings.rule.incomplete",
    "settings.rule.type.normalize",
    "settings.rule.type.replace",
    "settings.about.version",
    "settings.about.repo",
    "settings.about.logs",
    "settings.about.logs.hint",
    "settings.about.logs.open",
    "settings.about.data",
    "settings.about.data.hint",
    "settings.about.data.clear",
    "settings.about.data.soon",
    "settings.about.wizard",
    "settings.about.wizard.hint",
    "settings.about.wizard.run",
    "settings.rejected",
    "settings.rule.rejected",
    // binding (1)
    "binding.code",
    // clear (7)
    "clear.title",
    "clear.body",
    "clear.stays",
    "clear.confirm",
    "clear.busy",
    "clear.failed",
    "clear.done",
    // language (2)
    "language.ru",
    "language.en",
    // history (28)
    "history.title",
    "history.search.hint",
    "history.find",
    "history.export",
    "history.insert",
    "history.copy",
    "history.column.time",
    "history.column.text",
    "history.column.app",
    "history.column.status",
    "history.filter.all",
    "history.filter.delivered",
    "history.filter.clipboard",
    "history.filter.waiting",
    "history.filter.other",
    "history.footer.page",
    "history.footer.found",
    "history.footer.select",
    "history.footer.cleared",
    "history.footer.search_failed",
    "history.footer.insert_failed",
    "history.footer.copied",
    "history.footer.clipboard_busy",
    "history.footer.export_failed",
    "history.footer.exported",
    "history.export.dialog",
    "history.export.file",
    "history.export.wildcard",
    // status (12)
    "status.inserted",
    "status.left_on_clipboard",
    "status.withheld",
    "status.focus_lost",
    "status.verify_impossible",
    "status.blocked_secure",
    "status.pending_transcribe",
    "status.pending_retry",
    "status.transcribe_failed",
    "status.cancelled",
    "status.too_short",
    "status.empty",
    // outcome (5)
    "outcome.inserted",
    "outcome.verify_impossible",
    "outcome.left_on_clipboard",
    "outcome.focus_lost",
    "outcome.blocked_secure",
    // capture (22)
    "capture.title",
    "capture.prompt.ptt",
    "capture.prompt.toggle",
    "capture.prompt.paste_last",
    "capture.prompt.copy_last",
    "capture.prompt.window",
    "capture.hint",
    "capture.error.duplicate",
    "capture.error.too_many",
    "capture.error.empty",
    "capture.error.esc",
    "capture.error.unhookable",
    "capture.error.reserved",
    "capture.error.range",
    "capture.error.modifier",
    "capture.error.unreadable",
    "capture.error.bad_bindings",
    "capture.error.bad_action",
    "capture.error.bad_slot",
    "capture.error.busy",
    "capture.error.store_failed",
    "capture.error.rejected",
    // wizard (60)
    "wizard.title",
    "wizard.step_of",
    "wizard.finish",
    "wizard.later",
    "wizard.reopen_hint",
    "wizard.mic.title",
    "wizard.mic.body",
    "wizard.mic.check",
    "wizard.mic.ok",
    "wizard.mic.denied",
    "wizard.mic.busy",
    "wizard.mic.none",
    "wizard.mic.silent",
    "wizard.mic.level",
    "wizard.mic.settings",
    "wizard.language.title",
    "wizard.language.body",
    "wizard.language.dictation",
    "wizard.language.ui",
    "wizard.hotkey.title",
    "wizard.hotkey.body",
    "wizard.hotkey.current",
    "wizard.hotkey.change",
    "wizard.hotkey.primary",
    "wizard.hotkey.fallback",
    "wizard.hotkey.empty",
    "wizard.hotkey.warning",
    "wizard.hotkey.note",
    "wizard.driver.title",
    "wizard.driver.body",
    "wizard.driver.why",
    "wizard.driver.how",
    "wizard.driver.done",
    "wizard.driver.optional",
    "wizard.stt.title",
    "wizard.stt.warning",
    "wizard.stt.body",
    "wizard.key.title",
    "wizard.key.body",
    "wizard.key.open",
    "wizard.key.field",
    "wizard.key.save",
    "wizard.key.stored",
    "wizard.key.checking",
    "wizard.key.ok",
    "wizard.key.invalid",
    "wizard.key.network",
    "wizard.key.empty",
    "wizard.key.failed",
    "wizard.key.privacy",
    "wizard.test.title",
    "wizard.test.body",
    "wizard.test.waiting",
    "wizard.test.got",
    "wizard.test.status",
    "wizard.test.tray",
    "wizard.test.autostart",
    "wizard.done.title",
    "wizard.done.body",
    "wizard.done.nokey",
};

// Keeps a table next to its code, so that a failure inside a loop over the tables can say which
// language it came from.
struct Language {
  std::string_view code;
  Table table;
};
// Written by hand and not derived from LANGUAGES: a language added there is covered by the loops
// below only once it has a row here.
const Language BOTH[] = {{"ru", STRINGS_RU}, {"en", STRINGS_EN}};

// An absent key gives a marker that contains the key, so a comparison fails with a readable
// message instead of a null access. The result is a fresh string: a view of it is valid only as
// long as that string lives, which matters where callers pass the result on as a view.
std::string text_of(Table table, std::string_view key) {
  const auto found = find_template(table, key);
  return found ? std::string(*found) : "<missing " + std::string(key) + ">";
}

// A set drops order and repeats, since two languages may place the same placeholders differently
// in a sentence. A malformed template gives a marker that cannot be a real name, because "<" is
// not allowed in one. Two malformed templates therefore compare equal here, and callers that
// compare two results must check validity separately.
std::set<std::string_view> names_in(std::string_view tmpl) {
  const auto names = placeholder_names(tmpl);
  if (!names) return {"<malformed>"};
  return {names->begin(), names->end()};
}

// Code points of a UTF-8 text; nullopt when the bytes are not valid UTF-8.
std::optional<std::vector<char32_t>> decode_utf8(std::string_view text) {
  // Each round reads a lead byte, which tells how many continuation bytes follow and holds the top
  // bits of the code point; every continuation byte then adds six bits. For "П", bytes D0 9F: 0xD0
  // & 0x1F is 0x10, shifted by six it is 0x400, and with 0x1F from the second byte it becomes
  // 0x41F.
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    int extra = 0;
    char32_t cp = 0;
    // An ASCII byte stands for itself; extra stays 0, so the continuation loop is skipped.
    if (lead < 0x80) {
      cp = lead;
    } else if ((lead & 0xE0) == 0xC0 && lead >= 0xC2) {
      // The condition above has already refused leads C0 and C1, which could only encode values
      // below 0x80. That is why the later check for overlong forms does not need a case for two
      // bytes.
      extra = 1, cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      // Three bytes in all. For the dash, E2 80 94: the lead leaves 2, the next byte makes it
      // 0x80, and the last makes it 0x2014.
      extra = 2, cp = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0 && lead <= 0xF4) {
      // Four bytes in all. Leads above F4 would start past U+10FFFF and are refused by the
      // condition; F4 itself can still go past it, which is caught after the bits are joined.
      extra = 3, cp = lead & 0x07;
    } else {
      // Reached by a continuation byte standing where a lead is expected, by C0 and C1, and by F5
      // and above.
      return std::nullopt;
    }
    // i + extra is the index of the last byte of this sequence, so it must be below the size. With
    // five bytes, i = 4 and extra = 1 the index would be 5: the text is cut off, and the loop
    // below would read past its end.
    if (i + static_cast<std::size_t>(extra) >= text.size() && extra > 0) return std::nullopt;
    for (int k = 1; k <= extra; ++k) {
      const auto byte = static_cast<unsigned char>(text[i + k]);
      // A continuation byte has the top bits 10; anything else means that the sequence broke off
      // early.
      if ((byte & 0xC0) != 0x80) return std::nullopt;
      cp = (cp << 6) | (byte & 0x3F);
    }
    // Refuses values that have the right byte pattern but are not valid UTF-8. E0 80 AF decodes to
    // 0x2F, which belongs in one byte; F4 90 80 80 decodes to 0x110000, past the last code point;
    // D800 to DFFF are surrogates, which UTF-8 does not encode.
    if ((extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return std::nullopt;
    out.push_back(cp);
    // Steps over the lead and its continuation bytes, so the next round starts at a lead again.
    // The for loop has no step of its own.
    i += static_cast<std::size_t>(extra) + 1;
  }
  return out;
}

// The basic Cyrillic block. It holds the whole Russian alphabet, including Ё (0x401) and ё
// (0x451), which lie outside the run from А to я (0x410 to 0x44F).
bool is_cyrillic(char32_t cp) {
  return cp >= 0x0400 && cp <= 0x04FF;
}
// Besides the ASCII letters this takes in the accented range from 0xC0 to 0x24F. The quotes « and
// » (0xAB, 0xBB) and the middle dot (0xB7) lie below that range, so they separate words and do not
// become part of them.
bool is_latin(char32_t cp) {
  return (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z') || (cp >= 0xC0 && cp <= 0x24F);
}

// The runs of Latin letters in `text`, placeholders left out.
std::vector<std::string> latin_words(std::string_view text) {
  // Works in two passes: placeholders are replaced by spaces first, then the rest is decoded and
  // cut at every character that is not a Latin letter. "Ctrl+V: {key}" gives "Ctrl" and "V", and
  // the placeholder's name does not count as a word.
  std::string stripped;
  // Null for a malformed template. Its braces are then left in the text, where they only act as
  // separators, and the letters between them are reported as words.
  const auto names = placeholder_names(text);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '{' && names) {
      // Moves to the closing brace, and the loop's own increment then steps past it. The search
      // cannot come up empty, because a valid list of names means that every opening brace is
      // closed.
      i = text.find('}', i);
      // The space keeps the letters on both sides of a placeholder apart; without it "a{n}b" would
      // be read as the single word "ab".
      stripped += ' ';
      continue;
    }
    stripped += text[i];
  }
  std::vector<std::string> words;
  std::string word;
  // Text that is not valid UTF-8 yields no words at all; that it is valid is checked by its own
  // test.
  for (char32_t cp : decode_utf8(stripped).value_or(std::vector<char32_t>{})) {
    // The split by 0x80 keeps the cast to char lossless. A word such as "naïve" comes out as
    // "na?ve", one word that matches no listed name, and not as two harmless-looking halves.
    if (is_latin(cp) && cp < 0x80) {
      word += static_cast<char>(cp);
    } else if (is_latin(cp)) {
      word += '?';  // a non-ASCII Latin letter: never a name we use
    } else if (!word.empty()) {
      words.push_back(word);
      word.clear();
    }
  }
  // A word that runs to the end of the text has no separator after it to push it.
  if (!word.empty()) words.push_back(word);
  return words;
}

TEST(StringTables, HoldExactlyTheProductKeysInTheSameOrder) {
  // A copy, because PRODUCT_KEYS is written group by group for reading, while the tables are
  // ordered by key and are compared position by position.
  std::vector<std::string_view> expected(std::begin(PRODUCT_KEYS), std::end(PRODUCT_KEYS));
  // A changed key set needs this number, the one below, PRODUCT_KEYS, the group sizes in the next
  // test and both tables to change together.
  ASSERT_EQ(expected.size(), 283u);
  ASSERT_EQ(KEY_COUNT, 283u);
  std::sort(expected.begin(), expected.end());
  // adjacent_find sees only neighbours, so it finds every duplicate only because the list has just
  // been sorted.
  ASSERT_EQ(std::adjacent_find(expected.begin(), expected.end()), expected.end())
      << "a key is listed twice";
  for (const Language& lang : BOTH) {
    // An ASSERT and not an EXPECT: the loop indexes the table by positions of the expected list,
    // so a shorter table would be read past its end.
    ASSERT_EQ(lang.table.size(), expected.size()) << lang.code;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      // Comparing by position checks the order along with the content. One replaced key can shift
      // its neighbours and so report several lines; the first one is the place to look.
      EXPECT_EQ(lang.table[i].key, expected[i]) << lang.code << " at " << i;
    }
  }
}

TEST(StringTables, GroupsHaveTheirSizes) {
  // The sizes add up to the 283 keys of the test above. They repeat the numbers in the group
  // comments of PRODUCT_KEYS, which no code checks by itself.
  const std::map<std::string_view, std::size_t> expected = {
      {"app", 1},       {"common", 10}, {"tray", 7},     {"menu", 4},     {"err", 30},
      {"settings", 94}, {"binding", 1}, {"clear", 7},    {"language", 2}, {"history", 28},
      {"status", 12},   {"outcome", 5}, {"capture", 22}, {"wizard", 60},
  };
  for (const Language& lang : BOTH) {
    // The group is the part before the first dot, so "settings.mic.check" counts under "settings".
    // The maps are compared whole, so a group missing from the expected list fails just as a wrong
    // count does.
    std::map<std::string_view, std::size_t> counted;
    for (const Entry& e : lang.table)
      ++counted[e.key.substr(0, e.key.find('.'))];
    EXPECT_EQ(counted, expected) << lang.code;
  }
}

TEST(StringTables, KeysAreLowerCaseDottedAscii) {
  // One table is enough here, since the key test holds both tables to the same keys.
  for (const Entry& e : STRINGS_RU) {
    // A dot must stand between two non-empty parts: ".a", "a.", "a..b" and a key without any dot
    // are all refused. The results gather in one flag, so a bad key is reported once and not once
    // per character.
    bool ok = e.key.front() != '.' && e.key.back() != '.' &&
              e.key.find("..") == std::string_view::npos &&
              e.key.find('.') != std::string_view::npos;
    for (char c : e.key)
      ok = ok && ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.');
    EXPECT_TRUE(ok) << e.key;
  }
}

TEST(StringTables, EveryTemplateIsValidUtf8AndNotBlank) {
  for (const Language& lang : BOTH) {
    for (const Entry& e : lang.table) {
      EXPECT_TRUE(decode_utf8(e.text).has_value()) << lang.code << " " << e.key;
      EXPECT_FALSE(e.text.empty()) << lang.code << " " << e.key;
      // front() and back() are undefined on an empty text. The check above has already recorded
      // the failure, so the loop goes on to the next entry.
      if (e.text.empty()) continue;
      // Only the plain space is checked at the two ends. Line breaks have a test of their own,
      // because one key is allowed to have them.
      EXPECT_NE(e.text.front(), ' ') << lang.code << " " << e.key;
      EXPECT_NE(e.text.back(), ' ') << lang.code << " " << e.key;
      EXPECT_EQ(e.text.find('\r'), std::string_view::npos) << lang.code << " " << e.key;
      EXPECT_EQ(e.text.find('\t'), std::string_view::npos) << lang.code << " " << e.key;
    }
  }
}

TEST(StringTables, OnlyTheCaptureHintSpansLinesAndItHasFour) {
  for (const Language& lang : BOTH) {
    for (const Entry& e : lang.table) {
      const auto breaks = std::count(e.text.begin(), e.text.end(), '\n');
      // Three breaks separate four lines. Every other text must have none, so a break that slips
      // into a label fails under its own key.
      EXPECT_EQ(breaks, e.key == "capture.hint" ? 3 : 0) << lang.code << " " << e.key;
    }
  }
}

TEST(StringTables, BothLanguagesNameTheSamePlaceholdersPerKey) {
  // One index serves both tables because they hold the same keys in the same order.
  for (std::size_t i = 0; i < KEY_COUNT; ++i) {
    const Entry& ru = STRINGS_RU[i];
    const Entry& en = STRINGS_EN[i];
    // Stops at the first difference in keys; after it, each pair would compare the texts of two
    // unrelated entries.
    ASSERT_EQ(ru.key, en.key);
    // Validity is checked apart from the comparison below, since names_in gives the same marker
    // for any malformed text and two broken templates would pass as equal.
    EXPECT_TRUE(placeholder_names(ru.text).has_value()) << "ru " << ru.key;
    EXPECT_TRUE(placeholder_names(en.text).has_value()) << "en " << en.key;
    EXPECT_EQ(names_in(ru.text), names_in(en.text)) << ru.key;
  }
}

// Callers pass exactly these values; any other key is shown without values,
// so a placeholder there would reach the screen as raw braces.
TEST(StringTables, PlaceholdersAreExactlyTheValuesCallersPass) {
  // A placeholder added to a text or taken out of it must be changed here and in both tables,
  // together with the caller that passes the value.
  const std::map<std::string_view, std::set<std::string_view>> expected = {
      {"tray.offline", {"waiting"}},
      {"settings.mic.unavailable", {"device"}},
      {"settings.sounds.volume.value", {"percent"}},
      {"settings.about.version", {"version"}},
      {"binding.code", {"code"}},
      {"clear.done", {"rows", "files"}},
      {"history.footer.page", {"shown", "total"}},
      {"history.footer.found", {"shown", "page"}},
      {"history.footer.exported", {"rows"}},
      {"wizard.step_of", {"step", "total"}},
      {"wizard.mic.ok", {"device"}},
      {"wizard.mic.level", {"level"}},
      {"wizard.hotkey.current", {"key"}},
      {"wizard.hotkey.primary", {"key"}},
      {"wizard.hotkey.fallback", {"key"}},
      {"wizard.test.body", {"key"}},
      {"wizard.test.got", {"text"}},
      {"wizard.test.status", {"status"}},
  };
  for (const Language& lang : BOTH) {
    for (const Entry& e : lang.table) {
      const auto it = expected.find(e.key);
      // A key that is not listed must have no placeholders at all, so the empty set is a real
      // expectation and not a skipped case. A malformed template fails too, because its marker is
      // in none of the expected sets.
      const std::set<std::string_view> want =
          it == expected.end() ? std::set<std::string_view>{} : it->second;
      EXPECT_EQ(names_in(e.text), want) << lang.code << " " << e.key;
    }
  }
}

// Puts keys together as prefix plus code. Such keys do not appear whole at the place that uses
// them, so a text search for the full key would not find that use. The lists taken from enums grow
// with them; the literal lists have to be extended by hand.
std::vector<std::string> keys_built_from_codes() {
  std::vector<std::string> keys;
  std::vector<std::string> errors;
  // Walks the whole list of error codes, so a code added there without its texts fails the test
  // below.
  for (ErrorCode code : ALL_ERROR_CODES)
    errors.emplace_back(to_string(code));
  // Added by hand next to the codes of the enum; it needs the same two texts,
  // err.audio_unreadable.title and err.audio_unreadable.action.
  errors.emplace_back("audio_unreadable");
  for (const std::string& code : errors) {
    keys.push_back("err." + code + ".title");
    keys.push_back("err." + code + ".action");
  }
  // Follows the status list in the same way: a new delivery status needs a "status." text in both
  // languages.
  for (DeliveryStatus status : ALL_DELIVERY_STATUSES)
    keys.push_back("status." + std::string(to_string(status)));
  for (const char* state :
       {"idle", "recording", "transcribing", "queue", "offline", "stopped", "error"})
    keys.push_back(std::string("tray.") + state);
  // Only some of the status names have an "outcome." text, so this list is written out and not
  // taken from ALL_DELIVERY_STATUSES.
  for (const char* status :
       {"inserted", "focus_lost", "blocked_secure", "left_on_clipboard", "verify_impossible"})
    keys.push_back(std::string("outcome.") + status);
  // These are the action codes, and they differ from the labels in the settings group:
  // "paste_last" here stands beside "settings.binding.paste" there. Renaming one to match the
  // other would break the lookup.
  for (const char* action : {"ptt", "toggle", "paste_last", "copy_last", "window"})
    keys.push_back(std::string("capture.prompt.") + action);
  for (const char* code : {"modifier", "esc", "unhookable", "range", "reserved", "bad_action",
                           "bad_bindings", "too_many", "empty", "unreadable", "duplicate",
                           "bad_slot", "busy", "store_failed", "rejected"})
    keys.push_back(std::string("capture.error.") + code);
  for (const char* filter : {"all", "delivered", "clipboard", "waiting", "other"})
    keys.push_back(std::string("history.filter.") + filter);
  for (const char* preset : {"classic", "soft", "bright", "deep", "chirp"})
    keys.push_back(std::string("settings.sounds.preset.") + preset);
  for (const char* cue : {"start", "stop", "clipboard"})
    keys.push_back(std::string("settings.sounds.preview.") + cue);
  for (const char* type : {"normalize", "replace"})
    keys.push_back(std::string("settings.rule.type.") + type);
  // Each supported language needs a name of its own in both tables, so a third code in LANGUAGES
  // calls for a third "language." key.
  for (std::string_view language : LANGUAGES)
    keys.push_back("language." + std::string(language));
  return keys;
}

TEST(StringTables, HoldEveryKeyThatCallersBuildFromACode) {
  const std::vector<std::string> keys = keys_built_from_codes();
  for (const Language& lang : BOTH) {
    for (const std::string& key : keys) {
      // Asks only whether the key is present; that its text is not empty is checked for all
      // entries elsewhere. One missing code is reported once for each language.
      EXPECT_TRUE(find_template(lang.table, key).has_value()) << lang.code << " " << key;
    }
  }
}

// The English texts that the product's interface and notifications fix
// word for word, typographic characters included.
TEST(StringTables, EnglishTextsAreVerbatim) {
  // Covers a chosen part of the keys; an English text that is not listed can change without
  // failing here. Placeholders stay unfilled, since the stored template is what is compared. Where
  // a long text is split over lines, the pieces join without a separator, so the space at the end
  // of a piece belongs to the text.
  const std::pair<std::string_view, std::string_view> fixed[] = {
      {"common.dash", "—"},
      {"tray.idle", "Sorrelvox — ready"},
      {"tray.recording", "Sorrelvox — recording"},
      {"tray.transcribing", "Sorrelvox — transcribing"},
      {"tray.queue", "Sorrelvox — dictations queued"},
      {"tray.offline", "Sorrelvox — offline, {waiting} dictations waiting"},
      {"tray.stopped", "Sorrelvox — dictation off"},
      {"tray.error", "Sorrelvox — error"},
      {"menu.settings", "Settings"},
      {"menu.history", "History"},
      {"menu.toggle", "Dictation enabled"},
      {"menu.exit", "Exit"},
      {"err.mic_denied.title", "No microphone access"},
      {"err.mic_denied.action", "Open Settings → Privacy → Microphone"},
      {"err.mic_busy.title", "Microphone unavailable"},
      {"err.mic_busy.action", "Pick another recording device in settings"},
      {"err.no_api_key.title", "A Groq key is needed"},
      {"err.no_api_key.action", "Open settings and save the key — the recording is kept"},
      {"err.key_invalid.title", "Groq rejected the key"},
      {"err.key_invalid.action", "Replace the key in settings"},
      {"err.rate_limited.title", "Rate limited"},
      {"err.rate_limited.action", "Wait — the recordings are queued and will go by themselves"},
      {"err.network_down.title", "No connection"},
      {"err.network_down.action", "Recordings are saved; they transcribe once you are online"},
      {"err.provider_error.title", "Transcription service is down"},
      {"err.provider_error.action", "We retry by ourselves; nothing is lost"},
      {"err.paste_failed.title", "Paste failed"},
      {"err.paste_failed.action", "The text is on the clipboard — Ctrl+V or Ctrl+Alt+Z"},
      {"err.clipboard_busy.title", "The clipboard is busy"},
      {"err.clipboard_busy.action",
       "The text is saved in the history — open it and insert from there"},
      {"err.focus_lost.title", "The window lost focus"},
      {"err.focus_lost.action", "Text is on the clipboard — click the field and press Ctrl+Alt+Z"},
      {"err.window_elevated.title", "That window runs as administrator"},
      {"err.window_elevated.action",
       "Windows keeps us out of it — the text is on the clipboard, press Ctrl+V"},
      {"err.secure_field.title", "Password field"},
      {"err.secure_field.action", "We do not type there — paste it yourself from the clipboard"},
      {"err.hook_dead.title", "Input hook reinstalled"},
      {"err.hook_dead.action", "The dictation button works again"},
      {"err.clip_too_long.title", "Recording too long"},
      {"err.clip_too_long.action", "The limit is 20 minutes; keep it shorter"},
      {"err.audio_unreadable.title", "Audio could not be read"},
      {"err.audio_unreadable.action", "The recording is gone or damaged — dictate it again"},
      {"settings.autostart.disabled_by_windows", "Turned off in Windows Settings → Apps → Startup"},
      {"settings.autostart.unavailable", "Unavailable: not running from the installed folder"},
      {"settings.ui_language.auto", "Same as Windows"},
      {"settings.plashka.hint", "Can be turned off once you have used Ctrl+Alt+Z at least once"},
      {"settings.binding.none", "Not assigned"},
      {"settings.binding.full", "Four combinations per action is the limit"},
      {"settings.binding.last", "Dictation must keep at least one combination"},
      {"settings.mic.unavailable", "{device} — unavailable"},
      {"settings.sounds.volume.value", "{percent}%"},
      {"settings.about.version", "Sorrelvox {version}"},
      {"settings.rejected", "The core rejected the change"},
      {"settings.rule.rejected", "Rule rejected — the list was restored"},
      {"binding.code", "Key {code}"},
      {"clear.confirm", "Delete everything"},
      {"clear.busy", "A dictation is in flight — wait for it to finish and try again."},
      {"clear.failed", "The history could not be cleared."},
      {"clear.done", "Deleted: {rows} records, {files} audio files."},
      {"history.footer.page", "{shown} shown · {total} records · text is kept forever"},
      {"history.footer.found", "Found: {shown} (first {page})"},
      {"history.footer.select", "Select a record"},
      {"history.footer.cleared", "History cleared."},
      {"history.footer.search_failed", "The search did not answer — try again"},
      {"history.footer.insert_failed", "The insert failed — the text can still be copied"},
      {"history.footer.copied", "Copied — press Ctrl+V."},
      {"history.footer.clipboard_busy", "Another app owns the clipboard — try again"},
      {"history.footer.export_failed", "Export failed — check the path and try again"},
      {"history.footer.exported", "Records exported: {rows}"},
      {"history.export.file", "sorrelvox-history"},
      {"history.export.wildcard", "Text (*.txt)|*.txt|CSV (*.csv)|*.csv|JSON (*.json)|*.json"},
      {"status.inserted", "Inserted"},
      {"status.left_on_clipboard", "Clipboard · Ctrl+V"},
      {"status.withheld", "Not inserted"},
      {"status.focus_lost", "Clipboard · focus lost"},
      {"status.verify_impossible", "Unconfirmed"},
      {"status.blocked_secure", "Password field"},
      {"status.pending_transcribe", "Transcribing…"},
      {"status.pending_retry", "Waiting for a connection"},
      {"status.transcribe_failed", "Transcription error"},
      {"status.cancelled", "Cancelled"},
      {"status.too_short", "Too short"},
      {"status.empty", "Empty"},
      {"outcome.inserted", "Inserted."},
      {"outcome.verify_impossible",
       "Sent; no confirmation — the text is on the clipboard too (Ctrl+V)."},
      {"outcome.left_on_clipboard", "The text is on the clipboard — press Ctrl+V."},
      {"outcome.focus_lost", "The window lost focus — the text is on the clipboard, press Ctrl+V."},
      {"outcome.blocked_secure", "Password field: paste it yourself from the clipboard."},
      {"capture.error.duplicate", "Another action already uses this combination"},
      {"capture.error.too_many", "Four combinations per action is the limit"},
      {"capture.error.empty", "Dictation must keep at least one combination"},
      {"capture.error.esc", "Esc belongs to cancelling a dictation"},
      {"capture.error.unhookable", "The main mouse buttons cannot be taken"},
      {"capture.error.reserved", "Windows takes this combination for itself"},
      {"capture.error.range", "That key cannot be assigned"},
      {"capture.error.modifier", "Press an ordinary key or button, not a modifier"},
      {"capture.error.unreadable", "The core could not read this combination"},
      {"capture.error.bad_bindings", "The core rejected the list of combinations"},
      {"capture.error.bad_action", "Unknown action"},
      {"capture.error.bad_slot", "Unknown row of the list"},
      {"capture.error.busy", "A capture is already running in another window"},
      {"capture.error.store_failed", "The settings could not be saved"},
      {"capture.error.rejected", "The core rejected this combination"},
      {"wizard.step_of", "Step {step} of {total}"},
      {"wizard.mic.ok", "The microphone works: {device}"},
      {"wizard.mic.denied",
       "Windows is blocking microphone access. Open the privacy settings and allow it for desktop "
       "apps."},
      {"wizard.mic.busy",
       "The device is busy or unavailable. Close the app holding the microphone and test again."},
      {"wizard.mic.none", "Windows sees no microphone at all."},
      {"wizard.mic.silent",
       "The microphone opened but no sound arrived: check the hardware mute switch on the headset "
       "and the input level in Windows."},
      {"wizard.mic.level", "Level: {level}%"},
      {"wizard.hotkey.current", "Currently: {key}"},
      {"wizard.hotkey.primary", "Main: {key}"},
      {"wizard.hotkey.fallback", "Spare: {key}"},
      {"wizard.hotkey.empty", "not assigned"},
      {"wizard.key.save", "Save and check"},
      {"wizard.key.stored", "A key is already saved. Paste a new one to replace it."},
      {"wizard.key.checking", "Checking the key…"},
      {"wizard.key.ok", "The key was accepted."},
      {"wizard.key.invalid", "Groq rejected the key. Check that you copied all of it."},
      {"wizard.key.network", "No connection — the key is saved but could not be checked now."},
      {"wizard.key.empty", "Paste the key into the field."},
      {"wizard.key.failed", "The key could not be saved to the Credential Manager."},
      {"wizard.test.body",
       "Open any text field — Notepad, a chat, a search box. Hold {key}, say a sentence, release."},
      {"wizard.test.waiting", "Waiting for your first dictation…"},
      {"wizard.test.got", "Done. Last dictation: “{text}”"},
      {"wizard.test.status", "State: {status}"},
      {"wizard.test.autostart", "Start Sorrelvox when I sign in to Windows"},
      {"wizard.done.title", "All set"},
      {"wizard.done.nokey",
       "No key saved: recordings will pile up and transcribe as soon as a key appears in "
       "settings."},
  };
  for (const auto& [key, text] : fixed) {
    // A key that has been removed shows up as "<missing ...>" beside the expected text, so it is
    // easy to tell from a changed wording.
    EXPECT_EQ(text_of(STRINGS_EN, key), text) << key;
  }
}

TEST(StringTables, ExportDialogOffersTheSameFileTypesInBothLanguages) {
  // The dialog maps the chosen file type to a format by its position, so
  // the patterns (every second field) must agree even where labels differ.
  auto patterns = [](std::string_view wildcard) {
    std::vector<std::string_view> fields;
    // No condition in the loop: the last field has no bar after it, so the end is known only once
    // that field has been stored.
    for (std::size_t start = 0;;) {
      const std::size_t bar = wildcard.find('|', start);
      // On the last field bar is npos, and the length npos - start is far longer than the text;
      // substr cuts it to what remains. Moving the break above this line would lose the last
      // pattern.
      fields.push_back(wildcard.substr(start, bar - start));
      if (bar == std::string_view::npos) break;
      start = bar + 1;
    }
    std::vector<std::string_view> out;
    // Labels and patterns alternate, so the patterns sit at odd positions. "Text (*.txt)|*.txt|CSV
    // (*.csv)|*.csv|JSON (*.json)|*.json" has six fields, and 1, 3 and 5 give *.txt, *.csv and
    // *.json.
    for (std::size_t i = 1; i < fields.size(); i += 2)
      out.push_back(fields[i]);
    return out;
  };
  // The order counts as much as the content: swapping two patterns would leave the same set of
  // types but map a choice to the wrong format.
  const std::vector<std::string_view> want = {"*.txt", "*.csv", "*.json"};
  // The returned views point into the temporary string from text_of, which lives until this
  // comparison is done. Keeping the result in a variable for later use would leave the views
  // dangling.
  EXPECT_EQ(patterns(text_of(STRINGS_EN, "history.export.wildcard")), want);
  EXPECT_EQ(patterns(text_of(STRINGS_RU, "history.export.wildcard")), want);
  EXPECT_EQ(text_of(STRINGS_RU, "history.export.file"), "sorrelvox-история");
}

TEST(StringTables, RussianIsWrittenInCyrillicExceptForNames) {
  // Names that stay in Latin letters in Russian text: the product, the
  // provider, keys and buttons as printed on them, file formats and
  // addresses.
  const std::set<std::string> names = {
      "Sorrelvox", "sorrelvox", "Groq",  "groq", "console", "com",  "https", "github",
      "Ctrl",      "Alt",       "Shift", "Win",  "Esc",     "V",    "Z",     "Windows",
      "API",       "CSV",       "JSON",  "txt",  "csv",     "json", "config"};
  // Texts that are a name or a sign only, and so read the same in English.
  const std::set<std::string_view> name_only = {"app.name", "common.dash",
                                                "settings.sounds.volume.value",
                                                "settings.about.version", "settings.about.repo"};
  for (const Entry& e : STRINGS_RU) {
    for (const std::string& word : latin_words(e.text)) {
      // The match is exact, including case: "Ctrl" is allowed but "ctrl" is not. An address falls
      // apart at its dots and slashes, which is why pieces such as "https" and "com" are listed
      // one by one. A new Latin name in a Russian text needs an entry in the list above.
      EXPECT_TRUE(names.count(word)) << e.key << ": Latin word '" << word << "'";
    }
    // Invalid UTF-8 becomes an empty list, which has no Cyrillic letter and so fails below unless
    // the key is a name only.
    const auto cps = decode_utf8(e.text).value_or(std::vector<char32_t>{});
    // One Cyrillic letter is enough. Words left in Latin letters are caught by the loop above, so
    // the two checks complete each other.
    const bool cyrillic = std::any_of(cps.begin(), cps.end(), is_cyrillic);
    if (name_only.count(e.key)) {
      // Being on the list does not just skip the check: the Russian text must then equal the
      // English one. A key whose Russian text gets a real word has to leave the list.
      EXPECT_EQ(text_of(STRINGS_RU, e.key), text_of(STRINGS_EN, e.key)) << e.key;
    } else {
      EXPECT_TRUE(cyrillic) << e.key << " has no Russian word";
    }
  }
}

// Russian wordings chosen for how they read: the program, never "the
// kernel"; agreement that holds for any count; the section path quoted.
TEST(StringTables, RussianReadsNaturally) {
  const std::pair<std::string_view, std::string_view> chosen[] = {
      {"capture.error.rejected", "Программа не приняла это сочетание"},
      {"settings.rejected", "Изменение не принято"},
      {"settings.plashka", "Индикатор записи на экране"},
      {"settings.rule.heard", "Как слышится"},
      {"settings.rule.written", "Как писать"},
      {"history.footer.search_failed", "Поиск не выполнен — попробуйте ещё раз"},
      {"history.footer.found", "Найдено: {shown} (показано не больше {page})"},
      {"err.provider_error.action", "Мы повторим попытку автоматически — ничего не потеряется"},
      {"common.system_default", "Системное по умолчанию"},
  };
  // Compared as stored, with {shown} and {page} still in braces.
  for (const auto& [key, text] : chosen)
    EXPECT_EQ(text_of(STRINGS_RU, key), text) << key;
  for (const Entry& e : STRINGS_RU) {
    // Looks through every Russian text, not just the chosen ones. The search compares bytes, so it
    // matches this capitalised form alone.
    EXPECT_EQ(std::string_view(e.text).find("Ядро"), std::string_view::npos) << e.key;
  }
  // Only this fragment is fixed, and the rest of the note may be reworded. The view covers a
  // temporary string, which is alive until the whole check has been evaluated.
  EXPECT_NE(std::string_view(text_of(STRINGS_RU, "wizard.hotkey.note"))
                .find("«Настройки → Клавиши и мышь»"),
            std::string_view::npos);
  EXPECT_NE(std::string_view(text_of(STRINGS_RU, "settings.about.logs.hint"))
                .find("поэтому журналы можно"),
            std::string_view::npos);
}

TEST(StringTables, EnglishHoldsNoCyrillic) {
  for (const Entry& e : STRINGS_EN) {
    // Invalid UTF-8 would give an empty list and pass here unnoticed; the test for valid UTF-8
    // covers that case.
    const auto cps = decode_utf8(e.text).value_or(std::vector<char32_t>{});
    // A single Cyrillic letter is enough to fail, which also catches one that looks like a Latin
    // letter, such as "с" typed for "c".
    EXPECT_FALSE(std::any_of(cps.begin(), cps.end(), is_cyrillic)) << e.key;
  }
}

}  // namespace
}  // namespace sorrelvox::i18n
