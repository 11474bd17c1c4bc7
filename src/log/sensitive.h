#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace sorrelvox {

// The one text every rendering of a sensitive value produces.
inline constexpr std::string_view REDACTED = "<redacted:transcript>";

// Base of the values that must never reach the log: what the user said or
// typed, and the audio it came from. Every rendering (stream, to_string, fmt
// with any format specification, the log formatter) gives REDACTED and never
// throws, because these values get rendered on error paths too. The log
// handler drops any record that carries one.
class Sensitive {
 public:
  friend bool operator==(const Sensitive&, const Sensitive&) = default;

 protected:
  Sensitive() = default;
  Sensitive(const Sensitive&) = default;
  Sensitive(Sensitive&&) = default;
  Sensitive& operator=(const Sensitive&) = default;
  Sensitive& operator=(Sensitive&&) = default;
  ~Sensitive() = default;
};

// Recognised text. Code reads value() where it needs the words.
class Transcript : public Sensitive {
 public:
  Transcript() = default;
  explicit Transcript(std::string text) : text_(std::move(text)) {}

  const std::string& value() const noexcept { return text_; }
  bool empty() const noexcept { return text_.empty(); }

  friend bool operator==(const Transcript&, const Transcript&) = default;

 private:
  std::string text_;
};

// Raw or encoded audio bytes.
class AudioBuffer : public Sensitive {
 public:
  AudioBuffer() = default;
  explicit AudioBuffer(std::vector<std::uint8_t> frames) : frames_(std::move(frames)) {}

  const std::vector<std::uint8_t>& frames() const noexcept { return frames_; }
  std::vector<std::uint8_t>& frames() noexcept { return frames_; }
  std::size_t size() const noexcept { return frames_.size(); }
  bool empty() const noexcept { return frames_.empty(); }

  friend bool operator==(const AudioBuffer&, const AudioBuffer&) = default;

 private:
  std::vector<std::uint8_t> frames_;
};

template <class T>
concept SensitiveValue = std::is_base_of_v<Sensitive, std::remove_cvref_t<T>>;

// Writes REDACTED unpadded, whatever width or flags the stream carries.
std::ostream& operator<<(std::ostream& out, const Sensitive& value) noexcept;

std::string to_string(const Sensitive& value);

}  // namespace sorrelvox

// Any format specification is accepted and ignored.
template <sorrelvox::SensitiveValue T, typename Char>
struct fmt::formatter<T, Char> {
  template <typename ParseContext>
  constexpr auto parse(ParseContext& ctx) -> decltype(ctx.begin()) {
    auto it = ctx.begin();
    int depth = 0;
    while (it != ctx.end() && (*it != '}' || depth > 0)) {
      if (*it == '{') ++depth;
      if (*it == '}') --depth;
      ++it;
    }
    return it;
  }

  template <typename FormatContext>
  auto format(const T&, FormatContext& ctx) const -> decltype(ctx.out()) {
    auto out = ctx.out();
    for (char c : sorrelvox::REDACTED)
      *out++ = static_cast<Char>(c);
    return out;
  }
};
