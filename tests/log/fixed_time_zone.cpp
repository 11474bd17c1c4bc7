// Every test here runs in UTC+3 (a POSIX zone string, no tz database needed)
// so that local-time stamps are known in advance.
#include <cstdlib>
#include <ctime>

namespace {

const bool time_zone_fixed = [] {
#ifdef _WIN32
  // The C runtime reads the same form of TZ ("name", then hours west).
  _putenv_s("TZ", "XST-3");
  _tzset();
#else
  setenv("TZ", "XST-3", 1);
  tzset();
#endif
  return true;
}();

}  // namespace
