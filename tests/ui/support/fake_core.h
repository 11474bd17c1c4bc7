#pragma once

// A stand-in for the channel and the pill, for testing the interface's logic
// without a display: it keeps every message the controller sends and lets the
// test answer requests by their id.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ui/controller.h"

namespace sorrelvox::ui::test {

class FakePill final : public PillSurface {
 public:
  void show(PlashkaLook look) override {
    calls.push_back(std::string("show:") + std::string(to_string(look)));
  }
  void hide() override { calls.push_back("hide"); }
  std::vector<std::string> calls;
};

class FakeCore {
 public:
  // Wires `controller`'s send to this core.
  void attach(UiController& controller) {
    controller_ = &controller;
    controller.set_send([this](const Message& message) { sent.push_back(message); });
  }

  // The sent messages of `type`, oldest first.
  std::vector<Message> of_type(const std::string& type) const {
    std::vector<Message> found;
    for (const Message& message : sent) {
      if (message.value("type", "") == type) found.push_back(message);
    }
    return found;
  }
  std::optional<Message> last_of_type(const std::string& type) const {
    const auto found = of_type(type);
    if (found.empty()) return std::nullopt;
    return found.back();
  }

  // Answers the request `request` with a result or an error.
  void answer(const Message& request, Message result) {
    Message reply = {{"type", "reply"}, {"id", request.at("id")}, {"result", std::move(result)}};
    controller_->dispatch(reply);
  }
  void fail(const Message& request, const std::string& code) {
    Message reply = {{"type", "reply"}, {"id", request.at("id")}, {"error", code}};
    controller_->dispatch(reply);
  }
  void push(Message message) { controller_->dispatch(message); }

  std::vector<Message> sent;

 private:
  UiController* controller_ = nullptr;
};

}  // namespace sorrelvox::ui::test
