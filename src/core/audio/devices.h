#pragma once

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/audio/portaudio_library.h"

namespace sorrelvox {

class CuePlayer;

// A device name with surrounding blanks removed; names are otherwise compared
// exactly.
std::string trimmed_device_name(std::string_view name);

// The names of the devices with at least one input channel, in the given
// order, trimmed, empty names skipped, later duplicates dropped.
std::vector<std::string> input_names_of(std::span<const AudioDeviceInfo> devices);

// input_names_of() over the devices PortAudio lists now; empty (never an
// error) when enumeration fails, so the caller falls back to the default.
std::vector<std::string> input_device_names(const PortAudioLibrary& library);

// PortAudio's default input device, or absent when there is none.
std::optional<AudioDeviceInfo> default_input_device(const PortAudioLibrary& library);

// The device for the next stream: the first of the user's `ranking` that is
// present, else `current` when it is present, else absent for the system
// default. Never a name that is not in `available`: a vanished device must
// not be handed to a stream that would fail to open on it.
std::optional<std::string> resolve_input_device(std::span<const std::string> ranking,
                                                std::span<const std::string> available,
                                                const std::optional<std::string>& current);

// Refreshes PortAudio's device list: stops the cue player's playback (when a
// player is given), then terminates and initialises the library. Returns
// whether the reload ran; false when a probe held the library for longer
// than `timeout` or a stream is still open.
bool reload_portaudio(PortAudioLibrary& library, CuePlayer* cues,
                      std::chrono::milliseconds timeout = RELOAD_CLAIM_TIMEOUT);

}  // namespace sorrelvox
