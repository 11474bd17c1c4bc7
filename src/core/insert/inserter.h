#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/insert/apprules.h"
#include "core/insert/clipboard.h"
#include "core/insert/verify.h"
#include "core/machine/codes.h"
#include "core/machine/target.h"
#include "platform/input.h"

namespace sorrelvox {

class Focus;

// Why a paste was not made or not confirmed. The text stays on the clipboard.
struct InsertFailure {
  ErrorCode code;
  // The precise status for the history row.
  DeliveryStatus status;
  // A short English text for the log.
  std::string detail;
  bool operator==(const InsertFailure&) const = default;
};

struct InsertReport {
  bool ok = false;
  // Read only when `ok`.
  DeliveryStatus status = DeliveryStatus::INSERTED;
  // Present exactly when not `ok`.
  std::optional<InsertFailure> failure;
  bool operator==(const InsertReport&) const = default;
};

// How long after a successful paste the user's clipboard is put back;
// restoring at once would race the target's own handling of the paste.
inline constexpr std::int64_t RESTORE_DELAY_MS = 300;
// The longest wait for held modifiers to come up, and the polling step.
inline constexpr std::int64_t MODIFIER_WAIT_MS = 500;
inline constexpr std::int64_t MODIFIER_POLL_MS = 16;

// The key transitions of a chord: each key down in press order, then each up
// in reverse order.
std::vector<platform::KeyEvent> paste_chord_keys(PasteChord chord);

// What the ladder does to the world, each replaceable so that the whole
// ladder runs without a window.
struct InserterDeps {
  std::function<void(PasteChord)> send_chord;
  std::function<bool()> modifiers_down;
  std::function<bool(const Target&)> is_still_focused;
  std::function<bool(const Target&)> try_restore_focus;
  std::function<std::optional<std::int64_t>()> current_focus_hwnd;
  std::function<bool(bool elevated_target)> out_of_reach;
  std::function<std::int64_t()> clock;  // monotonic ms
  std::function<void(std::int64_t ms)> sleep;

  // The real collaborators: focus operations, synthetic input, the system's
  // monotonic clock and a plain sleep. Both references must outlive the deps.
  static InserterDeps system(Focus& focus, platform::SyntheticInput& input);
};

// Sends one chord as the program's own synthetic input.
void send_paste_chord(platform::SyntheticInput& input, PasteChord chord);

// Pastes text that is already on the clipboard into the press-time target,
// after checking in a fixed order everything that would put it in the wrong
// place or paste the wrong thing; reports precisely how it went.
class Inserter {
 public:
  // `clipboard` and `verifier` (may be null) must outlive this object.
  Inserter(Clipboard& clipboard, InsertVerifier* verifier, InserterDeps deps);

  // `text` is exactly what was written to the clipboard, the needle of the
  // verification; nullopt (or no verifier) skips verification.
  InsertReport insert(const Target& target, const ClipboardSnapshot& snapshot,
                      const std::optional<std::string>& text);

  static AppRule rule_for_target(const Target& target) { return rule_for(target); }

 private:
  bool wait_for_modifiers();
  bool send(PasteChord chord);

  Clipboard& clipboard_;
  InsertVerifier* verifier_;
  InserterDeps deps_;
};

}  // namespace sorrelvox
