/*
 * Adapts the pipe client to the CoreChannel surface, so the entry sees only that interface and a
 * factory. The channel parameters are moved into the client's options at construction; after that
 * each call is passed straight on.
 */
#include "ui/app/pipe_channel.h"

#include <utility>

#include "ui/ipc/client.h"

namespace sorrelvox::ui {

namespace {

// The entry's channel over the pipe client.
class PipeCoreChannel final : public CoreChannel {
 public:
  explicit PipeCoreChannel(ChannelParams params) : client_(options_of(std::move(params))) {}

  std::string connect(int deadline_ms) override {
    client_.connect(deadline_ms);
    return client_.core_version().value_or("");
  }
  void send(const Message& message) override { client_.send(message); }
  void close() override { client_.close(); }

 private:
  // Static because it runs while client_ is still being initialised, before the members can be
  // used.
  static IpcClient::Options options_of(ChannelParams params) {
    IpcClient::Options options;
    options.name = std::move(params.pipe_name);
    if (params.expected_image) options.expected_image = *params.expected_image;
    // The client passes a const reference while the callback takes its message by value, so the
    // callback gets a copy it may keep or move on to another thread.
    options.on_message = [on_message = std::move(params.on_message)](const ipc::Message& message) {
      on_message(message);
    };
    options.on_disconnect = std::move(params.on_disconnect);
    return options;
  }

  IpcClient client_;
};

}  // namespace

ChannelFactory pipe_channel_factory() {
  return [](ChannelParams params) { return std::make_unique<PipeCoreChannel>(std::move(params)); };
}

}  // namespace sorrelvox::ui
