#pragma once

// The channel between the core and the interface: frames, the message
// vocabulary, the handshake and the builders. Pure code shared by both
// processes: no I/O, no threads, no clock.

#include "core/ipc/frame.h"     // IWYU pragma: export
#include "core/ipc/messages.h"  // IWYU pragma: export
