#pragma once

#include <memory>

#include "core/hooks/binding.h"

namespace sorrelvox {

// What the driver tells the hook thread: what is bound and what the machine
// allows. Published as std::shared_ptr<const HookSnapshot>, replaced whole
// and never modified. The table is shared, so building a fresh snapshot
// after every machine step copies no bindings.
struct HookSnapshot {
  // Null reads as the empty table.
  std::shared_ptr<const BindingTable> table;
  // Whether the hold action may swallow its key.
  bool suppress = true;
  // A dictation is in progress; decides whether a double Esc is swallowed.
  bool recording = false;
  // Hotkey capture is on.
  bool capture = false;

  const BindingTable& bindings() const noexcept { return table ? *table : EMPTY_TABLE; }
  // Whether `code` has a binding.
  bool bound(KeyCode code) const noexcept { return bindings().is_bound(code); }
  // Every bound code, ascending.
  const std::vector<KeyCode>& bound_codes() const noexcept { return bindings().codes(); }

  // Equal when the flags and the bound actions are; the table's identity
  // does not matter.
  friend bool operator==(const HookSnapshot& a, const HookSnapshot& b) noexcept {
    return a.suppress == b.suppress && a.recording == b.recording && a.capture == b.capture &&
           (a.table == b.table || a.bindings() == b.bindings());
  }
};

// Wraps a table for sharing between snapshots.
inline std::shared_ptr<const BindingTable> share_table(BindingTable table) {
  return std::make_shared<const BindingTable>(std::move(table));
}

}  // namespace sorrelvox
