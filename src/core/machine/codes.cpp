/*
 * Translates three enumerations to and from their fixed texts. Each has one table that serves both
 * directions, so the two cannot drift apart: to_string searches it by member and the from_string
 * functions by text, through two shared linear lookups. The returned views point at string
 * literals and stay valid for the whole run.
 */
#include "core/machine/codes.h"

#include <array>
#include <utility>

namespace sorrelvox {
namespace {

// N is written by hand at each table. More rows than N do not compile, but an N larger than the
// rows pads the array with the first enumerator and an empty text, which the lookups would then
// match.
template <typename E, std::size_t N>
using Names = std::array<std::pair<E, std::string_view>, N>;

constexpr Names<Cue, 6> CUE_NAMES = {{
    {Cue::START, "start"},
    {Cue::STOP, "stop"},
    {Cue::CLIPBOARD, "clipboard"},
    {Cue::REJECT, "reject"},
    {Cue::ERROR, "error"},
    {Cue::WARN, "warn"},
}};

constexpr Names<DeliveryStatus, 12> STATUS_NAMES = {{
    {DeliveryStatus::PENDING_TRANSCRIBE, "pending_transcribe"},
    {DeliveryStatus::PENDING_RETRY, "pending_retry"},
    {DeliveryStatus::INSERTED, "inserted"},
    {DeliveryStatus::LEFT_ON_CLIPBOARD, "left_on_clipboard"},
    {DeliveryStatus::WITHHELD, "withheld"},
    {DeliveryStatus::FOCUS_LOST, "focus_lost"},
    {DeliveryStatus::VERIFY_IMPOSSIBLE, "verify_impossible"},
    {DeliveryStatus::BLOCKED_SECURE, "blocked_secure"},
    {DeliveryStatus::TRANSCRIBE_FAILED, "transcribe_failed"},
    {DeliveryStatus::CANCELLED, "cancelled"},
    {DeliveryStatus::TOO_SHORT, "too_short"},
    {DeliveryStatus::EMPTY, "empty"},
}};

// "focus_lost" is also a DeliveryStatus text, so a text identifies a member only together with its
// enumeration.
constexpr Names<ErrorCode, 14> ERROR_NAMES = {{
    {ErrorCode::MIC_DENIED, "mic_denied"},
    {ErrorCode::MIC_BUSY, "mic_busy"},
    {ErrorCode::NO_API_KEY, "no_api_key"},
    {ErrorCode::KEY_INVALID, "key_invalid"},
    {ErrorCode::RATE_LIMITED, "rate_limited"},
    {ErrorCode::NETWORK_DOWN, "network_down"},
    {ErrorCode::PROVIDER_ERROR, "provider_error"},
    {ErrorCode::PASTE_FAILED, "paste_failed"},
    {ErrorCode::CLIPBOARD_BUSY, "clipboard_busy"},
    {ErrorCode::FOCUS_LOST, "focus_lost"},
    {ErrorCode::SECURE_FIELD, "secure_field"},
    {ErrorCode::HOOK_DEAD, "hook_dead"},
    {ErrorCode::CLIP_TOO_LONG, "clip_too_long"},
    {ErrorCode::WINDOW_ELEVATED, "window_elevated"},
}};

template <typename E, std::size_t N>
std::string_view name_of(const Names<E, N>& names, E value) {
  for (const auto& [member, name] : names) {
    if (member == value) return name;
  }
  // Reached only for a value with no row, such as an out-of-range cast. No table holds "?", so it
  // does not parse back.
  return "?";
}

template <typename E, std::size_t N>
std::optional<E> member_of(const Names<E, N>& names, std::string_view value) {
  for (const auto& [member, name] : names) {
    // The match is exact and case-sensitive: "start" gives Cue::START, "Start" gives nullopt.
    if (name == value) return member;
  }
  return std::nullopt;
}

}  // namespace

std::string_view to_string(Cue cue) {
  return name_of(CUE_NAMES, cue);
}
std::string_view to_string(DeliveryStatus status) {
  return name_of(STATUS_NAMES, status);
}
std::string_view to_string(ErrorCode code) {
  return name_of(ERROR_NAMES, code);
}

std::optional<Cue> cue_from_string(std::string_view value) {
  return member_of(CUE_NAMES, value);
}
std::optional<DeliveryStatus> delivery_status_from_string(std::string_view value) {
  return member_of(STATUS_NAMES, value);
}
std::optional<ErrorCode> error_code_from_string(std::string_view value) {
  return member_of(ERROR_NAMES, value);
}

}  // namespace sorrelvox
