#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "support/x11/child.h"

namespace sorrelvox::x11test {

// A real window of another process, with one text field, on the test
// desktop. The field's contents come back over a pipe, independent of the
// accessibility layer the code under test uses.
class TextWindow {
 public:
  struct Options {
    bool password = false;
    bool multiline = false;
    std::string text;
    std::string title = "sorrelvox test window";
  };
  struct State {
    std::string text;
    long caret = 0;
    long selection_from = 0;
    long selection_to = 0;
  };

  static constexpr std::chrono::milliseconds TIMEOUT{10000};

  // Starts the window and waits until it is shown and found on the display.
  // Throws std::runtime_error when it does not come up in time.
  explicit TextWindow(Options options);
  TextWindow();
  TextWindow(const TextWindow&) = delete;
  TextWindow& operator=(const TextWindow&) = delete;
  ~TextWindow();

  // The top-level X window.
  std::int64_t window() const { return window_; }
  int pid() const { return child_.pid(); }

  // Gives the window the X input focus and waits until its field has the
  // keyboard focus. False when that did not happen in time.
  bool focus();
  // The field's text now.
  std::string text();
  State state();
  void set_text(const std::string& text);
  void set_caret(long at);
  void select(long from, long to);
  // Waits until the field's text equals `expected`; false at the deadline.
  bool wait_for_text(const std::string& expected,
                     std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

 private:
  std::optional<std::string> await(const std::string& prefix, std::chrono::milliseconds timeout);
  void note(const std::string& line);

  Child child_;
  std::int64_t window_ = 0;
  bool focused_ = false;
  std::string last_text_;
};

// Raw desktop operations the tests use to set the scene, on a connection of
// the test's own (a second X client, not the code under test).
std::optional<std::int64_t> find_window_of(int pid, std::chrono::milliseconds timeout);
void set_input_focus(std::int64_t window);
std::int64_t input_focus_window();
// Sets WM_CLASS of any window (as a terminal would carry it).
void set_wm_class(std::int64_t window, const std::string& instance, const std::string& klass);
// The current owner window of a selection ("CLIPBOARD", "PRIMARY"), 0 when
// none.
std::int64_t clipboard_owner(const std::string& selection = "CLIPBOARD");
// Waits until the selection has an owner other than `not_this`.
bool wait_clipboard_owner_change(std::int64_t not_this, std::chrono::milliseconds timeout,
                                 const std::string& selection = "CLIPBOARD");

// A client that takes CLIPBOARD and then never answers a request (a hung
// application); it lets go when destroyed.
class MuteClipboardOwner {
 public:
  MuteClipboardOwner();
  MuteClipboardOwner(const MuteClipboardOwner&) = delete;
  MuteClipboardOwner& operator=(const MuteClipboardOwner&) = delete;
  ~MuteClipboardOwner();

 private:
  void* display_;
};

}  // namespace sorrelvox::x11test
