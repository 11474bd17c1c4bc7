#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace sorrelvox {

// The window that had the focus when the user pressed the button, captured
// at press time. The text of the dictation is owed to it; the ladder compares
// this capture with the present before pasting and never trusts it blindly.
// An absent field means that piece of the capture failed: delivery degrades
// (for example no application rule, no focus comparison) instead of refusing.
struct Target {
  // The foreground top-level window.
  std::int64_t hwnd = 0;
  // The control that had the keyboard focus in that window's thread.
  std::optional<std::int64_t> focus_hwnd;
  // The window's process; 0 when it could not be read.
  std::int64_t pid = 0;
  // File name of the process image, lower-cased ("winword.exe", "xterm").
  std::optional<std::string> process_name;
  // Class name of `hwnd` (on X11 the class part of WM_CLASS).
  std::optional<std::string> window_class;
  // Class name of `focus_hwnd`.
  std::optional<std::string> focus_class;
  // A password field or a credential dialog: never paste there.
  bool secure = false;
  // The process runs elevated (on X11: as another user than the core).
  bool elevated = false;

  bool operator==(const Target&) const = default;
};

}  // namespace sorrelvox
