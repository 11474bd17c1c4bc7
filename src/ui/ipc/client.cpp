/*
 * Connects to the core's pipe, checks who serves it, exchanges the hello and then keeps one thread
 * reading. connect runs open_link, verify_server and await_ack in that order and publishes the
 * link only when they have succeeded; read_until_end then feeds incoming bytes to the decoder. The
 * current link sits behind lock_, and users copy the pointer and do their pipe work outside the
 * lock. closing_ and stop_ carry a shutdown to the waiting code.
 */
#include "ui/ipc/client.h"

#include <variant>

#include "log/log.h"
#include "platform/pipe_endpoint.h"

namespace sorrelvox::ui {
namespace {

log::Logger& logger() {
  return log::get_logger("sorrelvox.ui.ipc");
}

// The fixed steps in which the wait for the pipe is counted.
constexpr int NOT_FOUND_STEP_MS = 50;
// At a deadline of 5000 ms this allows 50 rounds on a busy pipe, against 100 rounds on one that is
// not found.
constexpr int BUSY_STEP_MS = 100;

}  // namespace

CoreNotRunning::CoreNotRunning(const std::string& name)
    : std::runtime_error("core not running on " + name), name_(name) {}

ServerUntrusted::ServerUntrusted(const std::filesystem::path& image,
                                 const std::filesystem::path& expected)
    : std::runtime_error("pipe served by " + image.string() + ", expected " + expected.string()) {}

// One open connection. The handle is closed when the last user lets go, so
// a send still inside its write keeps it open after a drop.
struct IpcClient::Link {
  Link(platform::PipeHandle pipe, const platform::PipeEvent& stop)
      : handle(std::move(pipe)), channel(handle, stop) {}

