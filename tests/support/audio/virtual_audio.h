#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/common/temp_dir.h"

// Virtual sound devices for tests that run the real PortAudio: a temporary
// HOME whose .asoundrc defines microphones that play known raw files and
// speakers that record what is played, through an ALSA plugin built with the
// tests. Nothing of the machine's own sound setup takes part.
//
//   VirtualAudio audio;
//   audio.add_microphone({.name = "vmic", .source = audio.write_raw("a.raw", samples)});
//   audio.install();                 // before PortAudio initialises or reloads
//   PortAudioLibrary library;        // now lists "vmic"
namespace sorrelvox::test_audio {

enum class AfterEnd {
  SILENCE,  // the device keeps delivering zeros
  STALL,    // the device stays open but delivers nothing more
  UNPLUG,   // the device disappears, as an unplugged USB microphone does
};

struct Microphone {
  std::string name;
  std::filesystem::path source;  // raw signed 16-bit little-endian samples
  AfterEnd after_end = AfterEnd::SILENCE;
  double speed = 1.0;  // multiple of real time
};

struct Speaker {
  std::string name;
  std::filesystem::path sink;  // what is played is appended here
  double speed = 1.0;
};

class VirtualAudio {
 public:
  // Makes the temporary HOME; nothing is installed yet.
  VirtualAudio();
  // Restores HOME and ALSA_CONFIG_PATH if install() changed them, and
  // removes the temporary folder.
  ~VirtualAudio();
  VirtualAudio(const VirtualAudio&) = delete;
  VirtualAudio& operator=(const VirtualAudio&) = delete;

  const std::filesystem::path& home() const noexcept { return home_.path(); }

  // Writes samples as a raw file in the temporary HOME and returns its path.
  std::filesystem::path write_raw(std::string_view file_name,
                                  std::span<const std::int16_t> samples) const;

  VirtualAudio& add_microphone(Microphone microphone);
  VirtualAudio& add_speaker(Speaker speaker);
  // Which devices "default" stands for; absent leaves that direction out (and
  // PortAudio then takes its first device of that direction as the default).
  // With neither, "default" is a sink that discards what is played.
  VirtualAudio& set_default(std::optional<std::string> input, std::optional<std::string> output);

  // The .asoundrc text for the devices added so far.
  std::string asoundrc() const;

  // Writes the .asoundrc and points this process at it (HOME and
  // ALSA_CONFIG_PATH), so that the system's own devices take no part. Call
  // again after adding devices, before a reload.
  void install();

  // The variables a child process needs to see the same devices.
  std::map<std::string, std::string> environment() const;

  // The samples a speaker has received so far.
  std::vector<std::int16_t> played(const Speaker& speaker) const;

 private:
  test::TempDir home_;
  std::vector<Microphone> microphones_;
  std::vector<Speaker> speakers_;
  std::optional<std::string> default_input_;
  std::optional<std::string> default_output_;
  std::map<std::string, std::optional<std::string>> saved_environment_;
  bool installed_ = false;
};

// Reads a raw file of signed 16-bit samples.
std::vector<std::int16_t> read_raw(const std::filesystem::path& path);

// Test signals at 16 kHz.
std::vector<std::int16_t> tone(double frequency_hz, int duration_ms, double amplitude);
std::vector<std::int16_t> silence(int duration_ms);
std::vector<std::int16_t> joined(std::initializer_list<std::vector<std::int16_t>> parts);

// Speaks `text` with espeak-ng and converts it with sox to 16 kHz mono
// signed 16-bit samples, in `work_folder`. Absent when either tool is missing
// or fails; each tool gets `timeout` before it is killed.
std::optional<std::vector<std::int16_t>> render_speech(
    std::string_view text, const std::filesystem::path& work_folder,
    std::chrono::milliseconds timeout = std::chrono::seconds(30));

// Polls `done` until it holds or `timeout` passes; for waiting on a device
// or a thread that the test does not control.
template <class Condition>
bool eventually(Condition done, std::chrono::milliseconds timeout);

}  // namespace sorrelvox::test_audio

#include "support/audio/virtual_audio_inl.h"
