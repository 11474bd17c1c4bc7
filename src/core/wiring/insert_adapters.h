#pragma once

#include <memory>
#include <optional>

#include "core/driver/driver_ports.h"
#include "core/insert/clipboard.h"
#include "core/insert/inserter.h"

namespace sorrelvox {

// The driver's clipboard port over clipboard sessions: a busy clipboard is a
// null token on write and BUSY on restore; every other failure propagates.
class ClipboardAdapter final : public ClipboardPort {
 public:
  // `clipboard` must outlive the adapter.
  explicit ClipboardAdapter(Clipboard& clipboard) : clipboard_(clipboard) {}
  std::shared_ptr<const ClipboardToken> write(const Transcript& text) override;
  RestoreOutcome restore(const ClipboardToken& token) override;

 private:
  Clipboard& clipboard_;
};

// The token the clipboard adapter hands out: the session's snapshot.
struct SnapshotToken final : ClipboardToken {
  explicit SnapshotToken(ClipboardSnapshot value) : snapshot(std::move(value)) {}
  const ClipboardSnapshot snapshot;
};

// The driver's inserter port over the application rules and the ladder.
class InserterAdapter final : public InserterPort {
 public:
  // `inserter` must outlive the adapter.
  explicit InserterAdapter(Inserter& inserter) : inserter_(inserter) {}
  Transcript prepare_text(const std::optional<Target>& target,
                          const Transcript& text) const override;
  bool verifiable(const std::optional<Target>& target) const override;
  // A token that did not come from ClipboardAdapter cannot guard a paste:
  // nothing is sent and the report says so.
  DeliveryReport insert(const Target& target, const ClipboardToken& snapshot,
                        const Transcript& text) override;

 private:
  Inserter& inserter_;
};

}  // namespace sorrelvox
