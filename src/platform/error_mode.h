#pragma once

namespace sorrelvox::platform {

// Keeps the system from offering a crash dump or an error dialog for this
// process: such a dump would hold process memory (audio, transcripts, the API
// key). Windows: SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX).
// Linux: no core file (RLIMIT_CORE soft limit 0). False when unavailable.
// Any thread; called once at start-up, before any worker thread exists.
bool suppress_crash_dumps() noexcept;

}  // namespace sorrelvox::platform
