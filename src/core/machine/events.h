#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include "core/machine/codes.h"

namespace sorrelvox {

// Window handle captured at press time, as an integer; nullopt when none.
using Hwnd = std::optional<std::int64_t>;
// A dictation's sequence number, counted from 1 within one run of the core.
using Seq = std::int64_t;

// Events are facts that already happened: the only input of `step`.
// Each is an immutable value with value equality; none carries a time.
namespace ev {

struct PressPTT {
  Hwnd target_hwnd{};
  bool operator==(const PressPTT&) const = default;
};
struct ReleasePTT {
  bool operator==(const ReleasePTT&) const = default;
};
struct PressFallback {
  Hwnd target_hwnd{};
  bool operator==(const PressFallback&) const = default;
};
struct ReleaseFallback {
  bool operator==(const ReleaseFallback&) const = default;
};
struct PressToggle {
  Hwnd target_hwnd{};
  bool operator==(const PressToggle&) const = default;
};
struct ReleaseToggle {
  bool operator==(const ReleaseToggle&) const = default;
};
struct CaptureStarted {
  bool operator==(const CaptureStarted&) const = default;
};
struct TranscribeOk {
  Seq seq;
  bool operator==(const TranscribeOk&) const = default;
};
struct NetworkError {
  Seq seq;
  ErrorCode code = ErrorCode::NETWORK_DOWN;
  bool operator==(const NetworkError&) const = default;
};
struct ClipEmpty {
  Seq seq;
  bool operator==(const ClipEmpty&) const = default;
};
struct InsertOk {
  Seq seq;
  bool operator==(const InsertOk&) const = default;
};
struct InsertFailed {
  Seq seq;
  ErrorCode code = ErrorCode::PASTE_FAILED;
  bool operator==(const InsertFailed&) const = default;
};
struct HistoryWriteFailed {
  Seq seq;
  bool operator==(const HistoryWriteFailed&) const = default;
};
struct EscPressed {
  bool operator==(const EscPressed&) const = default;
};
struct DoubleEsc {
  bool operator==(const DoubleEsc&) const = default;
};
struct MaxHoldReached {
  bool operator==(const MaxHoldReached&) const = default;
};
struct MicError {
  ErrorCode code = ErrorCode::MIC_BUSY;
  bool operator==(const MicError&) const = default;
};
struct HookDied {
  bool operator==(const HookDied&) const = default;
};
struct Suspend {
  bool operator==(const Suspend&) const = default;
};
struct SetDictationEnabled {
  bool enabled;
  bool operator==(const SetDictationEnabled&) const = default;
};
struct FailedTimeout {
  bool operator==(const FailedTimeout&) const = default;
};
struct Exit {
  bool operator==(const Exit&) const = default;
};

}  // namespace ev

using Event = std::variant<ev::PressPTT, ev::ReleasePTT, ev::PressFallback, ev::ReleaseFallback,
                           ev::PressToggle, ev::ReleaseToggle, ev::CaptureStarted, ev::TranscribeOk,
                           ev::NetworkError, ev::ClipEmpty, ev::InsertOk, ev::InsertFailed,
                           ev::HistoryWriteFailed, ev::EscPressed, ev::DoubleEsc,
                           ev::MaxHoldReached, ev::MicError, ev::HookDied, ev::Suspend,
                           ev::SetDictationEnabled, ev::FailedTimeout, ev::Exit>;

// The type's name, as log lines print it ("PressPTT").
std::string_view event_name(const Event& event);

// The seq of the six events that carry one.
std::optional<Seq> event_seq(const Event& event);

// True for the five results of work done for one dictation, which the
// driver drops once they no longer belong to the active dictation.
bool is_dictation_result(const Event& event);

}  // namespace sorrelvox
