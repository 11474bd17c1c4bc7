/*
 * Reduces a window message and its wparam to one action, keeping no state. Messages or wparam
 * values outside the handled set give NONE, so a caller can pass in whatever arrives.
 */
#include "core/system_events/classify.h"

namespace sorrelvox {

std::string_view to_string(SystemAction action) {
  switch (action) {
    case SystemAction::NONE:
      return "NONE";
    case SystemAction::SUSPEND:
      return "SUSPEND";
    case SystemAction::QUERY_END_SESSION:
      return "QUERY_END_SESSION";
    case SystemAction::RESUME:
      return "RESUME";
    case SystemAction::END_SESSION:
      return "END_SESSION";
    case SystemAction::DEVICE_CHANGE:
      return "DEVICE_CHANGE";
  }
  // Reached only by a value outside the enumerators; the switch has no default, so compilers can
  // warn when a new one is left out.
  return "NONE";
}

SystemAction classify(unsigned message, std::uintptr_t wparam) {
  switch (message) {
    case WM_POWERBROADCAST:
      if (wparam == PBT_APMSUSPEND) return SystemAction::SUSPEND;
      // Windows can send both codes for one wake-up, so RESUME may come twice in a row.
      if (wparam == PBT_APMRESUMEAUTOMATIC || wparam == PBT_APMRESUMESUSPEND) {
        return SystemAction::RESUME;
      }
      return SystemAction::NONE;
    case WM_QUERYENDSESSION:
      return SystemAction::QUERY_END_SESSION;
    case WM_ENDSESSION:
      // A zero wparam means the session end was called off after the query, so nothing must shut
      // down.
      return wparam != 0 ? SystemAction::END_SESSION : SystemAction::NONE;
    case WM_DEVICECHANGE:
      if (wparam == DBT_DEVNODES_CHANGED || wparam == DBT_DEVICEARRIVAL ||
          wparam == DBT_DEVICEREMOVECOMPLETE) {
        return SystemAction::DEVICE_CHANGE;
      }
      return SystemAction::NONE;
    default:
      return SystemAction::NONE;
  }
}

}  // namespace sorrelvox
