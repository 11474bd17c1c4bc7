#pragma once

#include <cstdint>

namespace sorrelvox::platform {

// Seconds to add to UTC to get the local wall time at `unix_s` (daylight
// saving included); 0 when the system cannot tell. Any thread; never throws.
std::int64_t utc_offset_s(std::int64_t unix_s) noexcept;

}  // namespace sorrelvox::platform
