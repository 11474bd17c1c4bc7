/*
 * Tells which alternative an event or effect holds, by name, which seq it carries if it carries
 * one, and whether an event counts as the result of work done for a dictation. Names come from
 * tables read at the variant's index, seqs from one visitor that serves both variants.
 */
#include <type_traits>

#include "core/machine/effects.h"
#include "core/machine/events.h"

namespace sorrelvox {
namespace {

// Looks only for a member called seq, so a record takes part in seq_of just by declaring one; no
// list has to be kept.
template <typename T>
concept HasSeq = requires(const T& t) {
  t.seq;
};

template <typename Variant>
std::optional<Seq> seq_of(const Variant& value) {
  return std::visit(
      [](const auto& record) -> std::optional<Seq> {
        // The branch has to be resolved at compile time: with a plain if, records without seq
        // would not compile.
        if constexpr (HasSeq<std::decay_t<decltype(record)>>) {
          return record.seq;
        } else {
          return std::nullopt;
        }
      },
      value);
}

// Must follow the order of the alternatives in Event. The assertion below compares only the
// counts, so two swapped names would still build.
constexpr std::string_view EVENT_NAMES[] = {
    "PressPTT",           "ReleasePTT",    "PressFallback",  "ReleaseFallback",
    "PressToggle",        "ReleaseToggle", "CaptureStarted", "TranscribeOk",
    "NetworkError",       "ClipEmpty",     "InsertOk",       "InsertFailed",
    "HistoryWriteFailed", "EscPressed",    "DoubleEsc",      "MaxHoldReached",
    "MicError",           "HookDied",      "Suspend",        "SetDictationEnabled",
    "FailedTimeout",      "Exit",
};
static_assert(std::size(EVENT_NAMES) == std::variant_size_v<Event>);

// Bound to the order of Effect in the same way.
constexpr std::string_view EFFECT_NAMES[] = {
    "StartCapture", "StopCapture",    "CancelCapture",  "PersistAudio", "WriteHistory",
    "Transcribe",   "WriteClipboard", "Insert",         "PlayCue",      "Notify",
    "EnqueueRetry", "ReinstallHook",  "SetSuppression", "Shutdown",
};
static_assert(std::size(EFFECT_NAMES) == std::variant_size_v<Effect>);

}  // namespace

std::string_view event_name(const Event& event) {
  return EVENT_NAMES[event.index()];
}
std::string_view effect_name(const Effect& effect) {
  return EFFECT_NAMES[effect.index()];
}

std::optional<Seq> event_seq(const Event& event) {
  return seq_of(event);
}
std::optional<Seq> effect_seq(const Effect& effect) {
  return seq_of(effect);
}

// Tests the type alone; whether the event carries a seq plays no part.
bool is_dictation_result(const Event& event) {
  return std::holds_alternative<ev::TranscribeOk>(event) ||
         std::holds_alternative<ev::NetworkError>(event) ||
         std::holds_alternative<ev::ClipEmpty>(event) ||
         std::holds_alternative<ev::InsertOk>(event) ||
         std::holds_alternative<ev::InsertFailed>(event);
}

}  // namespace sorrelvox
