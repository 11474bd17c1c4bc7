#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/ipc/protocol.h"
#include "platform/pipe.h"
#include "platform/pipe_endpoint.h"

namespace sorrelvox::ipc {

// Longest wait for each read of the handshake.
inline constexpr int HANDSHAKE_TIMEOUT_MS = 5000;
// Frames one connection may have waiting for its writer.
inline constexpr std::size_t OUTBOUND_QUEUE_MAX = 256;

// The core's end of the channel: one interface at a time on the single
// instance of the pipe name. Silent until a valid hello; disconnects at the
// first framing error; every later message goes to one handler.
//
// Thread rule: start and stop from the owning thread, never from the
// handler or a callback; send and connected
// from any thread. The handler and both callbacks run on the accept/read
// thread "sorrelvox-ipc"; each live connection has a writer thread
// "sorrelvox-ipc-writer" draining its outbound queue.
//
// Failure form: start throws platform::PipeBusy when the name is served
// already (platform::PipeFolderUnsafe or std::system_error when it cannot be
// served at all); nothing else throws out of the server. Connection
// failures are logged under "sorrelvox.ipc" and the next client is
// accepted.
class IpcServer {
 public:
  // Called with every legal message after the handshake; a returned message
  // is sent as it is. Must not block for long.
  using Handler = std::function<std::optional<Message>(const Message&)>;
  using Callback = std::function<void()>;

  struct Options {
    std::string name;
    Handler handler;
    // Once per completed handshake, and once at its end.
    Callback on_connect;
    Callback on_disconnect;
    std::string core_version = VERSION;
    int handshake_timeout_ms = HANDSHAKE_TIMEOUT_MS;
    int write_timeout_ms = platform::WRITE_TIMEOUT_MS;
  };

  explicit IpcServer(Options options);
  ~IpcServer();
  IpcServer(const IpcServer&) = delete;
  IpcServer& operator=(const IpcServer&) = delete;

  const std::string& name() const noexcept { return options_.name; }
  // Claims the name and starts accepting.
  void start();
  // Ends the connection and the threads; a second call does nothing.
  void stop();
  // True from the end of a handshake to the start of its teardown.
  bool connected() const noexcept { return connected_.load(); }
  // Queues a message for the interface without waiting. False when nobody
  // listens, the frame is over the cap (the connection stays), or the queue
  // was full (the connection is then dropped).
  bool send(const Message& message);
  // Frames waiting for the live connection's writer; 0 between connections.
  std::size_t queued_frames() const;

  struct Connection;

 private:
  void run();
  void serve(const platform::PipeHandle& handle);
  void serve_connected(platform::OverlappedPipe& channel, FrameDecoder& decoder,
                       std::vector<Message> first_batch) noexcept;
  void dispatch(const Message& message);
  void call_back(const Callback& callback, const char* failure) noexcept;
  std::shared_ptr<Connection> current() const;
  void set_current(std::shared_ptr<Connection> connection);

  Options options_;
  std::unique_ptr<platform::PipeListener> listener_;
  std::atomic<bool> stopping_{false};
  platform::PipeEvent stop_event_;
  std::atomic<bool> connected_{false};
  // The live connection. Its lock is held only to copy or swap the pointer.
  mutable std::mutex current_lock_;
  std::shared_ptr<Connection> current_;
  std::thread thread_;
};

}  // namespace sorrelvox::ipc
