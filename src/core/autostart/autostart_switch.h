#pragma once

// The one switch behind "start when I sign in": what the settings window and
// the wizard read and write through the autostart verbs. Backends: the
// per-user Run value, its StartupApproved veto and the logon task on
// Windows; the XDG autostart entry on Linux.
//
// Thread rule: called on the pipe server's read thread only; verbs arrive
// one after another, so no lock is needed.
// Failure form: never throws; system failures are logged, and the state is
// always read back, so the caller learns what actually happened.

#include "core/autostart/autostart_state.h"

namespace sorrelvox {

class AutostartSwitch {
 public:
  virtual ~AutostartSwitch() = default;

  // The state as the system holds it now.
  virtual AutostartState state() = 0;
  // true moves to the per-user mode (clearing the user's veto, since the
  // user has just asked for it), false turns every mechanism off. Never
  // grants administrator rights. Answers the state read back.
  virtual AutostartState set_enabled(bool enabled) = 0;
};

}  // namespace sorrelvox
