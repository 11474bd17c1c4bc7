#pragma once

#include <array>
#include <cstdint>

namespace sorrelvox {

// How long the Failed phase lasts before FailedTimeout.
inline constexpr std::int64_t FAILED_TIMEOUT_MS = 3000;
// Retry-track delays, in seconds.
inline constexpr std::array<double, 5> RETRY_LADDER_S = {1.0, 2.0, 4.0, 8.0, 8.0};
// Clipboard-restore delays; the first is the insert ladder's restore delay.
inline constexpr std::array<std::int64_t, 3> RESTORE_LADDER_MS = {300, 700, 2000};
// Period of the housekeeping timer.
inline constexpr std::int64_t HOUSEKEEPING_INTERVAL_MS = 60000;

}  // namespace sorrelvox
