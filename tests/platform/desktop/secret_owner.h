#pragma once

#include <memory>
#include <string>

namespace sorrelvox::x11test {

// Another X client that owns CLIPBOARD the way a password manager offers a
// copied secret: the text as UTF8_STRING plus the x-kde-passwordManagerHint
// target answering "secret". It answers from a thread of its own until it is
// destroyed.
class SecretClipboardOwner {
 public:
  explicit SecretClipboardOwner(std::string text);
  SecretClipboardOwner(const SecretClipboardOwner&) = delete;
  SecretClipboardOwner& operator=(const SecretClipboardOwner&) = delete;
  ~SecretClipboardOwner();

  bool took_ownership() const;

 private:
  class Server;
  std::unique_ptr<Server> server_;
};

}  // namespace sorrelvox::x11test
