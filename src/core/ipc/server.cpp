/*
 * Serves one pipe client at a time on a background thread. run accepts a client and checks its
 * user; serve does the handshake, starts the writer thread, publishes the connection and, once
 * reading ends, tears it down. Incoming bytes go through the decoder to dispatch and the handler;
 * answers and messages from other threads go through send into the connection's queue, which the
 * writer drains. Stopping sets a flag and an event, and current_ is shared under its own lock.
 */
#include "core/ipc/server.h"

#include <chrono>
#include <future>
#include <system_error>

#include "core/ipc/outbound_queue.h"
#include "log/log.h"

namespace sorrelvox::ipc {
namespace {

log::Logger& logger() {
  return log::get_logger("sorrelvox.ipc");
}

#ifdef _WIN32
constexpr const char* DROPPED_LINE = "ipc connection dropped: winerror %d";
#else
constexpr const char* DROPPED_LINE = "ipc connection dropped: errno %d";
#endif

// A failing accept must not spin: the loop rests this long between tries.
constexpr int RETRY_REST_MS = 100;
// How long teardown lets the writer flush what is queued.
constexpr auto WRITER_GRACE = std::chrono::seconds(1);

}  // namespace

// One live connection: its death event, channel, queue and writer.
struct IpcServer::Connection {
  Connection(const platform::PipeHandle& handle, const platform::PipeEvent& stop)
      : channel(handle, stop, &dead) {}

  // Declared before channel, which is given its address: members are built in this order and
  // destroyed in reverse, so the event outlives the channel.
  platform::PipeEvent dead;
  platform::OverlappedPipe channel;
  OutboundQueue queue{OUTBOUND_QUEUE_MAX};
  std::thread writer;
  std::future<void> writer_done;

