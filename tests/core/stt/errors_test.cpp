/*
 * Fixes the contract of the transcription errors: which code, retry advice, message and delay each
 * one carries, and which exception stays outside their common base class. It also pins the string
 * forms of the related enums and the rule for when a transcript counts as empty. The larger tables
 * are parameterised tests, so each row runs and is reported by itself, while the smaller checks
 * are plain tests.
 */
#include "core/stt/errors.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "core/stt/base.h"

namespace sorrelvox {
namespace {

struct ErrorCase {
  const char* name;
  // Throws the error under test. Wrapping the throw in a function lets one table hold errors of
  // different types, which the test then catches through their shared base.
  std::function<void()> raise;
  ErrorCode code;
  RetryAdvice advice;
  const char* message;
  // Expected to be set just for the rate limit that was given a delay; the other rows expect
  // nullopt.
  std::optional<double> retry_after_s;
};

// GoogleTest finds this by argument-dependent lookup and prints the name; otherwise it would dump
// the struct's raw bytes.
void PrintTo(const ErrorCase& c, std::ostream* out) {
  *out << c.name;
}

class SttErrorTaxonomyTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(SttErrorTaxonomyTest, EachErrorCarriesItsCodeAdviceAndMessage) {
  const ErrorCase& c = GetParam();
  try {
    c.raise();
    FAIL() << "nothing was thrown";
  } catch (const TranscriptionError& error) {
    EXPECT_EQ(error.code(), c.code);
    EXPECT_EQ(error.advice(), c.advice);
    // Compares the characters; EXPECT_EQ on two C strings would compare pointers.
    EXPECT_STREQ(error.what(), c.message);
    EXPECT_EQ(error.retry_after_s(), c.retry_after_s);
  }
}

// Code and advice vary independently: PROVIDER_ERROR appears with NEVER for unreadable audio and
// for 404, but with BACKOFF for a plain 503. The lambda at the end turns the row's name into the
// test name, so names must be unique and contain no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    SttFamily, SttErrorTaxonomyTest,
    ::testing::Values(
        ErrorCase{"NoApiKey", [] { throw NoApiKey(); }, ErrorCode::NO_API_KEY, RetryAdvice::NEVER,
                  "no API key saved", std::nullopt},
        ErrorCase{"KeyInvalid401", [] { throw KeyInvalid(401); }, ErrorCode::KEY_INVALID,
                  RetryAdvice::NEVER, "HTTP 401", std::nullopt},
        ErrorCase{"KeyInvalidUnsendable", [] { throw KeyInvalid(0); }, ErrorCode::KEY_INVALID,
                  RetryAdvice::NEVER, "HTTP 0", std::nullopt},
        ErrorCase{"RateLimitedWithDelay", [] { throw RateLimited(7.5); }, ErrorCode::RATE_LIMITED,
                  RetryAdvice::AFTER_DELAY, "HTTP 429", 7.5},
        ErrorCase{"RateLimitedWithoutDelay", [] { throw RateLimited(std::nullopt); },
                  ErrorCode::RATE_LIMITED, RetryAdvice::AFTER_DELAY, "HTTP 429", std::nullopt},
        ErrorCase{"NetworkDown", [] { throw NetworkDown("timeout"); }, ErrorCode::NETWORK_DOWN,
                  RetryAdvice::ENQUEUE, "timeout", std::nullopt},
        ErrorCase{"AudioUnreadable", [] { throw AudioUnreadable(); }, ErrorCode::PROVIDER_ERROR,
                  RetryAdvice::NEVER, "audio file unreadable", std::nullopt},
        ErrorCase{"ProviderUnavailableDefault", [] { throw ProviderUnavailable(503); },
                  ErrorCode::PROVIDER_ERROR, RetryAdvice::BACKOFF, "HTTP 503", std::nullopt},
        ErrorCase{"ProviderUnavailableNever",
                  [] { throw ProviderUnavailable(404, RetryAdvice::NEVER); },
                  ErrorCode::PROVIDER_ERROR, RetryAdvice::NEVER, "HTTP 404", std::nullopt}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(SttRetryAdviceTest, StringValuesRoundTrip) {
  const std::pair<RetryAdvice, std::string_view> table[] = {
      {RetryAdvice::NEVER, "never"},
      {RetryAdvice::ENQUEUE, "enqueue"},
      {RetryAdvice::AFTER_DELAY, "after_delay"},
      {RetryAdvice::BACKOFF, "backoff"},
  };
  for (const auto& [advice, text] : table) {
    EXPECT_EQ(to_string(advice), text);
    EXPECT_EQ(retry_advice_from_string(text), advice);
  }
  // Matching is exact: a capital letter or an empty string gives nullopt and not some default
  // advice.
  EXPECT_EQ(retry_advice_from_string("Never"), std::nullopt);
  EXPECT_EQ(retry_advice_from_string(""), std::nullopt);
}

TEST(SttUnexpectedResponseTest, IsNotATranscriptionError) {
  // Callers treat it as unclassified, so it must not be caught as one.
  const std::exception_ptr error = std::make_exception_ptr(UnexpectedResponse());
  // The inner handler would swallow a TranscriptionError. The outer check therefore passes only if
  // the exception goes past that handler and is a std::runtime_error.
  EXPECT_THROW(
      {
        try {
          std::rethrow_exception(error);
        } catch (const TranscriptionError&) {
          FAIL() << "caught as a TranscriptionError";
        }
      },
      std::runtime_error);
}

struct BlankCase {
  const char* text;
  bool empty;
};

void PrintTo(const BlankCase& c, std::ostream* out) {
  *out << '"' << c.text << '"';
}

// Needs its own fixture class because the parameter type differs from that of the error table.
class SttResultEmptinessTest : public ::testing::TestWithParam<BlankCase> {};

TEST_P(SttResultEmptinessTest, OnlyWhitespaceIsEmpty) {
  TranscriptionResult result;
  result.text = Transcript(GetParam().text);
  EXPECT_EQ(result.is_empty(), GetParam().empty) << '"' << GetParam().text << '"';
}

// Whitespace goes beyond ASCII: the third row holds a no-break, an ideographic and a thin space. A
// lone FF byte is not valid UTF-8, yet it counts as content, so undecodable text is not taken for
// silence.
INSTANTIATE_TEST_SUITE_P(SttTexts, SttResultEmptinessTest,
                         ::testing::Values(BlankCase{"", true}, BlankCase{"   \n\n  \t\r\n", true},
                                           BlankCase{"\u00a0\u3000\u2009", true},
                                           BlankCase{" a ", false}, BlankCase{"\n.\n", false},
                                           BlankCase{"привет", false}, BlankCase{"\xff", false}));

TEST(SttVocabularyTest, CostTierAndHealthStrings) {
  EXPECT_EQ(to_string(CostTier::FREE), "free");
  EXPECT_EQ(to_string(CostTier::METERED), "metered");
  EXPECT_EQ(to_string(CostTier::FLAT), "flat");
  EXPECT_EQ(to_string(ProviderHealth::OK), "ok");
  EXPECT_EQ(to_string(ProviderHealth::NO_KEY), "no_key");
}

}  // namespace
}  // namespace sorrelvox
