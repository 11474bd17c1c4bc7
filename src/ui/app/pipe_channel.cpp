#include "ui/app/pipe_channel.h"

#include <atomic>
#include <stdexcept>
#include <thread>
#include <variant>

#include "core/ipc/protocol.h"
#include "log/log.h"
#include "platform/pipe.h"
#include "platform/pipe_endpoint.h"
#include "version.h"

namespace sorrelvox::ui {

namespace {

log::Logger& logger() {
  return log::get_logger("sorrelvox.ui.ipc");
}

constexpr int HANDSHAKE_TIMEOUT_MS = 5000;
constexpr int BUSY_WAIT_MS = 100;
constexpr int ABSENT_WAIT_MS = 50;

class CoreNotRunning : public std::runtime_error {
 public:
  explicit CoreNotRunning(const std::string& name)
      : std::runtime_error("core not running on " + name) {}
};

class ServerUntrusted : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ProtocolMismatch : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The interface's end of the pipe: opens the name with retries, checks who
// serves it, performs the handshake and pumps every message to the callback
// on its reader thread "sorrelvox-ui-ipc".
class PipeCoreChannel final : public CoreChannel {
 public:
  explicit PipeCoreChannel(ChannelParams params) : params_(std::move(params)) {}
  ~PipeCoreChannel() override { close(); }

  std::string connect(int deadline_ms) override {
    closing_ = false;
    stop_.reset();
    decoder_ = ipc::FrameDecoder();
    handle_ = open(deadline_ms);
    channel_ = std::make_unique<platform::OverlappedPipe>(handle_, stop_);
    try {
      if (params_.expected_image) verify_server();
      channel_->write(ipc::encode_frame(ipc::hello()));
      const std::string version = await_ack();
      reader_ = std::thread([this] { read_loop(); });
      return version;
    } catch (...) {
      drop();
      throw;
    }
  }

  void send(const Message& message) override {
    const std::string frame = ipc::encode_frame(message);
    if (!channel_) throw CoreNotRunning(params_.pipe_name);
    try {
      channel_->write(frame);
    } catch (const platform::PipeClosed&) {
      throw CoreNotRunning(params_.pipe_name);
    } catch (const platform::PipeTimeout&) {
      throw CoreNotRunning(params_.pipe_name);
    }
  }

  void close() override {
    closing_ = true;
    stop_.set();
    if (reader_.joinable()) reader_.join();
    drop();
  }

 private:
  platform::PipeHandle open(int deadline_ms) {
    // The wait is counted in fixed steps, not timed by a clock.
    int waited = 0;
    for (;;) {
      auto attempt = platform::try_open_pipe(params_.pipe_name);
      if (auto* handle = std::get_if<platform::PipeHandle>(&attempt)) return std::move(*handle);
      if (std::get<platform::PipeOpenFailure>(attempt) == platform::PipeOpenFailure::busy) {
        platform::wait_for_pipe(params_.pipe_name, BUSY_WAIT_MS);
        waited += BUSY_WAIT_MS;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(ABSENT_WAIT_MS));
        waited += ABSENT_WAIT_MS;
      }
      if (waited >= deadline_ms) throw CoreNotRunning(params_.pipe_name);
    }
  }

  void verify_server() {
    const std::filesystem::path image = platform::pipe_server_image(handle_);
    if (!platform::same_executable(image, *params_.expected_image)) {
      throw ServerUntrusted("pipe served by " + image.string() + ", expected " +
                            *params_.expected_image);
    }
  }

  std::string await_ack() {
    for (;;) {
      std::string chunk;
      try {
        chunk = channel_->read(HANDSHAKE_TIMEOUT_MS);
      } catch (const platform::PipeTimeout&) {
        throw ProtocolMismatch("no hello_ack within the handshake deadline");
      } catch (const platform::PipeClosed&) {
        throw CoreNotRunning(params_.pipe_name);
      }
      std::vector<Message> messages = decoder_.feed(chunk);
      if (messages.empty()) continue;
      switch (ipc::judge_hello_ack(messages.front())) {
        case ipc::AckVerdict::accept:
          break;
        case ipc::AckVerdict::mismatch:
          throw ProtocolMismatch("core speaks a different protocol; restart the app");
        case ipc::AckVerdict::unexpected_type:
          throw ProtocolMismatch("unexpected first frame type '" +
                                 std::string(ipc::message_type(messages.front())) + "'");
      }
      for (std::size_t i = 1; i < messages.size(); ++i)
        params_.on_message(std::move(messages[i]));
      return messages.front().value("core_version", "");
    }
  }

  void read_loop() {
    log::set_thread_name("sorrelvox-ui-ipc");
    try {
      while (!closing_) {
        for (Message& message : decoder_.feed(channel_->read())) {
          params_.on_message(std::move(message));
        }
      }
    } catch (const platform::PipeClosed&) {
    } catch (const ipc::FrameError& failure) {
      logger().warning("server framing violation: %s", failure.what());
    } catch (const std::exception& failure) {
      logger().warning("pipe read failed: %s", failure.what());
    }
    if (!closing_ && params_.on_disconnect) params_.on_disconnect();
  }

  void drop() {
    if (channel_) channel_->cancel_all();
    channel_.reset();
    handle_.close();
  }

  ChannelParams params_;
  platform::PipeEvent stop_;
  platform::PipeHandle handle_;
  std::unique_ptr<platform::OverlappedPipe> channel_;
  ipc::FrameDecoder decoder_;
  std::atomic<bool> closing_{false};
  std::thread reader_;
};

}  // namespace

ChannelFactory pipe_channel_factory() {
  return [](ChannelParams params) { return std::make_unique<PipeCoreChannel>(std::move(params)); };
}

}  // namespace sorrelvox::ui
