/*
 * Turns PortAudio's device list into names to choose from and picks the one for the next stream.
 * The trimmed name identifies a device here: input_names_of() trims before it compares, while
 * resolve_input_device() compares its arguments as they are, so ranking, available and current
 * must already be in trimmed form. No state is kept between calls.
 */
#include "core/audio/devices.h"

#include <algorithm>

#include "core/audio/cue_player.h"

namespace sorrelvox {

namespace {
constexpr std::string_view BLANKS = " \t\r\n\f\v";
}  // namespace

std::string trimmed_device_name(std::string_view name) {
  const auto first = name.find_first_not_of(BLANKS);
  if (first == std::string_view::npos) return {};
  const auto last = name.find_last_not_of(BLANKS);
  return std::string(name.substr(first, last - first + 1));
}

std::vector<std::string> input_names_of(std::span<const AudioDeviceInfo> devices) {
  std::vector<std::string> names;
  for (const AudioDeviceInfo& device : devices) {
    if (device.max_input_channels < 1) continue;
    std::string name = trimmed_device_name(device.name);
    // Comparing after trimming makes "Mic" and "Mic " one entry, at the place of the first.
    if (name.empty() || std::ranges::find(names, name) != names.end()) continue;
    names.push_back(std::move(name));
  }
  return names;
}

std::vector<std::string> input_device_names(const PortAudioLibrary& library) {
  return input_names_of(library.devices());
}

std::optional<AudioDeviceInfo> default_input_device(const PortAudioLibrary& library) {
  return library.default_input();
}

std::optional<std::string> resolve_input_device(std::span<const std::string> ranking,
                                                std::span<const std::string> available,
                                                const std::optional<std::string>& current) {
  const auto present = [available](const std::string& name) {
    return std::ranges::find(available, name) != available.end();
  };
  const auto preferred = std::ranges::find_if(ranking, present);
  if (preferred != ranking.end()) return *preferred;
  if (current && present(*current)) return current;
  return std::nullopt;
}

bool reload_portaudio(PortAudioLibrary& library, CuePlayer* cues,
                      std::chrono::milliseconds timeout) {
  // reload() runs this after it has the claim and before it counts open streams, so a stream that
  // stop() closes does not block the reload.
  return library.reload(timeout, [cues] {
    if (cues != nullptr) cues->stop();
  });
}

}  // namespace sorrelvox
