/*
 * Runs GroqProvider against a fake network with scripted outcomes, covering the requests it sends,
 * how answers become results or errors, when a connection is reused, resent on or closed, and how
 * latency is measured. The usual path is to script outcomes, make a provider, call it, then read
 * what the fake recorded and how many connections sit idle in the pool. The fixture's key,
 * network, clock and pool are shared with the provider, so a test can change them between two
 * calls to one provider. Outcomes have to be scripted before the call that consumes them, and
 * table-driven suites reuse the same fixture for status answers, resends and key checks.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "core/stt/errors.h"
#include "core/stt/groq.h"
#include "fakes.h"
#include "support/common/temp_dir.h"
#include "version.h"

namespace sorrelvox {
namespace {

using namespace std::string_literals;
using test::cut_short;
using test::fail;
using test::FakeNetwork;
using test::FakeOutcome;
using test::refuse;
using test::respond;

const std::string KEY = "gsk_test_key_0001";
// The s suffix builds the string from the literal's full length, so the NUL bytes stay in; a plain
// literal would end after "fLaC". The space after \x22 also matters, because a hex digit there
// would be read as part of the escape.
const std::string FLAC_BYTES = "fLaC\x00\x00\x00\x22 pretend audio"s;

// GoogleTest builds a new fixture for every test, so ids, counters and the pool start afresh each
// time. Within one test they accumulate, which is why loops below clear requests or take a
// baseline first.
class SttGroqProviderTest : public ::testing::Test {
 protected:
  SttGroqProviderTest() {
    clip.path = folder.path() / "0f3c.flac";
    // Independent of the bytes in the file: this figure is what the billed_seconds check is based
    // on.
    clip.duration_ms = 2500;
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before a provider opens it.
    std::ofstream(clip.path, std::ios::binary) << FLAC_BYTES;
    options.language = "ru";
  }

  // The lambda captures the fixture and reads its key when called, so assigning key later affects
  // a provider that already exists. The provider must not outlive the fixture.
  GroqProvider make_provider() {
    return GroqProvider([this] { return key; }, "whisper-large-v3-turbo", pool, clock);
  }

  // Leaves `count` used connections idle in the pool.
  void leave_idle(int count) {
    // Holding every connection until the loop ends forces the pool to hand out separate ones.
    // Releasing inside the first loop would let the same connection be acquired again, leaving one
    // idle instead of count.
    std::vector<PooledConnection> held;
    for (int i = 0; i < count; ++i)
      held.push_back(pool->acquire());
    // Releases in order of acquisition, so with an empty pool and a count of 2, connection 2 goes
    // back last and is the newest idle one. The resend table relies on that.
    for (auto& connection : held)
      pool->release(std::move(connection.raw));
  }

  // Replaces whatever is still queued, so outcomes left over from an earlier call cannot leak into
  // the next one. Tests that script nothing rely on the fake answering with a success by default.
  void script(std::initializer_list<FakeOutcome> outcomes) {
    network->outcomes.assign(outcomes.begin(), outcomes.end());
  }

  test::TempDir folder;
  std::shared_ptr<FakeNetwork> network = std::make_shared<FakeNetwork>();
  test::ManualClock clock;
  // Declared after network and clock because its initializer uses both, and members are
  // initialized in declaration order.
  std::shared_ptr<WarmConnectionPool> pool =
      std::make_shared<WarmConnectionPool>(test::fake_factory(network), clock);
  // An empty optional stands for no stored key; tests also assign an empty string, which must be
  // treated the same way.
  std::optional<std::string> key = KEY;
  AudioClip clip;
  TranscriptionOptions options;
};

TEST_F(SttGroqProviderTest, SuccessfulTranscriptionFillsTheResult) {
  script({respond(200, R"({"text": " Привет, мир. ", "language": "russian", "x_groq": {}})")});
  GroqProvider provider = make_provider();
  const TranscriptionResult result = provider.transcribe(clip, options);
  // The spaces at both ends must survive: the provider hands the text over untrimmed.
  EXPECT_EQ(result.text.value(), " Привет, мир. ");
  EXPECT_EQ(result.language, "ru");  // the asked language, not the answer's
  // 2500 ms from the clip divided by 1000; the answer carries no duration.
  EXPECT_EQ(result.billed_seconds, 2.5);
  EXPECT_EQ(result.provider_id, "groq");
  EXPECT_EQ(result.model, "whisper-large-v3-turbo");
  EXPECT_FALSE(result.is_empty());
  EXPECT_EQ(pool->idle_count(), 1u);  // the connection went back to the pool
}

TEST_F(SttGroqProviderTest, RequestCarriesTheHeadersInOrderAndTheMultipartBody) {
  options.prompt = "A work dictation about servers and development; it mentions nginx.";
  GroqProvider provider = make_provider();
  provider.transcribe(clip, options);

  // ASSERT leaves the test here if nothing was sent, so the index below stays in range.
  ASSERT_EQ(network->requests.size(), 1u);
  const HttpRequest& sent = network->requests[0];
  EXPECT_EQ(sent.method, HttpMethod::POST);
  EXPECT_EQ(sent.path, "/openai/v1/audio/transcriptions");
  ASSERT_EQ(sent.headers.size(), 4u);
  EXPECT_EQ(sent.headers[0],
            (std::pair<std::string, std::string>{"Authorization", "Bearer " + KEY}));
  EXPECT_EQ(sent.headers[1].first, "Content-Type");
  EXPECT_EQ(sent.headers[2],
            (std::pair<std::string, std::string>{"User-Agent", std::string(USER_AGENT)}));
  EXPECT_EQ(sent.headers[3], (std::pair<std::string, std::string>{"Accept", "application/json"}));

  // The provider picks the boundary itself, so the test takes it from the text after the first '='
  // in the sent Content-Type. Building the expected body with that same boundary allows a
  // byte-for-byte comparison. The file name passed is the bare "0f3c.flac", without its folder.
  const std::string boundary = sent.headers[1].second.substr(sent.headers[1].second.find('=') + 1);
  const MultipartBody expected = GroqProvider::build_multipart(
      FLAC_BYTES, "0f3c.flac", "whisper-large-v3-turbo", "ru", options.prompt, boundary);
  EXPECT_EQ(sent.headers[1].second, expected.content_type);
  EXPECT_EQ(sent.body, expected.bytes);
}

TEST_F(SttGroqProviderTest, UserAgentNamesTheProgramVersionAndItsPage) {
  EXPECT_EQ(USER_AGENT, "Sorrelvox/"s + VERSION + " (+" + std::string(PROJECT_PAGE_URL) + ")");
}

// The key source returns a different value at each read: key-1, then key-2. A provider that cached
// the key would send key-1 twice, and one that read it twice per call would not have key-2 in the
// second request.
TEST_F(SttGroqProviderTest, KeyIsReadAtEveryCall) {
  int reads = 0;
  GroqProvider provider(
      [&]() -> std::optional<std::string> { return "key-" + std::to_string(++reads); },
      "whisper-large-v3-turbo", pool, clock);
  provider.transcribe(clip, options);
  provider.transcribe(clip, options);
  ASSERT_EQ(network->requests.size(), 2u);
  EXPECT_EQ(network->requests[0].headers[0].second, "Bearer key-1");
  EXPECT_EQ(network->requests[1].headers[0].second, "Bearer key-2");
}

TEST_F(SttGroqProviderTest, AStoredKeyIsUsedWithoutTheWhiteSpaceAroundIt) {
  const char* stored[] = {"gsk_abc\n", "gsk_abc\r\n", "  gsk_abc  ", "\tgsk_abc \n\n"};
  GroqProvider provider = make_provider();
  for (const char* text : stored) {
    // PrintToString escapes the control characters, so a failure shows which line endings or tabs
    // were in the key.
    SCOPED_TRACE(::testing::PrintToString(std::string(text)));
    key = text;
    // Requests accumulate over the loop, so they are cleared before each call to make the count of
    // 1 refer to that call alone.
    network->requests.clear();
    provider.transcribe(clip, options);
    ASSERT_EQ(network->requests.size(), 1u);
    EXPECT_EQ(network->requests[0].headers[0].second, "Bearer gsk_abc");
    network->requests.clear();
    script({respond(200)});
    EXPECT_EQ(provider.check_key(), KeyCheck::OK);
    ASSERT_EQ(network->requests.size(), 1u);
    EXPECT_EQ(network->requests[0].headers[0].second, "Bearer gsk_abc");
  }
  // Nothing remains of these after trimming, so they must count as a missing key instead of going
  // out as an empty Bearer value.
  for (const char* blank : {" ", "\r\n", "\t \n"}) {
    key = blank;
    EXPECT_THROW(provider.transcribe(clip, options), NoApiKey);
    EXPECT_EQ(provider.check_key(), KeyCheck::NO_KEY);
    EXPECT_EQ(provider.health(), ProviderHealth::NO_KEY);
  }
}

TEST_F(SttGroqProviderTest, MissingKeyOrClipFailsBeforeAnyConnection) {
  GroqProvider provider = make_provider();
  for (const std::optional<std::string>& missing :
       {std::optional<std::string>(), std::optional<std::string>("")}) {
    key = missing;
    EXPECT_THROW(provider.transcribe(clip, options), NoApiKey);
  }
  key = KEY;
  // One path does not exist; the other exists but is a directory, so a check for mere existence
  // would let it through.
  const std::filesystem::path unreadable[] = {folder.path() / "gone.flac", folder.path()};
  for (const auto& path : unreadable) {
    AudioClip bad = clip;
    bad.path = path;
    try {
      provider.transcribe(bad, options);
      // FAIL returns from the test body and throws nothing, so the handler below cannot swallow
      // it.
      FAIL() << "no error";
    } catch (const AudioUnreadable& error) {
      // The message must not reveal where the clip is stored.
      EXPECT_EQ(std::string(error.what()).find(folder.path().string()), std::string::npos);
    }
  }
  // Covers both loops: the key and the clip are checked before the pool is asked for a connection.
  EXPECT_EQ(network->created, 0);
}

// One scripted answer and what transcribe must make of it. When text is set the row expects
// success and the fields after it are ignored; an empty {} in its place marks a failure row.
struct StatusCase {
  const char* name;
  FakeOutcome reply;
  // Success: the text; failure: code, advice, status text, delay.
  std::optional<std::string> text;
  ErrorCode code = ErrorCode::PROVIDER_ERROR;
  RetryAdvice advice = RetryAdvice::NEVER;
  std::string message;
  // Stays empty when the header is absent, a date, negative or "nan", yet the advice is still
  // AFTER_DELAY. The value " 1.5 " under a lower-case header name gives 1.5, so the name is
  // matched without regard to case and the spaces are dropped.
  std::optional<double> retry_after_s;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type. Without it a failing row would be printed as raw bytes.
void PrintTo(const StatusCase& c, std::ostream* out) {
  *out << c.name;
}

class SttGroqStatusTest : public SttGroqProviderTest,
                          public ::testing::WithParamInterface<StatusCase> {};

TEST_P(SttGroqStatusTest, EveryAnswerMapsToItsResultOrError) {
  const StatusCase& c = GetParam();
  script({c.reply});
  GroqProvider provider = make_provider();
  if (c.text) {
    EXPECT_EQ(provider.transcribe(clip, options).text.value(), *c.text);
    // Success rows end here, so the idle count below is checked for failures alone; the first test
    // of the fixture covers it for a success.
    return;
  }
  try {
    provider.transcribe(clip, options);
    FAIL() << "no error";
  } catch (const TranscriptionError& error) {
    EXPECT_EQ(error.code(), c.code);
    EXPECT_EQ(error.advice(), c.advice);
    EXPECT_EQ(error.what(), c.message);
    // Compares optionals, so a missing delay differs from a delay of zero.
    EXPECT_EQ(error.retry_after_s(), c.retry_after_s);
  }
  // A status, whatever it was, means the response was read: the connection
  // stays usable.
  EXPECT_EQ(pool->idle_count(), 1u);
}

using RA = std::optional<double>;
// A 200 with a JSON object succeeds even if text is missing or null, which gives an empty string;
// a number or list becomes its compact JSON, so [1, "a"] turns into [1,"a"]. A 200 that cannot be
// parsed, including 120000 nested arrays, is worth retrying with BACKOFF, as are 500 and 503.
// Codes 201, 302, 400, 404 and 413 get NEVER, and 401 and 403 blame the key. The lambda at the end
// turns each name into a test name, so names must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    SttAnswers, SttGroqStatusTest,
    ::testing::Values(
        StatusCase{"Ok", respond(200, R"({"text":"hi"})"), "hi"},
        StatusCase{"OkWithoutText", respond(200, R"({"duration": 1})"), ""},
        StatusCase{"OkWithNullText", respond(200, R"({"text": null})"), ""},
        StatusCase{"OkWithNumberText", respond(200, R"({"text": 42})"), "42"},
        StatusCase{"OkWithListText", respond(200, R"({"text": [1, "a"]})"), R"([1,"a"])"},
        StatusCase{"OkNotJson",
                   respond(200, "<html>busy</html>"),
                   {},
                   ErrorCode::PROVIDER_ERROR,
                   RetryAdvice::BACKOFF,
                   "HTTP 200"},
        StatusCase{"OkEmptyBody",
                   respond(200, ""),
                   {},
                   ErrorCode::PROVIDER_ERROR,
                   RetryAdvice::BACKOFF,
                   "HTTP 200"},
        StatusCase{
            "OkNestedTooDeep",
            respond(200, "{\"text\":" + std::string(120000, '[') + std::string(120000, ']') + "}"),
            {},
            ErrorCode::PROVIDER_ERROR,
            RetryAdvice::BACKOFF,
            "HTTP 200"},
        StatusCase{"OkNotUtf8",
                   respond(200, "{\"text\": \"\xff\xfe\"}"),
                   {},
                   ErrorCode::PROVIDER_ERROR,
                   RetryAdvice::BACKOFF,
                   "HTTP 200"},
        StatusCase{
            "Created", respond(201), {}, ErrorCode::PROVIDER_ERROR, RetryAdvice::NEVER, "HTTP 201"},
        StatusCase{"Redirect",
                   respond(302, ""),
                   {},
                   ErrorCode::PROVIDER_ERROR,
                   RetryAdvice::NEVER,
                   "HTTP 302"},
        StatusCase{"BadRequest",
                   respond(400),
                   {},
                   ErrorCode::PROVIDER_ERROR,
                   RetryAdvice::NEVER,
                   "HTTP 400"},
        StatusCase{"Unauthorized",
                   respond(401),
                   {},
                   ErrorCode::KEY_INVALID,
                   RetryAdvice::NEVER,
                   "HTTP 401"},
        StatusCase{
            "Forbidden", respond(403), {}, ErrorCode::KEY_INVALID, RetryAdvice::NEVER, "HTTP 403"},
        StatusCase{"NotFound",
                   respond(404),
                   {},
                   ErrorCode::PROVIDER_ERROR,
                   RetryAdvice::NEVER,
                   "HTTP 404"},
        StatusCase{"TooLarge",
                   respond(413),
                   {},
                   ErrorCode::PROVIDER_ERROR,
                   RetryAdvice::NEVER,
                   "HTTP 413"},
        StatusCase{"RateLimitedSeconds",
                   respond(429, "", {{"Retry-After", "7"}}),
                   {},
                   ErrorCode::RATE_LIMITED,
                   RetryAdvice::AFTER_DELAY,
                   "HTTP 429",
                   RA(7.0)},
        StatusCase{"RateLimitedFraction",
                   respond(429, "", {{"retry-after", " 1.5 "}}),
                   {},
                   ErrorCode::RATE_LIMITED,
                   RetryAdvice::AFTER_DELAY,
                   "HTTP 429",
                   RA(1.5)},
        StatusCase{"RateLimitedDate",
                   respond(429, "", {{"Retry-After", "Wed, 21 Oct 2015 07:28:00 GMT"}}),
                   {},
                   ErrorCode::RATE_LIMITED,
                   RetryAdvice::AFTER_DELAY,
                   "HTTP 429",
                   RA()},
        StatusCase{"RateLimitedNegative",
                   respond(429, "", {{"Retry-After", "-3"}}),
                   {},
                   ErrorCode::RATE_LIMITED,
                   RetryAdvice::AFTER_DELAY,
                   "HTTP 429",
                   RA()},
        StatusCase{"RateLimitedNan",
                   respond(429, "", {{"Retry-After", "nan"}}),
                   {},
                   ErrorCode::RATE_LIMITED,
                   RetryAdvice::AFTER_DELAY,
                   "HTTP 429",
                   RA()},
        StatusCase{"RateLimitedNoHeader",
                   respond(429),
                   {},
                   ErrorCode::RATE_LIMITED,
                   RetryAdvice::AFTER_DELAY,
                   "HTTP 429",
                   RA()},
        StatusCase{"ServerError",
                   respond(500),
                   {},
                   ErrorCode::PROVIDER_ERROR,
                   RetryAdvice::BACKOFF,
                   "HTTP 500"},
        StatusCase{"Unavailable",
                   respond(503),
                   {},
                   ErrorCode::PROVIDER_ERROR,
                   RetryAdvice::BACKOFF,
                   "HTTP 503"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// The status still decides the error code, so a truncated 401 blames the key. A truncated 200
// cannot count as success, because its body is incomplete.
TEST_F(SttGroqProviderTest, AnAnswerCutShortAtTheCapIsUnavailableAndItsConnectionClosed) {
  const std::pair<int, ErrorCode> cases[] = {
      {200, ErrorCode::PROVIDER_ERROR},
      {503, ErrorCode::PROVIDER_ERROR},
      {401, ErrorCode::KEY_INVALID},
  };
  for (const auto& [status, code] : cases) {
    SCOPED_TRACE(status);
    // Needed in every round, since the previous round closed its connection and left the pool
    // empty.
    leave_idle(1);
    // The counter runs on across rounds, so the check below measures the difference.
    const int closed_before = network->closed;
    script({cut_short(status)});
    GroqProvider provider = make_provider();
    try {
      provider.transcribe(clip, options);
      // ADD_FAILURE records the problem and carries on, so the remaining statuses are still tried.
      ADD_FAILURE() << "no error";
    } catch (const TranscriptionError& error) {
      EXPECT_EQ(error.code(), code);
      EXPECT_EQ(error.what(), "HTTP " + std::to_string(status));
      if (code == ErrorCode::PROVIDER_ERROR) {
        EXPECT_EQ(error.advice(), RetryAdvice::BACKOFF);
      }
    }
    EXPECT_EQ(pool->idle_count(), 0u) << "the unread rest never meets the next request";
    EXPECT_EQ(network->closed, closed_before + 1);
  }
}

// These bodies do parse as JSON, unlike the unparsable ones in the status table, but have no
// top-level object in which to look up text.
TEST_F(SttGroqProviderTest, JsonThatIsNotAnObjectIsUnclassified) {
  for (const char* body : {"[1, 2]", "\"text\"", "null", "3"}) {
    script({respond(200, body)});
    GroqProvider provider = make_provider();
    EXPECT_THROW(provider.transcribe(clip, options), UnexpectedResponse) << body;
  }
}

// How the one silent resend behaves, depending on whether the first
// connection had been used before.
struct ResendCase {
  const char* name;
  int idle_before;  // connections left idle in the pool beforehand
  // Consumed one per request, in order.
  std::vector<FakeOutcome> outcomes;
  // Holds the message of the last failure: when a lost connection is followed by a TLS failure on
  // the resend, "tls" is reported.
  std::optional<std::string> failure;  // NetworkDown's message, or success
  // Ids count from 1 in order of creation, and those made by leave_idle come first. With one idle
  // beforehand, {1, 2} means the reused connection and then a new one.
  std::vector<int> served_by;          // connection ids, in order
  int closed;
  // Counts untouched idle connections plus one that served successfully. With 1 and 2 idle, 2 dies
  // and 3 answers, so 1 and 3 remain and the count is 2.
  std::size_t idle_after;
};

void PrintTo(const ResendCase& c, std::ostream* out) {
  *out << c.name;
}

class SttGroqResendTest : public SttGroqProviderTest,
                          public ::testing::WithParamInterface<ResendCase> {};

TEST_P(SttGroqResendTest, OnlyADeadReusedConnectionIsRetriedOnceOnABrandNewOne) {
  const ResendCase& c = GetParam();
  leave_idle(c.idle_before);
  // Assigned directly because script takes an initializer_list and the row holds a vector.
  network->outcomes.assign(c.outcomes.begin(), c.outcomes.end());
  GroqProvider provider = make_provider();
  if (c.failure) {
    try {
      provider.transcribe(clip, options);
      FAIL() << "no error";
    } catch (const NetworkDown& error) {
      EXPECT_EQ(error.what(), *c.failure);
    }
  } else {
    // The text in the fake's default 200 body, used when respond gets no body.
    EXPECT_EQ(provider.transcribe(clip, options).text.value(), "hello");
  }
  EXPECT_EQ(network->served_by, c.served_by);
  EXPECT_EQ(network->closed, c.closed);
  EXPECT_EQ(pool->idle_count(), c.idle_after);
}

// Whether a failure is resent depends on the connection's past: a timeout on a reused one gets a
// second try, while the same timeout on a new one is reported at once. In the row where the client
// has already resent, the extra respond(200) is bait: a further attempt would consume it and turn
// the expected failure into a success.
INSTANTIATE_TEST_SUITE_P(
    SttConnections, SttGroqResendTest,
    ::testing::Values(
        // Two idle connections (1, 2): the newest (2) dies, the resend goes on
        // a brand-new one (3), never on the other idle one.
        ResendCase{"DeadReusedThenFresh",
                   2,
                   {fail(TransportFailure::CONNECTION_LOST), respond(200)},
                   std::nullopt,
                   {2, 3},
                   1,
                   2},
        ResendCase{"ReusedTimesOutThenFresh",
                   1,
                   {fail(TransportFailure::TIMEOUT), respond(200)},
                   std::nullopt,
                   {1, 2},
                   1,
                   1},
        ResendCase{"DeadReusedAndDeadFresh",
                   1,
                   {fail(TransportFailure::CONNECTION_LOST), fail(TransportFailure::TLS)},
                   "tls",
                   {1, 2},
                   2,
                   0},
        // The HTTP client itself found the keep-alive dead and the request
        // failed on the new connection it opened: that was the one resend.
        ResendCase{"ClientAlreadyResentOnANewConnection",
                   1,
                   {fail(TransportFailure::CONNECTION_LOST, true), respond(200)},
                   "connection_lost",
                   {1},
                   1,
                   0},
        ResendCase{"DeadFreshIsNotRetried",
                   0,
                   {fail(TransportFailure::CONNECT_FAILED)},
                   "connect_failed",
                   {1},
                   1,
                   0},
        ResendCase{
            "FreshTimeoutIsNotRetried", 0, {fail(TransportFailure::TIMEOUT)}, "timeout", {1}, 1, 0},
        ResendCase{"HealthyReusedStaysInThePool", 1, {respond(200)}, std::nullopt, {1}, 0, 1}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// A reused connection is set up on purpose, as that is the case where a lost connection would be
// resent. A refused request must not be, since the same key would go out again.
TEST_F(SttGroqProviderTest, UnsendableKeyIsKeyInvalidZeroAndItsConnectionIsDropped) {
  leave_idle(1);
  script({refuse()});
  GroqProvider provider = make_provider();
  try {
    provider.transcribe(clip, options);
    FAIL() << "no error";
  } catch (const KeyInvalid& error) {
    // No HTTP answer exists for a request that was refused before sending, so the status is 0.
    EXPECT_EQ(error.status(), 0);
    EXPECT_EQ(error.code(), ErrorCode::KEY_INVALID);
  }
  EXPECT_EQ(network->served_by.size(), 1u);  // no resend
  EXPECT_EQ(network->closed, 1);
  EXPECT_EQ(pool->idle_count(), 0u);
}

TEST_F(SttGroqProviderTest, ConnectionThatCannotBeMadeIsNetworkDown) {
  // The factory throws, so the failure arises while a connection is being made, before there is a
  // request to send. The provider must translate that exception as it does one from an exchange.
  auto broken = std::make_shared<WarmConnectionPool>(
      []() -> std::unique_ptr<HttpConnection> { throw TransportError(TransportFailure::OTHER); },
      clock);
  GroqProvider provider([this] { return key; }, "whisper-large-v3-turbo", broken, clock);
  try {
    provider.transcribe(clip, options);
    FAIL() << "no error";
  } catch (const NetworkDown& error) {
    // TransportFailure::OTHER is reported under the word "os_error".
    EXPECT_STREQ(error.what(), "os_error");
  }
  // The same failure becomes a return value here; check_key does not let it escape as an
  // exception.
  EXPECT_EQ(provider.check_key(), KeyCheck::NETWORK);
}

TEST_F(SttGroqProviderTest, LatencyCoversTheWholeExchangeIncludingTheResend) {
  // Time on the manual clock moves by 150 ms per request, so latency shows exactly how many
  // exchanges it spans.
  network->on_perform = [this] { clock.advance_ms(150); };
  GroqProvider provider = make_provider();
  EXPECT_EQ(provider.transcribe(clip, options).latency_ms, 150);

  // The first call left its connection in the pool, so this loss hits a reused one and earns a
  // resend; on a new connection it would end in NetworkDown. Two exchanges of 150 ms make 300.
  script({fail(TransportFailure::CONNECTION_LOST), respond(200)});
  EXPECT_EQ(provider.transcribe(clip, options).latency_ms, 300);
}

struct KeyCheckCase {
  const char* name;
  FakeOutcome reply;
  KeyCheck expected;
  // 1 if the answer was read to its end, 0 if the connection failed, was refused or still had
  // unread data.
  std::size_t idle_after;
};

void PrintTo(const KeyCheckCase& c, std::ostream* out) {
  *out << c.name;
}

class SttGroqKeyCheckTest : public SttGroqProviderTest,
                            public ::testing::WithParamInterface<KeyCheckCase> {};

TEST_P(SttGroqKeyCheckTest, AnswersOneOfFourWordsWithoutRetrying) {
  const KeyCheckCase& c = GetParam();
  // Gives the check a reused connection, the situation in which transcribe would resend after a
  // loss.
  leave_idle(1);
  // The second outcome must stay unused: a retry after "Dead" or "Timeout" would consume it,
  // return OK and record two requests.
  script({c.reply, respond(200)});
  GroqProvider provider = make_provider();
  EXPECT_EQ(provider.check_key(), c.expected);
  ASSERT_EQ(network->requests.size(), 1u);
  const HttpRequest& sent = network->requests[0];
  EXPECT_EQ(sent.method, HttpMethod::GET);
  EXPECT_EQ(sent.path, "/openai/v1/models");
  EXPECT_TRUE(sent.body.empty());
  const HttpHeaders expected_headers = {{"Authorization", "Bearer " + KEY},
                                        {"User-Agent", std::string(USER_AGENT)},
                                        {"Accept", "application/json"}};
  // Compares the whole list, so an extra header fails too. There is no Content-Type because a GET
  // has no body here.
  EXPECT_EQ(sent.headers, expected_headers);
  EXPECT_EQ(pool->idle_count(), c.idle_after);
}

// The status alone decides: a 200 with a body that is not JSON, or one cut short, is still OK. A
// 429 counts as OK because the service limits a key it has recognized. Codes 404 and 500 say
// nothing about the key, so they map to NETWORK, not INVALID.
INSTANTIATE_TEST_SUITE_P(
    SttAnswers, SttGroqKeyCheckTest,
    ::testing::Values(
        KeyCheckCase{"Accepted", respond(200, "not even json"), KeyCheck::OK, 1},
        KeyCheckCase{"RateLimitedStillAuthenticated", respond(429), KeyCheck::OK, 1},
        KeyCheckCase{"Unauthorized", respond(401), KeyCheck::INVALID, 1},
        KeyCheckCase{"Forbidden", respond(403), KeyCheck::INVALID, 1},
        KeyCheckCase{"ServerError", respond(500), KeyCheck::NETWORK, 1},
        KeyCheckCase{"NotFound", respond(404), KeyCheck::NETWORK, 1},
        KeyCheckCase{"Dead", fail(TransportFailure::CONNECTION_LOST), KeyCheck::NETWORK, 0},
        KeyCheckCase{"Timeout", fail(TransportFailure::TIMEOUT), KeyCheck::NETWORK, 0},
        KeyCheckCase{"Unsendable", refuse(), KeyCheck::INVALID, 0},
        KeyCheckCase{"AcceptedButCutShort", cut_short(200), KeyCheck::OK, 0},
        KeyCheckCase{"RefusedAndCutShort", cut_short(401), KeyCheck::INVALID, 0}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(SttGroqProviderTest, KeyCheckAndHealthWithoutAKey) {
  GroqProvider provider = make_provider();
  // With a key present, health answers OK without contacting the service, as the zero connections
  // at the end confirm.
  EXPECT_EQ(provider.health(), ProviderHealth::OK);
  for (const std::optional<std::string>& missing :
       {std::optional<std::string>(), std::optional<std::string>("")}) {
    key = missing;
    EXPECT_EQ(provider.check_key(), KeyCheck::NO_KEY);
    EXPECT_EQ(provider.health(), ProviderHealth::NO_KEY);
  }
  EXPECT_EQ(network->created, 0);
}

TEST_F(SttGroqProviderTest, KeyCheckWordsAndCapabilities) {
  EXPECT_EQ(to_string(KeyCheck::OK), "ok");
  EXPECT_EQ(to_string(KeyCheck::INVALID), "invalid");
  EXPECT_EQ(to_string(KeyCheck::NO_KEY), "no_key");
  EXPECT_EQ(to_string(KeyCheck::NETWORK), "network");

  const Capabilities caps = make_provider().capabilities();
  // Vector equality makes the order of the languages part of the check.
  EXPECT_EQ(caps.languages, (std::vector<std::string>{"ru", "en", "es", "pt"}));
  EXPECT_FALSE(caps.streaming);
  EXPECT_EQ(caps.max_clip_seconds, 1200);
  EXPECT_TRUE(caps.supports_prompt);
  EXPECT_EQ(caps.cost_tier, CostTier::METERED);
  EXPECT_EQ(make_provider().provider_id(), "groq");
}

TEST_F(SttGroqProviderTest, WarmLeavesOneConnectedConnectionReadyForTheFirstDictation) {
  GroqProvider provider = make_provider();
  provider.warm();
  EXPECT_EQ(network->connected, 1);
  provider.transcribe(clip, options);
  // Still 1 after the transcription, so the request went out on the warmed connection instead of
  // opening a second one.
  EXPECT_EQ(network->created, 1);
}

}  // namespace
}  // namespace sorrelvox
