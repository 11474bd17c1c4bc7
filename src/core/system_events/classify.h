#pragma once

// Power, session and device notifications, in the numbering of the Windows
// messages that carry them (the X11/logind source translates into the same
// numbers), and the one action each asks for. Pure.

#include <cstdint>
#include <string_view>

namespace sorrelvox {

inline constexpr unsigned WM_QUERYENDSESSION = 17;
inline constexpr unsigned WM_ENDSESSION = 22;
inline constexpr unsigned WM_POWERBROADCAST = 536;
inline constexpr unsigned WM_DEVICECHANGE = 537;
inline constexpr std::uintptr_t PBT_APMSUSPEND = 4;
inline constexpr std::uintptr_t PBT_APMRESUMESUSPEND = 7;
inline constexpr std::uintptr_t PBT_APMRESUMEAUTOMATIC = 18;
inline constexpr std::uintptr_t DBT_DEVNODES_CHANGED = 7;
inline constexpr std::uintptr_t DBT_DEVICEARRIVAL = 32768;
inline constexpr std::uintptr_t DBT_DEVICEREMOVECOMPLETE = 32772;

enum class SystemAction { NONE, SUSPEND, QUERY_END_SESSION, RESUME, END_SESSION, DEVICE_CHANGE };

std::string_view to_string(SystemAction action);

SystemAction classify(unsigned message, std::uintptr_t wparam);

}  // namespace sorrelvox
