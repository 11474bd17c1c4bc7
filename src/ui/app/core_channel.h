#pragma once

// The interface's end of the channel to the core, as the entry uses it: the
// pipe client behind a small surface, so that the entry can be run against
// any channel.
//
// Thread rule: `connect`, `send` and `close` are called on the GUI thread;
// the message and disconnect callbacks run on the channel's reader thread
// (and, for messages that came with the handshake acknowledgement, on the
// connecting thread during `connect`).
// Failure form: `connect` throws std::exception (no core, an untrusted
// server, a protocol mismatch, a time-out); `send` throws std::exception
// when the core is gone or the message cannot be framed.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ui/message.h"

namespace sorrelvox::ui {

class CoreChannel {
 public:
  using OnMessage = std::function<void(Message)>;
  using OnDisconnect = std::function<void()>;

  virtual ~CoreChannel() = default;
  // Opens, verifies and handshakes within `deadline_ms`; returns the core's
  // version from its acknowledgement.
  virtual std::string connect(int deadline_ms) = 0;
  virtual void send(const Message& message) = 0;
  // Quiet teardown: the disconnect callback is not called for it, and no
  // callback runs once it has returned.
  virtual void close() = 0;
};

struct ChannelParams {
  std::string pipe_name;
  // The executable the pipe's server must run from; nullopt skips the check.
  std::optional<std::string> expected_image;
  CoreChannel::OnMessage on_message;
  CoreChannel::OnDisconnect on_disconnect;
};

using ChannelFactory = std::function<std::unique_ptr<CoreChannel>(ChannelParams params)>;

}  // namespace sorrelvox::ui
