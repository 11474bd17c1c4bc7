/*
 * Turns Unix milliseconds and an offset from UTC into fixed-width local time text by integer
 * arithmetic, with no terminating null. Asking the system for the offset also stores it in an
 * atomic, from which a caller that cannot ask reads the last answer, or 0 before the first.
 */
#include "log/timestamp.h"

#include <atomic>
#include <chrono>

#include "platform/local_time.h"

namespace sorrelvox::log {
namespace {

std::atomic<std::int64_t> last_offset_s{0};

// Fills from the last place backwards, with leading zeros: 7 in three places gives "007". Digits
// that do not fit are lost at the front.
void put_digits(char* out, unsigned value, int count) noexcept {
  for (int i = count - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

// Rounds down where C++ division rounds towards zero, so that times before 1970 fall on the right
// day: -1 ms is day -1 with 86399999 ms gone, which prints as 23:59:59,999.
std::int64_t floor_div(std::int64_t value, std::int64_t divisor) noexcept {
  const std::int64_t quotient = value / divisor;
  return (value % divisor != 0 && value < 0) ? quotient - 1 : quotient;
}

}  // namespace

void format_timestamp(std::int64_t wall_ms, std::int64_t utc_offset_s,
                      char (&out)[TIMESTAMP_CHARS]) noexcept {
  using namespace std::chrono;
  const std::int64_t local_ms = wall_ms + utc_offset_s * 1000;
  const std::int64_t day_number = floor_div(local_ms, 86'400'000);
  const std::int64_t ms_of_day = local_ms - day_number * 86'400'000;
  const year_month_day date{sys_days{days{day_number}}};

  const int year = static_cast<int>(date.year());
  // Clamped to four places; a negative year would become a huge number in the cast.
  put_digits(out, static_cast<unsigned>(year < 0 ? 0 : (year > 9999 ? 9999 : year)), 4);
  out[4] = '-';
  put_digits(out + 5, static_cast<unsigned>(date.month()), 2);
  out[7] = '-';
  put_digits(out + 8, static_cast<unsigned>(date.day()), 2);
  out[10] = ' ';
  put_digits(out + 11, static_cast<unsigned>(ms_of_day / 3'600'000), 2);
  out[13] = ':';
  put_digits(out + 14, static_cast<unsigned>(ms_of_day / 60'000 % 60), 2);
  out[16] = ':';
  put_digits(out + 17, static_cast<unsigned>(ms_of_day / 1000 % 60), 2);
  out[19] = ',';
  put_digits(out + 20, static_cast<unsigned>(ms_of_day % 1000), 3);
}

std::int64_t utc_offset_at(std::int64_t wall_ms) noexcept {
  const std::int64_t offset = platform::utc_offset_s(floor_div(wall_ms, 1000));
  last_offset_s.store(offset, std::memory_order_relaxed);
  return offset;
}

std::int64_t remembered_utc_offset_s() noexcept {
  return last_offset_s.load(std::memory_order_relaxed);
}

}  // namespace sorrelvox::log
