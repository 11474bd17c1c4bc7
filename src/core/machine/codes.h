#pragma once

#include <optional>
#include <string_view>

namespace sorrelvox {

// The three enumerations shared with the rest of the system. Their string
// values are external data (stored in history.db, sent over the pipe, used
// to build message keys) and never change.

enum class Cue { START, STOP, CLIPBOARD, REJECT, ERROR, WARN };

enum class DeliveryStatus {
  PENDING_TRANSCRIBE,
  PENDING_RETRY,
  INSERTED,
  LEFT_ON_CLIPBOARD,
  WITHHELD,
  FOCUS_LOST,
  VERIFY_IMPOSSIBLE,
  BLOCKED_SECURE,
  TRANSCRIBE_FAILED,
  CANCELLED,
  TOO_SHORT,
  EMPTY,
};

enum class ErrorCode {
  MIC_DENIED,
  MIC_BUSY,
  NO_API_KEY,
  KEY_INVALID,
  RATE_LIMITED,
  NETWORK_DOWN,
  PROVIDER_ERROR,
  PASTE_FAILED,
  CLIPBOARD_BUSY,
  FOCUS_LOST,
  SECURE_FIELD,
  HOOK_DEAD,
  CLIP_TOO_LONG,
  WINDOW_ELEVATED,
};

std::string_view to_string(Cue cue);
std::string_view to_string(DeliveryStatus status);
std::string_view to_string(ErrorCode code);

// A value outside the set gives nullopt.
std::optional<Cue> cue_from_string(std::string_view value);
std::optional<DeliveryStatus> delivery_status_from_string(std::string_view value);
std::optional<ErrorCode> error_code_from_string(std::string_view value);

// Every member, in declaration order, for tables and checks.
inline constexpr Cue ALL_CUES[] = {Cue::START,  Cue::STOP,  Cue::CLIPBOARD,
                                   Cue::REJECT, Cue::ERROR, Cue::WARN};
inline constexpr DeliveryStatus ALL_DELIVERY_STATUSES[] = {
    DeliveryStatus::PENDING_TRANSCRIBE, DeliveryStatus::PENDING_RETRY,
    DeliveryStatus::INSERTED,           DeliveryStatus::LEFT_ON_CLIPBOARD,
    DeliveryStatus::WITHHELD,           DeliveryStatus::FOCUS_LOST,
    DeliveryStatus::VERIFY_IMPOSSIBLE,  DeliveryStatus::BLOCKED_SECURE,
    DeliveryStatus::TRANSCRIBE_FAILED,  DeliveryStatus::CANCELLED,
    DeliveryStatus::TOO_SHORT,          DeliveryStatus::EMPTY,
};
inline constexpr ErrorCode ALL_ERROR_CODES[] = {
    ErrorCode::MIC_DENIED,     ErrorCode::MIC_BUSY,        ErrorCode::NO_API_KEY,
    ErrorCode::KEY_INVALID,    ErrorCode::RATE_LIMITED,    ErrorCode::NETWORK_DOWN,
    ErrorCode::PROVIDER_ERROR, ErrorCode::PASTE_FAILED,    ErrorCode::CLIPBOARD_BUSY,
    ErrorCode::FOCUS_LOST,     ErrorCode::SECURE_FIELD,    ErrorCode::HOOK_DEAD,
    ErrorCode::CLIP_TOO_LONG,  ErrorCode::WINDOW_ELEVATED,
};

}  // namespace sorrelvox
