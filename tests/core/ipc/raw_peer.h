#pragma once

// A bare end of the channel for tests: writes whatever bytes a test scripts
// and reads back what the other end says.

#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>

#include "core/ipc/protocol.h"
#include "platform/pipe.h"
#include "platform/pipe_endpoint.h"

namespace sorrelvox::ipc::test {

class RawPeer {
 public:
  explicit RawPeer(const std::string& name) : handle_(open(name)), channel_(handle_, stop_) {}

  void send_bytes(std::string_view bytes) { channel_.write(bytes); }
  void send(const Message& message) { send_bytes(encode_frame(message)); }
  void send_all(const std::vector<Message>& messages) {
    std::string bytes;
    for (const Message& message : messages)
      bytes += encode_frame(message);
    send_bytes(bytes);
  }

  // The next message; nullopt once the other end has hung up. Throws
  // platform::PipeTimeout when nothing comes within `timeout_ms`.
  std::optional<Message> next(int timeout_ms = 10000) {
    while (pending_.empty()) {
      try {
        for (Message& message : decoder_.feed(channel_.read(timeout_ms))) {
          pending_.push_back(std::move(message));
        }
      } catch (const platform::PipeClosed&) {
        return std::nullopt;
      }
    }
    Message message = std::move(pending_.front());
    pending_.pop_front();
    return message;
  }

  // Completes the handshake and returns the acknowledgement.
  Message handshake() {
    send(hello());
    std::optional<Message> ack = next();
    if (!ack.has_value() || message_type(*ack) != "hello_ack") {
      throw std::runtime_error("no hello_ack");
    }
    return *ack;
  }

  void hang_up() { handle_.close(); }

 private:
  static platform::PipeHandle open(const std::string& name) {
    auto opened = platform::try_open_pipe(name);
    if (!std::holds_alternative<platform::PipeHandle>(opened)) {
      throw std::runtime_error("no server at " + name);
    }
    return std::move(std::get<platform::PipeHandle>(opened));
  }

  platform::PipeHandle handle_;
  platform::PipeEvent stop_;
  platform::OverlappedPipe channel_;
  FrameDecoder decoder_;
  std::deque<Message> pending_;
};

}  // namespace sorrelvox::ipc::test
