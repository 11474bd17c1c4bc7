#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/machine/target.h"
#include "platform/focus.h"

namespace sorrelvox {

// Window classes that are credential prompts as a whole: never paste there,
// even when no focused control could be read.
inline constexpr std::string_view SECURE_WINDOW_CLASSES[] = {
    "Credential Dialog Xaml Host",
    // X11 credential prompts (GNOME keyring, GnuPG pinentry, polkit agents)
    "Gcr-prompter",
    "Pinentry",
    "Pinentry-gtk-2",
    "Pinentry-qt",
    "Polkit-gnome-authentication-agent-1",
    "Lxpolkit",
};

// The file name of a process image, lower-cased: the part after the last
// backslash or slash ("C:\\Program Files\\App\\Code.EXE" gives "code.exe").
std::string image_file_name(std::string_view path);

// A denial is the one failure that means elevated: a process we may not even
// look at runs above us. Anything else (it exited, a query failed) is not.
bool elevated_from(platform::ElevationProbe probe);

// Target capture and the focus operations the insert ladder compares with.
// Focus is never forced: one plain attempt to bring a window to the front,
// judged by what is in front afterwards.
class Focus {
 public:
  // `probe` must outlive this object.
  explicit Focus(platform::WindowProbe& probe);

  // The window in front now, or nullopt when there is none.
  std::optional<Target> capture_target();
  // The control focused now in the foreground window, or nullopt.
  std::optional<std::int64_t> current_focus_hwnd();
  // Whether the target's window is in front.
  bool is_still_focused(const Target& target);
  // One bare attempt to bring the target to the front; true when it is.
  bool try_restore_focus(const Target& target);
  // Whether this process runs elevated; asked once, then remembered.
  bool self_is_elevated();
  // A target of that elevation is beyond this process.
  bool out_of_reach(bool elevated_target);
  // Whether the window in front belongs to an elevated process.
  bool foreground_is_elevated();
  bool foreground_out_of_reach();

 private:
  bool is_secure(const Target& target);

  platform::WindowProbe& probe_;
  std::once_flag self_once_;
  bool self_elevated_ = false;
};

}  // namespace sorrelvox
