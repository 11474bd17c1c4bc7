/*
 * Defines the requests a step hands back as plain values, gathered in one variant so that a list
 * of them keeps its order. Those about one dictation carry only its seq, so whoever performs them
 * must find the audio or text by that number. Defaulted equality lets whole lists be compared.
 */
#pragma once

#include <optional>
#include <string_view>
#include <variant>

#include "core/machine/codes.h"
#include "core/machine/events.h"

namespace sorrelvox {

// Effects are requests: the only output of `step`. The driver performs them.
namespace fx {

struct StartCapture {
  Seq seq;
  bool operator==(const StartCapture&) const = default;
};
struct StopCapture {
  Seq seq;
  bool operator==(const StopCapture&) const = default;
};
// Unlike StopCapture, which `step` follows with PersistAudio, this ends a capture without asking
// for its audio to be kept.
struct CancelCapture {
  Seq seq;
  bool operator==(const CancelCapture&) const = default;
};
struct PersistAudio {
  Seq seq;
  bool operator==(const PersistAudio&) const = default;
};
// Sent more than once for the same seq as a dictation advances, for example PENDING_TRANSCRIBE at
// the stop and INSERTED after the paste.
struct WriteHistory {
  Seq seq;
  DeliveryStatus status;
  bool operator==(const WriteHistory&) const = default;
};
struct Transcribe {
  Seq seq;
  bool operator==(const Transcribe&) const = default;
};
struct WriteClipboard {
  Seq seq;
  bool operator==(const WriteClipboard&) const = default;
};
struct Insert {
  Seq seq;
  bool operator==(const Insert&) const = default;
};
struct PlayCue {
  Cue kind;
  bool operator==(const PlayCue&) const = default;
};
struct Notify {
  ErrorCode code;
  bool operator==(const Notify&) const = default;
};
struct EnqueueRetry {
  Seq seq;
  bool operator==(const EnqueueRetry&) const = default;
};
struct ReinstallHook {
  bool operator==(const ReinstallHook&) const = default;
};
struct SetSuppression {
  bool on;
  bool operator==(const SetSuppression&) const = default;
};
struct Shutdown {
  bool operator==(const Shutdown&) const = default;
};

}  // namespace fx

using Effect =
    std::variant<fx::StartCapture, fx::StopCapture, fx::CancelCapture, fx::PersistAudio,
                 fx::WriteHistory, fx::Transcribe, fx::WriteClipboard, fx::Insert, fx::PlayCue,
                 fx::Notify, fx::EnqueueRetry, fx::ReinstallHook, fx::SetSuppression, fx::Shutdown>;

// The type's name, as log lines print it ("StartCapture").
std::string_view effect_name(const Effect& effect);

// The seq of the nine effects that concern one dictation.
std::optional<Seq> effect_seq(const Effect& effect);

}  // namespace sorrelvox
