/*
 * Answers window, process and elevation queries from maps that a test fills in directly, so focus
 * logic can run without a desktop. A lookup goes from a window to its pid and from there to the
 * process entry, and a missing entry yields an empty, zero or UNKNOWN answer instead of an error.
 * Bringing a window forward changes the foreground only while front_obeys is set, which lets a
 * test play a system that ignores the request.
 */
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "platform/focus.h"

namespace sorrelvox::testing_support {

// A scripted desktop: windows with classes and owners, processes with image
// paths and elevation answers, and a foreground that may refuse to change.
class FakeWindowProbe : public platform::WindowProbe {
 public:
  struct Window {
    // Zero stands for no known owner and is also what window_pid returns for a window that is not
    // in the map.
    std::int64_t pid = 0;
    std::optional<std::string> class_name;
    std::optional<platform::WindowId> focus;
    bool password = false;
  };
  struct Process {
    std::optional<std::string> image;
    platform::ElevationProbe elevation = platform::ElevationProbe::NOT_ELEVATED;
  };

  std::map<platform::WindowId, Window> windows;
  std::map<std::int64_t, Process> processes;
  std::optional<platform::WindowId> foreground;
  std::int64_t self_pid = 1;
  // Whether bring_to_front actually brings the window forward.
  bool front_obeys = true;
  // These are plain integers, so code that probes from several threads has to serialise its calls
  // for the counts to hold.
  int elevation_probes = 0;
  int bring_calls = 0;

  std::optional<platform::WindowId> foreground_window() override { return foreground; }
  std::optional<platform::WindowId> focused_control(platform::WindowId top) override {
    auto it = windows.find(top);
    return it == windows.end() ? std::nullopt : it->second.focus;
  }
  std::int64_t window_pid(platform::WindowId window) override {
    auto it = windows.find(window);
    return it == windows.end() ? 0 : it->second.pid;
  }
  std::optional<std::string> class_name(platform::WindowId window) override {
    auto it = windows.find(window);
    return it == windows.end() ? std::nullopt : it->second.class_name;
  }
  std::optional<std::string> process_image_path(std::int64_t pid) override {
    auto it = processes.find(pid);
    return it == processes.end() ? std::nullopt : it->second.image;
  }
  bool is_password_control(std::optional<platform::WindowId> focus, platform::WindowId) override {
    // Without a focused control the answer is no, whatever the top window is; the second argument
    // is not consulted.
    if (!focus) return false;
    auto it = windows.find(*focus);
    return it != windows.end() && it->second.password;
  }
  platform::ElevationProbe probe_elevation(std::int64_t pid) override {
    ++elevation_probes;
    auto it = processes.find(pid);
    // An unlisted process is UNKNOWN, whereas a listed one is NOT_ELEVATED unless the test says
    // otherwise.
    return it == processes.end() ? platform::ElevationProbe::UNKNOWN : it->second.elevation;
  }
  std::int64_t own_pid() override { return self_pid; }
  void bring_to_front(platform::WindowId window) override {
    ++bring_calls;
    if (front_obeys) foreground = window;
  }
};

}  // namespace sorrelvox::testing_support