  // Declared before the channel, so that it is built before the channel that takes it and
  // destroyed after it.
  platform::PipeHandle handle;
  platform::OverlappedPipe channel;
};

IpcClient::IpcClient(Options options) : options_(std::move(options)) {}

// The reader uses this object's members until it ends, and destroying a std::thread that is still
// joinable terminates the process.
IpcClient::~IpcClient() {
  close();
}

void IpcClient::connect(int deadline_ms) {
  // A live connection is closed quietly first; an ended one is joined.
  close();
  // Cleared only after close has joined the old reader, which might otherwise miss its order to
  // stop. Left set, closing_ would make open_link give up after one failed try.
  closing_ = false;
  stop_.reset();
  // A fresh decoder, so that half a frame left from the last connection cannot run into the new
  // one.
  decoder_ = ipc::FrameDecoder();
  {
    const std::lock_guard lock(lock_);
    core_version_.reset();
  }

  std::shared_ptr<Link> link = open_link(deadline_ms);
  ipc::Message ack;
  try {
    if (options_.expected_image.has_value()) verify_server(*link);
    try {
      link->channel.write(ipc::encode_frame(ipc::hello("ui", options_.app_version)));
    } catch (const platform::PipeClosed&) {
      throw CoreNotRunning(options_.name);
    } catch (const platform::PipeTimeout&) {
      throw CoreNotRunning(options_.name);
    }
    ack = await_ack(*link);
  } catch (...) {
    // The link is not published yet, so this function holds the last pointer to it and the rethrow
    // closes the pipe.
    link->channel.cancel_all();
    throw;
  }

  {
    const std::lock_guard lock(lock_);
    const auto version = ack.find("core_version");
    // A missing or non-text version leaves core_version_ at nullopt and does not fail the connect.
    if (version != ack.end() && version->is_string()) core_version_ = version->get<std::string>();
    link_ = link;
  }
  // Started last: decoder_ has no lock and passes from this thread to the reader here.
  reader_ = std::thread([this, link] { read_until_end(link); });
}

std::shared_ptr<IpcClient::Link> IpcClient::open_link(int deadline_ms) {
  // Counted in fixed steps, not timed: the core may still be starting, or
  // the single instance may still be held by a closing connection.
  int waited_ms = 0;
  for (;;) {
    auto opened = platform::try_open_pipe(options_.name);
    if (auto* handle = std::get_if<platform::PipeHandle>(&opened)) {
      return std::make_shared<Link>(std::move(*handle), stop_);
    }
    if (std::get<platform::PipeOpenFailure>(opened) == platform::PipeOpenFailure::busy) {
      platform::wait_for_pipe(options_.name, BUSY_STEP_MS);
      waited_ms += BUSY_STEP_MS;
    } else {
      stop_.wait(NOT_FOUND_STEP_MS);
      waited_ms += NOT_FOUND_STEP_MS;
    }
    // Tested after a failed try, so even a deadline of 0 tries the pipe once. With 120 ms and no
    // pipe the count goes 50, 100, 150, and the third failure throws.
    if (waited_ms >= deadline_ms || closing_) throw CoreNotRunning(options_.name);
  }
}

// Needs expected_image to be set, which connect checks before calling.
void IpcClient::verify_server(const Link& link) const {
  const std::filesystem::path image = platform::pipe_server_image(link.handle);
  if (!platform::same_executable(image, *options_.expected_image)) {
    throw ServerUntrusted(image, *options_.expected_image);
  }
}

ipc::Message IpcClient::await_ack(Link& link) {
  std::vector<ipc::Message> batch;
  try {
    // A read may complete no frame, so reading goes on until a message is there. The timeout
    // starts afresh each time: two reads of 3000 ms each pass under the default 5000.
    while (batch.empty()) {
      batch = decoder_.feed(link.channel.read(options_.handshake_timeout_ms));
    }
  } catch (const platform::PipeTimeout&) {
    throw ProtocolMismatch("no hello_ack within the handshake deadline");
  } catch (const platform::PipeClosed&) {
    throw CoreNotRunning(options_.name);
  }
  switch (ipc::judge_hello_ack(batch.front())) {
    case ipc::AckVerdict::mismatch:
      throw ProtocolMismatch("core speaks a different protocol; restart the app");
    case ipc::AckVerdict::unexpected_type:
      throw ProtocolMismatch("unexpected first frame type '" +
                             std::string(ipc::message_type(batch.front())) + "'");
    case ipc::AckVerdict::accept:
      break;
  }
  // The decoder has already handed these out, so the reader would never see them. link_ is not set
  // yet, so a send from the callback throws CoreNotRunning.
  for (std::size_t i = 1; i < batch.size(); ++i)
    deliver(batch[i]);
  return batch.front();
}

void IpcClient::read_until_end(std::shared_ptr<Link> link) {
  log::set_thread_name("sorrelvox-ui-ipc");
  try {
    while (!closing_) {
      for (const ipc::Message& message : decoder_.feed(link->channel.read())) {
        if (closing_) break;
        deliver(message);
      }
    }
  } catch (const platform::PipeClosed&) {
  } catch (const platform::PipeTimeout&) {
  } catch (const ipc::FrameError& error) {
    logger().warning("server framing violation: %s", error.what());
  } catch (...) {
    logger().exception("ipc reader failed");
  }
  // Let go before the callback, so that this thread does not keep the pipe open while
  // on_disconnect runs.
  link.reset();
  if (closing_) return;
  // Dropped first, so that connected() is already false inside on_disconnect.
  drop_link();
  if (options_.on_disconnect) {
    try {
      options_.on_disconnect();
    } catch (...) {
      logger().exception("on_disconnect callback failed");
    }
  }
}

// A throwing callback costs only its own message; without the catch the exception would meet
// noexcept and end the process.
void IpcClient::deliver(const ipc::Message& message) noexcept {
  if (!options_.on_message) return;
  try {
    options_.on_message(message);
  } catch (...) {
    logger().exception("on_message callback failed for type %r", ipc::message_type(message));
  }
}

void IpcClient::send(const ipc::Message& message) {
  const std::shared_ptr<Link> link = current();
  if (link == nullptr) throw CoreNotRunning(options_.name);
  // Encoded outside the try, so that a frame that is too large reaches the caller as such, with
  // nothing written.
  const std::string frame = ipc::encode_frame(message);
  try {
    link->channel.write(frame);
  } catch (const platform::PipeClosed&) {
    throw CoreNotRunning(options_.name);
  } catch (const platform::PipeTimeout&) {
    // The cancelled write has ended the reader's read too; on_disconnect
    // follows from there.
    throw CoreNotRunning(options_.name);
  }
}

void IpcClient::close() {
  // The flag goes first, so that a reader woken by stop_ finds it set and ends without calling
  // on_disconnect.
  closing_ = true;
  stop_.set();
  // A thread cannot join itself, so the join is skipped on the reader thread.
  if (reader_.joinable() && reader_.get_id() != std::this_thread::get_id()) reader_.join();
  drop_link();
}

bool IpcClient::connected() const {
  return current() != nullptr;
}

std::optional<std::string> IpcClient::core_version() const {
  const std::lock_guard lock(lock_);
  return core_version_;
}

std::shared_ptr<IpcClient::Link> IpcClient::current() const {
  const std::lock_guard lock(lock_);
  return link_;
}

void IpcClient::drop_link() noexcept {
  std::shared_ptr<Link> link;
  {
    const std::lock_guard lock(lock_);
    // The move leaves link_ null, so a second drop does nothing; the cancel runs after the lock is
    // released.
    link = std::move(link_);
  }
  if (link != nullptr) link->channel.cancel_all();
}

}  // namespace sorrelvox::ui
