#pragma once

// Power, session and device notifications, in the numbering of the Windows
// messages that carry them (the X11/logind source translates into the same
// numbers), and the one action each asks for. Pure.

#include <cstdint>
#include <string_view>

#include "platform/system_event_source.h"

namespace sorrelvox {

using platform::DBT_DEVICEARRIVAL;
using platform::DBT_DEVICEREMOVECOMPLETE;
using platform::DBT_DEVNODES_CHANGED;
using platform::PBT_APMRESUMEAUTOMATIC;
using platform::PBT_APMRESUMESUSPEND;
using platform::PBT_APMSUSPEND;
using platform::WM_DEVICECHANGE;
using platform::WM_ENDSESSION;
using platform::WM_POWERBROADCAST;
using platform::WM_QUERYENDSESSION;

enum class SystemAction { NONE, SUSPEND, QUERY_END_SESSION, RESUME, END_SESSION, DEVICE_CHANGE };

std::string_view to_string(SystemAction action);

SystemAction classify(unsigned message, std::uintptr_t wparam);

}  // namespace sorrelvox
