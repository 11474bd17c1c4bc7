#pragma once

#include <cstddef>
#include <cstdint>

namespace sorrelvox::log {

// "2026-12-17 09:17:19,123"
inline constexpr std::size_t TIMESTAMP_CHARS = 23;

// Writes the local time of `wall_ms` (Unix ms), given the local offset from
// UTC. Pure arithmetic: safe in a signal handler.
void format_timestamp(std::int64_t wall_ms, std::int64_t utc_offset_s,
                      char (&out)[TIMESTAMP_CHARS]) noexcept;

// The local offset at `wall_ms`, asked of the system; also remembered for
// remembered_utc_offset_s.
std::int64_t utc_offset_at(std::int64_t wall_ms) noexcept;

// The offset last asked for, for callers that cannot ask the system (a
// signal handler).
std::int64_t remembered_utc_offset_s() noexcept;

}  // namespace sorrelvox::log
