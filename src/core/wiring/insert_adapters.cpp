/*
 * Connects the driver's clipboard and inserter ports to the real clipboard and inserter.
 * ClipboardAdapter::write wraps the snapshot in a token that the driver holds without knowing its
 * type; restore and insert cast it back to reach the snapshot. Text preparation and the verifiable
 * flag come from the rule for the target application.
 */
#include "core/wiring/insert_adapters.h"

#include "core/insert/apprules.h"

namespace sorrelvox {
namespace {

// With no target, the rule lookup is still made, with both of its arguments empty, so callers get
// a rule in either case.
AppRule rule_of(const std::optional<Target>& target) {
  return target ? rule_for(*target) : rule_for(std::nullopt, std::nullopt);
}

}  // namespace

std::shared_ptr<const ClipboardToken> ClipboardAdapter::write(const Transcript& text) {
  try {
    return std::make_shared<const SnapshotToken>(clipboard_.write(text.value()));
  } catch (const ClipboardBusy&) {
    return nullptr;
  }
}

RestoreOutcome ClipboardAdapter::restore(const ClipboardToken& token) {
  const auto* ours = dynamic_cast<const SnapshotToken*>(&token);
  // DONE rather than BUSY, because trying again could not help with a foreign token.
  if (ours == nullptr) return RestoreOutcome::DONE;  // nothing we could put back
  try {
    clipboard_.restore(ours->snapshot);
    return RestoreOutcome::DONE;
  } catch (const ClipboardBusy&) {
    return RestoreOutcome::BUSY;
  }
}

Transcript InserterAdapter::prepare_text(const std::optional<Target>& target,
                                         const Transcript& text) const {
  // The qualification is needed: inside the class the plain name finds this member, not the free
  // function.
  return Transcript(sorrelvox::prepare_text(text.value(), rule_of(target)));
}

bool InserterAdapter::verifiable(const std::optional<Target>& target) const {
  return rule_of(target).verifiable;
}

DeliveryReport InserterAdapter::insert(const Target& target, const ClipboardToken& snapshot,
                                       const Transcript& text) {
  const auto* ours = dynamic_cast<const SnapshotToken*>(&snapshot);
  if (ours == nullptr) {
    return DeliveryReport{
        false, DeliveryStatus::INSERTED,
        DeliveryFailure{ErrorCode::PASTE_FAILED, DeliveryStatus::LEFT_ON_CLIPBOARD,
                        "no clipboard snapshot to guard the paste"}};
  }
  const InsertReport report = inserter_.insert(target, ours->snapshot, text.value());
  DeliveryReport delivered{report.ok, report.status, std::nullopt};
  // The failure is copied field by field into the driver's own type; without one, the field stays
  // nullopt.
  if (report.failure) {
    delivered.failure =
        DeliveryFailure{report.failure->code, report.failure->status, report.failure->detail};
  }
  return delivered;
}

}  // namespace sorrelvox
