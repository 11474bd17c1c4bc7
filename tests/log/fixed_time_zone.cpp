// Every test here runs in UTC+3 (a POSIX zone string, no tz database needed)
// so that local-time stamps are known in advance.
#include <cstdlib>
#include <ctime>

namespace {

const bool time_zone_fixed = [] {
  setenv("TZ", "XST-3", 1);
  tzset();
  return true;
}();

}  // namespace
