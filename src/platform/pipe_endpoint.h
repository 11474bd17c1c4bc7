#pragma once

// The two ends of the core's pipe: the name, the server's single listening
// instance, the client's open, and who is on the other side.
//
// Thread rule: PipeListener::accept runs on one thread at a time; everything
// else may be called from any thread.
//
// Failure form: a name already served is PipeBusy; a socket folder that is
// not private to this user is PipeFolderUnsafe; a stop during accept is an
// empty result; any other failure is std::system_error with the system's
// code.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>

#include "platform/pipe.h"

namespace sorrelvox::platform {

// The name is served already, by a running core or by something squatting
// on it. This process must not serve.
class PipeBusy : public std::runtime_error {
 public:
  explicit PipeBusy(const std::string& name);
  const std::string& name() const noexcept { return name_; }

 private:
  std::string name_;
};

// The folder that would hold the socket belongs to someone else or is open
// to other users.
class PipeFolderUnsafe : public std::runtime_error {
 public:
  explicit PipeFolderUnsafe(const std::filesystem::path& folder);
};

// This user's and session's pipe name. Windows:
// \\.\pipe\sorrelvox-{sid}-{session}. Linux: a socket path
// sorrelvox-{uid}-{session} in $XDG_RUNTIME_DIR, or else in a folder
// sorrelvox-{uid} under the temporary folder; the session is XDG_SESSION_ID,
// else the display name, reduced to [A-Za-z0-9._-].
std::string default_pipe_name();

// The server's end: one instance of the name, one client at a time.
class PipeListener {
 public:
  // Claims the name (on Linux creating the fallback folder 0700 and checking
  // the folder). Throws PipeBusy when it is served already.
  explicit PipeListener(std::string name);
  ~PipeListener();
  PipeListener(const PipeListener&) = delete;
  PipeListener& operator=(const PipeListener&) = delete;

  const std::string& name() const noexcept { return name_; }
  // Waits without limit for the next client. Empty when `stop` was set.
  // Closing the returned handle hangs up and readies the next accept.
  std::optional<PipeHandle> accept(const PipeEvent& stop);

  struct State;

 private:
  std::string name_;
  std::unique_ptr<State> state_;
};

// True when the connected peer runs as this user. Windows: always, the
// pipe's access list has let in only this user and LocalSystem.
bool peer_is_this_user(const PipeHandle& handle);

// One attempt to open the name as a client.
enum class PipeOpenFailure {
  not_found,  // nobody serves the name (yet)
  busy,       // the single instance is taken
};
std::variant<PipeHandle, PipeOpenFailure> try_open_pipe(const std::string& name);
// Waits up to `timeout_ms` for the instance to come free; errors ignored.
void wait_for_pipe(const std::string& name, int timeout_ms) noexcept;

// The executable of the process serving the pipe on the other end.
std::filesystem::path pipe_server_image(const PipeHandle& handle);
// True when both paths name the same executable, after following links and
// making them absolute (case-insensitively on Windows).
bool same_executable(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace sorrelvox::platform
