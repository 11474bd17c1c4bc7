#include "log/sensitive.h"

#include <gtest/gtest.h>

#include <sstream>

#include "log/log.h"

namespace sorrelvox {
namespace {

TEST(Sensitive, EveryRenderingIsRedacted) {
  const Transcript transcript("my bank password is hunter2");
  const AudioBuffer audio({1, 2, 3});
  std::ostringstream out;
  out << transcript << '|' << audio;
  EXPECT_EQ(out.str(), "<redacted:transcript>|<redacted:transcript>");
  EXPECT_EQ(to_string(transcript), REDACTED);
  EXPECT_EQ(fmt::format("{:>40}", transcript), REDACTED);
  EXPECT_EQ(transcript.value(), "my bank password is hunter2");
  log::get_logger("sorrelvox.test").info("value %s", transcript);
}

}  // namespace
}  // namespace sorrelvox
