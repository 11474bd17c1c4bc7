/*
 * Derives what one publication must do from the machine's phase, flags and queue length, and
 * renders it as a state_changed message. The greeting for a new connection goes through the same
 * plan, so both describe equal states alike.
 */
#include "core/services/publish_plan.h"

#include "core/ipc/messages.h"

namespace sorrelvox::services {

Json PublishPlan::frame() const {
  return ipc::state_changed(to_string(tray_state), queue_len);
}

PublishPlan plan_publish(std::string_view phase_name, bool enabled, bool offline,
                         std::int64_t queue_len) noexcept {
  PublishPlan plan;
  plan.tray_state = tray_state_for(phase_name, enabled, offline, static_cast<int>(queue_len));
  plan.queue_len = queue_len;
  // Follows the derived look, not the offline flag: offline with queue_len 3 looks like QUEUE, so
  // no count is asked for.
  plan.count_waiting = plan.tray_state == TrayState::OFFLINE;
  // Depends on the phase alone: Recording raises the interface even when enabled is false and the
  // look is STOPPED.
  plan.raise_ui = phase_name == "Initialized" || phase_name == "Recording" ||
                  phase_name == "Finalizing" || phase_name == "Delivering";
  return plan;
}

Json connect_greeting(std::string_view phase_name, bool enabled, bool offline,
                      std::int64_t queue_len) {
  return plan_publish(phase_name, enabled, offline, queue_len).frame();
}

}  // namespace sorrelvox::services
