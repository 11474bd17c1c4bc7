#include "ui/app/pipe_channel.h"

#include <stdexcept>

namespace sorrelvox::ui {

namespace {

// Stands in until this build has a pipe client: every connect fails.
class NoPipeClient final : public CoreChannel {
 public:
  std::string connect(int) override { throw std::runtime_error("no pipe client in this build"); }
  void send(const Message&) override { throw std::runtime_error("not connected"); }
  void close() override {}
};

}  // namespace

ChannelFactory pipe_channel_factory() {
  return [](ChannelParams) { return std::make_unique<NoPipeClient>(); };
}

}  // namespace sorrelvox::ui
