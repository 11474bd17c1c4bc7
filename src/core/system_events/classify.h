#pragma once

// Power, session and device notifications, in the numbering of the Windows
// messages that carry them (the X11/logind source translates into the same
// numbers), and the one action each asks for. Pure.

#include <cstdint>
#include <string_view>

#include "platform/system_event_source.h"

namespace sorrelvox {

inline constexpr unsigned WM_QUERYENDSESSION = platform::system_message::QUERYENDSESSION;
inline constexpr unsigned WM_ENDSESSION = platform::system_message::ENDSESSION;
inline constexpr unsigned WM_POWERBROADCAST = platform::system_message::POWERBROADCAST;
inline constexpr unsigned WM_DEVICECHANGE = platform::system_message::DEVICECHANGE;
inline constexpr std::uintptr_t PBT_APMSUSPEND = platform::system_message::APMSUSPEND;
inline constexpr std::uintptr_t PBT_APMRESUMESUSPEND = platform::system_message::APMRESUMESUSPEND;
inline constexpr std::uintptr_t PBT_APMRESUMEAUTOMATIC =
    platform::system_message::APMRESUMEAUTOMATIC;
inline constexpr std::uintptr_t DBT_DEVNODES_CHANGED = platform::system_message::DEVNODES_CHANGED;
inline constexpr std::uintptr_t DBT_DEVICEARRIVAL = platform::system_message::DEVICEARRIVAL;
inline constexpr std::uintptr_t DBT_DEVICEREMOVECOMPLETE =
    platform::system_message::DEVICEREMOVECOMPLETE;

enum class SystemAction { NONE, SUSPEND, QUERY_END_SESSION, RESUME, END_SESSION, DEVICE_CHANGE };

std::string_view to_string(SystemAction action);

SystemAction classify(unsigned message, std::uintptr_t wparam);

}  // namespace sorrelvox
