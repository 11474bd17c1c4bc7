/*
 * Calls the checks that stand between caller input and the wire directly on plain values, without
 * opening a connection. Header values are converted or refused, header names and endpoints are
 * accepted or refused, and response headers and transport errors are read back. The header checks
 * refuse with RequestRefused, while a bad endpoint is a std::invalid_argument.
 */
#include "core/stt/http.h"

#include <gtest/gtest.h>

#include "core/stt/https_connection.h"

namespace sorrelvox {
namespace {

using namespace std::string_literals;

TEST(SttHeaderValueTest, OnlyLatin1TextWithoutControlCharactersCanBeSent) {
  struct Case {
    std::string value;
    std::optional<std::string> bytes;  // nullopt: refused
  };
  // Input is UTF-8 and output is Latin-1, so U+00E9 comes in as two bytes and leaves as the single
  // byte E9, while U+20AC has no Latin-1 byte and is refused. Tab is the one control character
  // here that passes. The NUL row needs its s suffix: a plain literal would stop at the NUL and
  // test nothing.
  const Case cases[] = {
      {"Bearer gsk_0123456789abcdef", "Bearer gsk_0123456789abcdef"},
      {"a\tb", "a\tb"},
      {"", ""},
      {"caf\u00e9", "caf\xe9"s},                // Latin-1 goes out as its single byte
      {"Bearer k\r\nX-Evil: 1", std::nullopt},  // would start a header of its own
      {"Bearer k\n", std::nullopt},
      {"Bearer k\r", std::nullopt},
      {"Bearer \0k"s, std::nullopt},
      {"Bearer k\x7f", std::nullopt},
      {"Bearer ключ", std::nullopt},  // outside Latin-1
      {"Bearer \u20ac", std::nullopt},
      {"Bearer \xff\xfe", std::nullopt},  // not UTF-8
  };
  for (const Case& c : cases) {
    if (c.bytes) {
      EXPECT_EQ(encode_header_value(c.value), *c.bytes);
    } else {
      EXPECT_THROW(encode_header_value(c.value), RequestRefused);
    }
  }
}

TEST(SttHeaderNameTest, NamesMustBeTokens) {
  for (const char* good : {"Authorization", "X-Request-Id", "a.b_c~"}) {
    EXPECT_NO_THROW(check_header_name(good)) << good;
  }
  for (const char* bad : {"", "Bad Name", "Bad:Name", "Bad\r\nName", "Ключ"}) {
    EXPECT_THROW(check_header_name(bad), RequestRefused) << bad;
  }
}

TEST(SttHttpResponseTest, HeaderLookupIgnoresCaseAndTakesTheFirst) {
  // The same name is stored twice in different case, so the expected "3" proves both the case
  // folding and that the earlier entry wins over "9".
  const HttpResponse response{
      429, {{"retry-after", "3"}, {"Retry-After", "9"}, {"Content-Type", "x"}}, ""};
  EXPECT_EQ(response.header("Retry-After"), "3");
  EXPECT_EQ(response.header("RETRY-AFTER"), "3");
  EXPECT_EQ(response.header("content-type"), "x");
  EXPECT_EQ(response.header("Missing"), std::nullopt);
}

TEST(SttTransportErrorTest, MessageIsOnlyTheKindsWord) {
  const std::pair<TransportFailure, const char*> table[] = {
      {TransportFailure::TIMEOUT, "timeout"},
      {TransportFailure::NAME_RESOLUTION, "name_resolution"},
      {TransportFailure::CONNECT_FAILED, "connect_failed"},
      {TransportFailure::CONNECTION_LOST, "connection_lost"},
      {TransportFailure::TLS, "tls"},
      {TransportFailure::PROTOCOL, "protocol"},
      {TransportFailure::OTHER, "os_error"},
  };
  for (const auto& [kind, word] : table) {
    const TransportError error(kind);
    EXPECT_STREQ(error.what(), word);
    EXPECT_EQ(error.kind(), kind);
  }
}

TEST(SttEndpointTest, OnlyHttpsAddressesWithAPositiveTimeoutAreAccepted) {
  for (const char* good : {"https://api.groq.com", "HTTPS://127.0.0.1:8443/", "https://h/prefix"}) {
    EXPECT_NO_THROW(validate_endpoint(HttpsEndpoint{good, std::nullopt, 30.0})) << good;
  }
  for (const char* bad :
       {"http://api.groq.com", "api.groq.com", "https://", "https:///x", "ftp://host", ""}) {
    EXPECT_THROW(validate_endpoint(HttpsEndpoint{bad, std::nullopt, 30.0}), std::invalid_argument)
        << bad;
  }
  // NaN compares false with everything and infinity is greater than zero, so a plain "timeout <=
  // 0" check would let both through.
  for (double timeout : {0.0, -1.0, std::numeric_limits<double>::infinity(),
                         std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_THROW(validate_endpoint(HttpsEndpoint{"https://h", std::nullopt, timeout}),
                 std::invalid_argument);
  }
}

}  // namespace
}  // namespace sorrelvox
