/*
 * Checks that transcripts and audio turn into one fixed placeholder, whichever way they become
 * text: to_string, streams, the test framework's printer, fmt or the log formatter. The helpers
 * collect the results of those routes, and one test compares them all with the same string. The
 * program itself can still read the values through their accessors.
 */
#include "log/sensitive.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <iomanip>
#include <sstream>

#include "log/log.h"

namespace sorrelvox {
namespace {

const Transcript SECRET_TRANSCRIPT("my card number is 4111 1111 1111 1111");
const AudioBuffer SECRET_AUDIO({0x52, 0x49, 0x46, 0x46, 0x00, 0x7f});

// Every way the program can turn a value into text.
std::vector<std::string> renderings(const Sensitive& value) {
  std::vector<std::string> out;
  out.push_back(to_string(value));
  std::ostringstream plain;
  plain << value;
  out.push_back(plain.str());
  std::ostringstream decorated;
  // Width, fill and alignment would pad ordinary text to 40 characters; here they must change
  // nothing.
  decorated << std::setw(40) << std::setfill('*') << std::left << std::hex << value;
  out.push_back(decorated.str());
  // The framework prints values in failure messages, so this route needs the placeholder too.
  out.push_back(::testing::PrintToString(value));
  return out;
}

template <class T>
std::vector<std::string> fmt_renderings(const T& value) {
  // Specs that would pad, cut ("{:.3}") or not suit the type at all must be accepted and ignored.
  // The date-like one goes through fmt::runtime, which leaves the check of the spec to run time.
  return {
      fmt::format("{}", value),
      fmt::format("{:>40}", value),
      fmt::format("{:*^31}", value),
      fmt::format("{:.3}", value),
      fmt::format("{:x}", value),
      fmt::format("{:#010X}", value),
      fmt::format("{:{}}", value, 50),
      fmt::format("{:?}", value),
      fmt::format(fmt::runtime("{:%Y-%m}"), value),
  };
}

template <class T>
std::vector<std::string> log_renderings(const T& value) {
  std::vector<std::string> out;
  // Calls the formatter directly, without a logger, which would drop such a record whole. Even
  // number conversions must yield the placeholder.
  for (const char* format : {"%s", "%r", "%d", "%X", "%-30s", "%.2f", "%c", "%08x"}) {
    const log::Arg args[] = {log::make_arg(value)};
    out.push_back(log::format_message(format, args));
  }
  return out;
}

TEST(Sensitive, EveryRenderingOfTranscriptAndAudioIsExactlyRedacted) {
  std::vector<std::string> all = renderings(SECRET_TRANSCRIPT);
  for (auto& text : renderings(SECRET_AUDIO))
    all.push_back(text);
  for (auto& text : fmt_renderings(SECRET_TRANSCRIPT))
    all.push_back(text);
  for (auto& text : fmt_renderings(SECRET_AUDIO))
    all.push_back(text);
  for (auto& text : log_renderings(SECRET_TRANSCRIPT))
    all.push_back(text);
  for (auto& text : log_renderings(SECRET_AUDIO))
    all.push_back(text);
  // The index leads back to the route: 0-7 come from renderings, 8-25 from fmt, 26-41 from the log
  // formatter. So #11 is the transcript with "{:.3}".
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(all[i], "<redacted:transcript>") << "rendering #" << i;
  }
}

TEST(Sensitive, RenderingSurvivesStreamsThatThrowOrHaveNoBuffer) {
  std::ostringstream throwing;
  // With this mask any failure the output sets on the stream would throw.
  throwing.exceptions(std::ios::badbit | std::ios::failbit);
  EXPECT_NO_THROW(throwing << SECRET_TRANSCRIPT);
  EXPECT_EQ(throwing.str(), REDACTED);

  // A stream without a buffer is in the bad state from the start, and the output must cope with
  // the null buffer.
  std::ostream no_buffer(nullptr);
  EXPECT_NO_THROW(no_buffer << SECRET_AUDIO);
}

TEST(Sensitive, ValuesStayReadableToTheProgram) {
  EXPECT_EQ(SECRET_TRANSCRIPT.value(), "my card number is 4111 1111 1111 1111");
  EXPECT_EQ(SECRET_AUDIO.frames().size(), 6u);
  EXPECT_EQ(Transcript("a"), Transcript("a"));
  EXPECT_NE(Transcript("a"), Transcript("b"));
  EXPECT_TRUE(Transcript().empty());
}

}  // namespace
}  // namespace sorrelvox