  // Forces the client off from any thread: the reader wakes with PipeClosed.
  void drop() noexcept {
    dead.set();
    channel.cancel_all();
  }
};

IpcServer::IpcServer(Options options) : options_(std::move(options)) {}

IpcServer::~IpcServer() {
  stop();
}

void IpcServer::start() {
  // A non-null listener_ marks the server as started. If creating the listener below throws, it
  // stays null and start can be called again.
  if (listener_ != nullptr) return;
  stopping_ = false;
  stop_event_.reset();
  listener_ = std::make_unique<platform::PipeListener>(options_.name);
  thread_ = std::thread([this] { run(); });
}

void IpcServer::stop() {
  if (listener_ == nullptr) return;
  // The flag goes up before the event, so a thread woken by the event already sees it.
  stopping_ = true;
  stop_event_.set();
  // Every wait of the thread watches the stop event, so it ends promptly.
  if (thread_.joinable()) thread_.join();
  // Released only after the join, because run uses the listener until it ends.
  listener_.reset();
}

bool IpcServer::send(const Message& message) {
  // This copy keeps the connection alive for the whole call, even if the server thread tears it
  // down meanwhile.
  const std::shared_ptr<Connection> connection = current();
  if (connection == nullptr || !connected_) return false;
  std::string frame;
  try {
    frame = encode_frame(message);
  } catch (const FrameError& refused) {
    logger().warning("outbound frame refused (%s); type %r dropped", refused.what(),
                     message_type(message));
    return false;
  }
  if (!connection->queue.try_push(std::move(frame))) {
    // A reader 256 frames behind is taken for dead.
    logger().warning("outbound queue full; dropping the UI connection");
    // Only forces the connection off; joining the writer is left to the teardown in serve.
    connection->drop();
    return false;
  }
  return true;
}

std::size_t IpcServer::queued_frames() const {
  const std::shared_ptr<Connection> connection = current();
  return connection != nullptr ? connection->queue.size() : 0;
}

void IpcServer::run() {
  log::set_thread_name("sorrelvox-ipc");
  while (!stopping_) {
    try {
      std::optional<platform::PipeHandle> handle = listener_->accept(stop_event_);
      if (!handle.has_value()) break;
      if (!platform::peer_is_this_user(*handle)) {
        logger().warning("ipc client of another user refused");
        continue;
      }
      serve(*handle);
    } catch (const platform::PipeClosed&) {
    } catch (const platform::PipeTimeout&) {
    } catch (const std::system_error& error) {
      if (stopping_) break;
      logger().info(DROPPED_LINE, error.code().value());
      // Waits on the stop event rather than sleeping, so stop can cut the rest short.
      stop_event_.wait(RETRY_REST_MS);
    } catch (...) {
      if (stopping_) break;
      logger().exception("ipc connection handling failed; re-accepting");
      stop_event_.wait(RETRY_REST_MS);
    }
    connected_ = false;
  }
}

void IpcServer::serve(const platform::PipeHandle& handle) {
  auto connection = std::make_shared<Connection>(handle, stop_event_);
  platform::OverlappedPipe& channel = connection->channel;
  FrameDecoder decoder;

  // One read may complete more than the hello; whatever follows it in the batch is dispatched
  // after the handshake.
  std::vector<Message> batch;
  try {
    // The timeout applies to each read, not to the handshake as a whole.
    while (batch.empty())
      batch = decoder.feed(channel.read(options_.handshake_timeout_ms));
  } catch (const platform::PipeTimeout&) {
    logger().warning("client connected but sent no hello; dropping");
    return;
  } catch (const FrameError& error) {
    logger().warning("handshake framing violation: %s", error.what());
    return;
  }

  const Message& first = batch.front();
  switch (judge_hello(first)) {
    case HelloVerdict::not_hello:
      logger().warning("first frame was not a UI hello; dropping connection");
      return;
    case HelloVerdict::mismatch: {
      // Written directly, since no writer thread exists yet.
      channel.write(encode_frame(protocol_mismatch()), options_.write_timeout_ms);
      channel.flush();
      const auto protocol = first.find("protocol");
      logger().warning("protocol mismatch: ui speaks %r, core speaks %d",
                       protocol != first.end() ? protocol->dump() : std::string("None"),
                       PROTOCOL_VERSION);
      return;
    }
    case HelloVerdict::accept:
      break;
  }
  // Sent before the connection is published, so hello_ack goes out ahead of any queued frame.
  channel.write(encode_frame(hello_ack(options_.core_version)), options_.write_timeout_ms);

  std::promise<void> writer_done;
  // A thread's join has no time limit; the future gives the teardown something it can wait on for
  // a limited time.
  connection->writer_done = writer_done.get_future();
  connection->writer =
      std::thread([this, &connection = *connection, done = std::move(writer_done)]() mutable {
        log::set_thread_name("sorrelvox-ipc-writer");
        try {
          // Ends at the end marker, for which pop returns nullopt.
          while (std::optional<std::string> frame = connection.queue.pop()) {
            connection.channel.write(*frame, options_.write_timeout_ms);
          }
        } catch (const platform::PipeClosed&) {
        } catch (const platform::PipeTimeout&) {
        } catch (...) {
          logger().exception("ipc writer failed");
        }
        // Wakes the reader too when a write has failed, so that serve can go on to its teardown.
        connection.drop();
        done.set_value();
      });
  // Both this and the flag are set before on_connect, so that the callback can already send.
  set_current(connection);
  connected_ = true;
  call_back(options_.on_connect, "on_connect callback failed");

  serve_connected(channel, decoder, std::move(batch));

  // Teardown: new sends answer false; the writer gets a moment to flush
  // what is queued, then is forced off.
  connected_ = false;
  set_current(nullptr);
  // Queued after new senders are turned away. If the writer has not finished within the grace
  // period, drop breaks off its write, and the join below can then complete.
  connection->queue.close();
  if (connection->writer_done.wait_for(WRITER_GRACE) != std::future_status::ready) {
    connection->drop();
  }
  connection->writer.join();
  call_back(options_.on_disconnect, "on_disconnect callback failed");
}

// Reads and dispatches until the connection ends; never throws, so the
// teardown behind it always runs.
void IpcServer::serve_connected(platform::OverlappedPipe& channel, FrameDecoder& decoder,
                                std::vector<Message> first_batch) noexcept {
  try {
    // Starts at 1 because entry 0 is the hello that serve has already judged.
    for (std::size_t i = 1; i < first_batch.size() && !stopping_; ++i)
      dispatch(first_batch[i]);
    first_batch.clear();
    while (!stopping_) {
      for (const Message& message : decoder.feed(channel.read())) {
        if (stopping_) break;
        dispatch(message);
      }
    }
  } catch (const platform::PipeClosed&) {
  } catch (const platform::PipeTimeout&) {
  } catch (const FrameError& error) {
    logger().warning("framing violation, dropping connection: %s", error.what());
  } catch (const std::system_error& error) {
    if (!stopping_) logger().info(DROPPED_LINE, error.code().value());
  } catch (...) {
    if (!stopping_) logger().exception("ipc connection handling failed; re-accepting");
  }
}

void IpcServer::dispatch(const Message& message) {
  const std::string_view type = message_type(message);
  const std::optional<std::int64_t> id = request_id(message);
  // "hello" is in the list of legal types but belongs to the handshake, so a later one is refused
  // like an unknown type.
  if (!is_ui_to_core(type) || type == "hello") {
    logger().warning("unknown ipc message type %r", type);
    // A message of type "x" with id 7 gets {"type":"reply","id":7,"error":"unknown_type"}; without
    // a usable id it is only logged.
    if (id.has_value()) send(reply(*id, std::nullopt, "unknown_type"));
    return;
  }
  std::optional<Message> answer;
  try {
    // Without a handler the answer stays empty and nothing is sent.
    if (options_.handler) answer = options_.handler(message);
  } catch (...) {
    logger().exception("ipc handler failed for type %r", type);
    if (id.has_value()) send(reply(*id, std::nullopt, "internal_error"));
    return;
  }
  if (answer.has_value()) send(*answer);
}

std::shared_ptr<IpcServer::Connection> IpcServer::current() const {
  const std::lock_guard lock(current_lock_);
  return current_;
}

void IpcServer::set_current(std::shared_ptr<Connection> connection) {
  // serve still holds its own pointer when it clears this one, so the connection is not destroyed
  // under the lock.
  const std::lock_guard lock(current_lock_);
  current_ = std::move(connection);
}

// Swallows what the callback throws, so a failing on_connect does not keep serve from reading or
// from its teardown.
void IpcServer::call_back(const Callback& callback, const char* failure) noexcept {
  if (!callback) return;
  try {
    callback();
  } catch (...) {
    logger().exception(failure);
  }
}

}  // namespace sorrelvox::ipc
