#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "core/ipc/protocol.h"
#include "platform/pipe.h"

namespace sorrelvox::ui {

// No core serves the pipe within the connect deadline, the channel closed
// during the handshake, or a send found the channel dead.
class CoreNotRunning : public std::runtime_error {
 public:
  explicit CoreNotRunning(const std::string& name);
  const std::string& name() const noexcept { return name_; }

 private:
  std::string name_;
};

// The pipe is served by a process whose executable is not the expected one.
class ServerUntrusted : public std::runtime_error {
 public:
  ServerUntrusted(const std::filesystem::path& image, const std::filesystem::path& expected);
};

// The core answered the handshake with anything but hello_ack, or not in
// time.
class ProtocolMismatch : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The interface's end of the channel: opens the core's pipe, proves which
// executable serves it before writing a byte, performs the handshake, then
// hands every message from the core to one callback.
//
// Thread rule: connect and close from the owning thread; send from any
// thread. on_message and on_disconnect run on the reader thread
// "sorrelvox-ui-ipc" (messages that arrive together with the hello_ack on
// the thread calling connect, before it returns); they must not call close.
//
// Failure form: connect raises CoreNotRunning, ServerUntrusted,
// ProtocolMismatch, an ipc::FrameError or std::system_error, with the pipe
// closed again; send raises CoreNotRunning or ipc::FrameTooLarge. The
// reader's end is reported once through on_disconnect, never for a close
// the owner asked for.
class IpcClient {
 public:
  using OnMessage = std::function<void(const ipc::Message&)>;
  using OnDisconnect = std::function<void()>;

  // Longest wait for each read of the handshake.
  static constexpr int HANDSHAKE_TIMEOUT_MS = 5000;
  // Default deadline for the core's pipe to appear.
  static constexpr int CONNECT_DEADLINE_MS = 5000;

  struct Options {
    std::string name;
    OnMessage on_message;
    // The executable that must serve the pipe; nullopt skips the check.
    std::optional<std::filesystem::path> expected_image;
    OnDisconnect on_disconnect;
    std::string app_version = VERSION;
    int handshake_timeout_ms = HANDSHAKE_TIMEOUT_MS;
  };

  explicit IpcClient(Options options);
  ~IpcClient();
  IpcClient(const IpcClient&) = delete;
  IpcClient& operator=(const IpcClient&) = delete;

  // Opens, verifies, handshakes and starts the reader. May be called again
  // after the channel has ended.
  void connect(int deadline_ms = CONNECT_DEADLINE_MS);
  // Frames the message and writes it on the calling thread, waiting at most
  // platform::WRITE_TIMEOUT_MS.
  void send(const ipc::Message& message);
  // Quiet teardown: the reader ends and on_disconnect is not called.
  void close();

  bool connected() const;
  // The core's version from its hello_ack; nullopt until connected.
  std::optional<std::string> core_version() const;

  struct Link;

 private:
  std::shared_ptr<Link> open_link(int deadline_ms);
  void verify_server(const Link& link) const;
  ipc::Message await_ack(Link& link);
  void read_until_end(std::shared_ptr<Link> link);
  std::shared_ptr<Link> current() const;
  void drop_link() noexcept;
  void deliver(const ipc::Message& message) noexcept;

  Options options_;
  platform::PipeEvent stop_;
  std::atomic<bool> closing_{false};
  mutable std::mutex lock_;  // guards link_ and core_version_, held only briefly
  std::shared_ptr<Link> link_;
  std::optional<std::string> core_version_;
  ipc::FrameDecoder decoder_;
  std::thread reader_;
};

}  // namespace sorrelvox::ui
