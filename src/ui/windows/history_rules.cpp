/*
 * Turns the raw values of a history row into the texts shown for it, decides which rows a filter
 * lets through, and works out the format and path of an export. The functions share no state and
 * can be called in any order. Status codes arrive as plain strings and are looked up in the small
 * constant tables below. Times are handled as whole seconds and whole days with floor division,
 * and the offset to local time comes from the caller, so no clock or time zone is read here.
 */
#include "ui/windows/history_rules.h"

#include <algorithm>
#include <cstdio>

#include "core/machine/codes.h"
#include "i18n/translate.h"

namespace sorrelvox::ui {

namespace {

using i18n::t;

template <std::size_t N>
bool one_of(std::string_view value, const std::array<std::string_view, N>& set) {
  return std::find(set.begin(), set.end(), value) != set.end();
}

// These three tables define the named filters of matches_filter. Its "other" is whatever they
// leave out, so a code added to one of them drops out of "other" by itself.
constexpr std::array<std::string_view, 2> DELIVERED = {"inserted", "verify_impossible"};
constexpr std::array<std::string_view, 3> ON_CLIPBOARD = {"withheld", "focus_lost",
                                                          "left_on_clipboard"};
constexpr std::array<std::string_view, 2> WAITING = {"pending_transcribe", "pending_retry"};
// The codes that have an "outcome." text of their own. A code not listed here gets the
// left_on_clipboard line from insert_outcome_line.
constexpr std::array<std::string_view, 5> OUTCOMES = {"inserted", "focus_lost", "blocked_secure",
                                                      "left_on_clipboard", "verify_impossible"};

constexpr std::int64_t DAY_S = 86400;

// Rounds down where the plain division rounds towards zero, so that times before 1970 fall on the
// right second and day. floor_div(-1, 1000): q is 0, the remainder is -1 and the signs differ, so
// the result is -1. `b` must not be zero.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

struct CivilDate {
  int day, month;
};

// Day and month of a count of days since 1970-01-01 (proleptic Gregorian).
CivilDate civil_from_days(std::int64_t days) {
  // Moves day zero from 1970-01-01 to 0000-03-01. With years that begin in March the leap day
  // comes last and does not disturb the month arithmetic.
  days += 719468;
  // 146097 is the number of days in 400 Gregorian years, after which the calendar repeats;
  // day_of_era is then 0 to 146096.
  const std::int64_t era = floor_div(days, 146097);
  const std::int64_t day_of_era = days - era * 146097;
  // Takes the leap days out before dividing by 365, so the last day of a leap year does not spill
  // into the next one.
  const std::int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const std::int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  // Months count from March as 0, and five of them in a row from March take 153 days. For
  // 1970-01-01 day_of_year is 306, so this is 1532 / 153 = 10, the day is 306 - 306 + 1 = 1, and
  // the month is 10 - 9 = 1.
  const std::int64_t shifted_month = (5 * day_of_year + 2) / 153;
  const int day = static_cast<int>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
  const int month = static_cast<int>(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
  return {day, month};
}

std::string two_digits(std::int64_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d", static_cast<int>(value));
  return text;
}

}  // namespace

std::string status_label(const std::optional<std::string>& status,
                         const std::optional<std::string>& error_code) {
  if (!status || status->empty()) return t("common.dash");
  if (!delivery_status_from_string(*status)) return *status;
  std::string label = t("status." + *status);
  if (*status == "transcribe_failed" && error_code && !error_code->empty()) {
    label += " \u00b7 " + *error_code;
  }
  return label;
}

bool matches_filter(const std::optional<std::string>& status, std::string_view key) {
  // A missing status becomes an empty code, which is in none of the tables: such a row passes
  // "other" but not the three named filters.
  const std::string_view code = status ? std::string_view(*status) : std::string_view();
  if (key == "delivered") return one_of(code, DELIVERED);
  if (key == "clipboard") return one_of(code, ON_CLIPBOARD);
  if (key == "waiting") return one_of(code, WAITING);
  if (key == "other") {
    return !one_of(code, DELIVERED) && !one_of(code, ON_CLIPBOARD) && !one_of(code, WAITING);
  }
  // "all" has no branch of its own and ends here too.
  return true;
}

std::string time_label(std::int64_t created_at_ms, std::int64_t now_ms, const UtcOffset& offset) {
  const std::int64_t created_s = floor_div(created_at_ms, 1000);
  const std::int64_t now_s = floor_div(now_ms, 1000);
  // The offset is asked for at each of the two instants, because a daylight saving change between
  // them makes the offsets differ.
  const std::int64_t local_created = created_s + offset(created_s);
  const std::int64_t local_now = now_s + offset(now_s);
  // A day number in local time, not UTC. A local time of 90061 s gives day 1 and second 3661,
  // hence "01:01" and, if that is not today, "02.01 01:01".
  const std::int64_t day = floor_div(local_created, DAY_S);
  const std::int64_t second_of_day = local_created - day * DAY_S;
  const std::string clock =
      two_digits(second_of_day / 3600) + ":" + two_digits(second_of_day % 3600 / 60);
  if (day == floor_div(local_now, DAY_S)) return clock;
  const CivilDate date = civil_from_days(day);
  return two_digits(date.day) + "." + two_digits(date.month) + " " + clock;
}

std::string insert_outcome_line(const std::optional<std::string>& status) {
  if (status && one_of(*status, OUTCOMES)) return t("outcome." + *status);
  return t("outcome.left_on_clipboard");
}

std::string app_label(const std::optional<std::string>& target_app) {
  if (!target_app || target_app->empty()) return t("common.dash");
  constexpr std::string_view suffix = ".exe";
  // The size check comes first because the subtraction is unsigned and would wrap for a name
  // shorter than the suffix. The comparison minds case, so "App.EXE" stays whole.
  if (target_app->size() >= suffix.size() &&
      std::string_view(*target_app).substr(target_app->size() - suffix.size()) == suffix) {
    return target_app->substr(0, target_app->size() - suffix.size());
  }
  return *target_app;
}

std::string one_line(const std::string& text) {
  std::string line;
  line.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      // Skips the LF of a CR LF pair, so the pair gives one mark and not two.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      line += " \u21b5 ";
    } else {
      line += c;
    }
  }
  return line;
}

std::string_view export_format(int index) {
  if (index < 0 || index >= static_cast<int>(EXPORT_FORMATS.size())) return EXPORT_FORMATS[0];
  return EXPORT_FORMATS[static_cast<std::size_t>(index)];
}

std::string export_path(const std::string& chosen, std::string_view format) {
  const std::string suffix = "." + std::string(format);
  // Folds ASCII letters only, so the bytes of other UTF-8 characters compare unchanged. With
  // format "txt", "Log.TXT" stays as it is and "log.csv" becomes "log.csv.txt".
  const auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
  const bool ends =
      chosen.size() >= suffix.size() &&
      std::equal(suffix.begin(), suffix.end(),
                 chosen.end() - static_cast<std::ptrdiff_t>(suffix.size()), [&](char a, char b) {
                   return lower(static_cast<unsigned char>(a)) ==
                          lower(static_cast<unsigned char>(b));
                 });
  return ends ? chosen : chosen + suffix;
}

}  // namespace sorrelvox::ui
