/*
 * Builds an ALSA configuration in a temporary home folder, so that tests can feed known samples to
 * an audio client and read back what it played. Devices and defaults are collected first;
 * `install()` then renders them as text, writes the file and switches two environment variables to
 * it, which the destructor puts back. Devices added after an `install()` reach the file at the
 * next one. The free functions make, join and read the 16-bit samples that those devices exchange
 * as raw files.
 */
#include "support/audio/virtual_audio.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numbers>
#include <sstream>
#include <stdexcept>

#include "support/common/child_process.h"

namespace sorrelvox::test_audio {

namespace fs = std::filesystem;

namespace {

// Samples per second for `tone` and `silence`; `render_speech` gives sox the same rate as text, so
// the two must change together.
constexpr int RATE = 16000;

// ALSA configuration strings are double-quoted.
std::string quoted(const std::string& text) {
  // A backslash goes before each quote or backslash, so a"b becomes "a\"b".
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string real_text(double value) {
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out << value;
  std::string text = out.str();
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}

std::string_view after_end_text(AfterEnd after_end) {
  switch (after_end) {
    case AfterEnd::STALL:
      return "stall";
    case AfterEnd::UNPLUG:
      return "unplug";
    case AfterEnd::SILENCE:
      break;
  }
  return "silence";
}

// An unset variable gives nullopt and an empty one gives "", a difference the destructor needs to
// choose between unsetenv and setenv.
std::optional<std::string> current_value(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// Runs a tool with its output discarded; false when it cannot start, fails
// or outlives `timeout` (it is then killed).
bool run_tool(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
  // A failed start arrives as std::system_error, which derives from std::runtime_error, so this
  // one handler covers it too.
  try {
    test::run_program(argv, "/dev/null", timeout);
    return true;
  } catch (const std::runtime_error&) {
    return false;
  }
}

}  // namespace

VirtualAudio::VirtualAudio() = default;

VirtualAudio::~VirtualAudio() {
  // This body runs before the members are destroyed, so the variables stop naming the temporary
  // folder before `home_` goes.
  if (installed_) {
    for (const auto& [name, value] : saved_environment_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }
}

// Samples are written in the host's byte order, and a second call with the same name replaces the
// file.
fs::path VirtualAudio::write_raw(std::string_view file_name,
                                 std::span<const std::int16_t> samples) const {
  const fs::path path = home() / file_name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(samples.data()),
            static_cast<std::streamsize>(samples.size_bytes()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
  return path;
}

VirtualAudio& VirtualAudio::add_microphone(Microphone microphone) {
  microphones_.push_back(std::move(microphone));
  return *this;
}

VirtualAudio& VirtualAudio::add_speaker(Speaker speaker) {
  speakers_.push_back(std::move(speaker));
  return *this;
}

// Both directions are replaced on each call, so an absent argument clears an earlier choice.
VirtualAudio& VirtualAudio::set_default(std::optional<std::string> input,
                                        std::optional<std::string> output) {
  default_input_ = std::move(input);
  default_output_ = std::move(output);
  return *this;
}

std::string VirtualAudio::asoundrc() const {
  std::ostringstream out;
  out << "pcm_type.svdev { lib " << quoted(SV_TEST_ALSA_DEVICE_MODULE) << " }\n";
  for (const Microphone& mic : microphones_) {
    out << "pcm." << quoted(mic.name) << " { type svdev infile " << quoted(mic.source.string())
        << " after_end " << quoted(std::string(after_end_text(mic.after_end))) << " speed "
        << real_text(mic.speed) << " }\n";
  }
  for (const Speaker& speaker : speakers_) {
    out << "pcm." << quoted(speaker.name) << " { type svdev outfile "
        << quoted(speaker.sink.string()) << " speed " << real_text(speaker.speed) << " }\n";
  }
  // PortAudio's ALSA backend fails an assertion when "default" is not
  // defined, so it always is; with no direction chosen it is a sink that
  // discards what is played.
  out << "pcm.!default { type asym";
  // With only "vmic" as input the line reads: pcm.!default { type asym capture.pcm "vmic" }.
  if (default_input_) out << " capture.pcm " << quoted(*default_input_);
  if (default_output_) out << " playback.pcm " << quoted(*default_output_);
  if (!default_input_ && !default_output_) out << " playback.pcm { type null }";
  out << " }\n";
  return out.str();
}

void VirtualAudio::install() {
  const fs::path config = home() / ".asoundrc";
  {
    // The inner scope closes the file, and so flushes it, before the variables point at it.
    std::ofstream out(config, std::ios::trunc);
    out << asoundrc();
    if (!out) throw std::runtime_error("cannot write " + config.string());
  }
  // Only the first call saves the old values. A later one would save the temporary folder's own
  // paths, and the destructor would then restore those.
  if (!installed_) {
    for (const char* name : {"HOME", "ALSA_CONFIG_PATH"})
      saved_environment_[name] = current_value(name);
    installed_ = true;
  }
  for (const auto& [name, value] : environment())
    setenv(name.c_str(), value.c_str(), 1);
}

std::map<std::string, std::string> VirtualAudio::environment() const {
  return {{"HOME", home().string()}, {"ALSA_CONFIG_PATH", (home() / ".asoundrc").string()}};
}

std::vector<std::int16_t> VirtualAudio::played(const Speaker& speaker) const {
  // A sink that does not exist yet counts as nothing played, where `read_raw` would throw.
  if (!fs::exists(speaker.sink)) return {};
  return read_raw(speaker.sink);
}

std::vector<std::int16_t> read_raw(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // An odd last byte is dropped: 5 bytes give 2 samples.
  std::vector<std::int16_t> samples(bytes.size() / 2);
  if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

// The rate divides evenly into 16 samples per millisecond, so 100 ms gives 1600. At 1000 Hz and
// amplitude 1.0, sample 4 has phase pi/2 and the value 32767. Keep the amplitude within -1 to 1 so
// that results fit 16 bits, and the duration at zero or above.
std::vector<std::int16_t> tone(double frequency_hz, int duration_ms, double amplitude) {
  const auto n = static_cast<std::size_t>(RATE / 1000 * duration_ms);
  std::vector<std::int16_t> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double phase = 2.0 * std::numbers::pi * frequency_hz * static_cast<double>(i) / RATE;
    out[i] = static_cast<std::int16_t>(std::lround(amplitude * 32767.0 * std::sin(phase)));
  }
  return out;
}

std::vector<std::int16_t> silence(int duration_ms) {
  return std::vector<std::int16_t>(static_cast<std::size_t>(RATE / 1000 * duration_ms), 0);
}

std::vector<std::int16_t> joined(std::initializer_list<std::vector<std::int16_t>> parts) {
  std::vector<std::int16_t> out;
  for (const auto& part : parts)
    out.insert(out.end(), part.begin(), part.end());
  return out;
}

std::optional<std::vector<std::int16_t>> render_speech(std::string_view text,
                                                       const fs::path& work_folder,
                                                       std::chrono::milliseconds timeout) {
  const fs::path wav = work_folder / "speech.wav";
  const fs::path raw = work_folder / "speech.raw";
  // The file names are fixed, so calls that share a folder overwrite each other's files. The
  // timeout applies to each tool, so the whole call can take about twice as long.
  if (!run_tool({"espeak-ng", "-w", wav.string(), std::string(text)}, timeout)) return std::nullopt;
  if (!run_tool({"sox", wav.string(), "-r", "16000", "-c", "1", "-b", "16", "-e", "signed-integer",
                 "-L", "-t", "raw", raw.string()},
                timeout)) {
    return std::nullopt;
  }
  return read_raw(raw);
}

}  // namespace sorrelvox::test_audio
