#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/x11/child.h"
#include "support/x11/test_desktop.h"
#include "support/x11/text_window.h"

namespace sorrelvox::x11test {

// Another X client (xclip) that owns CLIPBOARD (or PRIMARY) with a text
// until someone else takes it.
class ForeignOwner {
 public:
  explicit ForeignOwner(const std::string& text, const std::string& target = "UTF8_STRING",
                        const std::string& selection = "clipboard") {
    const std::string atom = selection == "primary" ? "PRIMARY" : "CLIPBOARD";
    const auto before = clipboard_owner(atom);
    child_ = std::make_unique<Child>(
        Child::Options{{"xclip", "-quiet", "-selection", selection, "-t", target, "-i"},
                       TestDesktop::get().child_env(),
                       true,
                       false,
                       "/dev/null",
                       std::nullopt});
    child_->write_stdin(text);
    child_->close_stdin();
    took_ = wait_clipboard_owner_change(before, std::chrono::milliseconds(5000), atom);
  }
  bool took_ownership() const { return took_; }

 private:
  std::unique_ptr<Child> child_;
  bool took_ = false;
};

// The clipboard as another client reads it, nullopt when it has no such
// target.
inline std::optional<std::string> read_clipboard(const std::string& target = "UTF8_STRING",
                                                 const std::string& selection = "clipboard") {
  return run_and_capture({"xclip", "-selection", selection, "-t", target, "-o"}, "",
                         std::chrono::milliseconds(10000));
}

}  // namespace sorrelvox::x11test
