// The Groq provider and the pool over real libcurl connections against the
// local HTTPS stand-in.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <set>
#include <thread>

#include "core/stt/errors.h"
#include "core/stt/groq.h"
#include "support/stt/https_stand_in.h"

namespace sorrelvox {
namespace {

using namespace std::string_literals;
using test::HttpsStandIn;
using test::StandInReply;

// The tests compare the Authorization header with "Bearer " plus exactly this text.
const std::string KEY = "gsk_stand_in_key_42";
// The s suffix keeps the NUL bytes, at which a plain literal would be cut off. The line breaks,
// the leading dashes and the bytes that are not UTF-8 would show up any handling of the audio as
// text.
const std::string FLAC_BYTES = "fLaC\x00\x00\x00\x22\r\n--not-a-boundary\r\n\xff\xfe binary"s;

class SttGroqHttpsTest : public ::testing::Test {
 protected:
  SttGroqHttpsTest() {
    clip.path = server.folder() / "5d41402abc4b2a76b9719d911017c592.flac";
    clip.duration_ms = 1800;
    // The temporary stream is destroyed at the end of this statement, so the file is flushed and
    // closed before a test uploads it.
    std::ofstream(clip.path, std::ios::binary) << FLAC_BYTES;
    options.language = "en";
  }

  std::unique_ptr<GroqProvider> provider_for(const HttpsEndpoint& endpoint) {
    // The fixture keeps a share of the pool so that tests can ask for its idle count. A further
    // call puts a new pool in its place, and idle counts then refer to the newest provider.
    pool = std::make_shared<WarmConnectionPool>(endpoint);
    // The key is handed over as a function that reads the fixture's member, so a test can assign a
    // new key after the provider exists. It captures this, so the provider must not outlive the
    // fixture.
    return std::make_unique<GroqProvider>([this] { return key; }, "whisper-large-v3-turbo", pool);
  }
  std::unique_ptr<GroqProvider> provider(double timeout_s = 10.0) {
    return provider_for(server.endpoint(timeout_s));
  }

  // Runs a transcription expected to fail and hands back the error.
  template <typename Error = TranscriptionError>
  Error failure_of(GroqProvider& groq) {
    // Catches just the requested type, so failure_of<NetworkDown> also checks the class. Any other
    // exception passes through and fails the test. The error is returned by value: with the
    // default type, a derived error is cut down to its TranscriptionError part, which still holds
    // the code, advice, message and delay.
    try {
      groq.transcribe(clip, options);
    } catch (const Error& error) {
      return error;
    }
    ADD_FAILURE() << "the transcription did not fail as expected";
    // There is no error to return at this point, so throwing is the way to end the calling test.
    throw std::logic_error("no failure");
  }

  // Declared before the pool, so it is destroyed after it: members go in reverse order, and the
  // fixture's share of the pool is released while the server still exists.
  HttpsStandIn server;
  std::shared_ptr<WarmConnectionPool> pool;
  std::optional<std::string> key = KEY;
  AudioClip clip;
  TranscriptionOptions options;
};

TEST_F(SttGroqHttpsTest, TranscriptionSendsTheExactRequestAndReadsTheText) {
  options.prompt = "A work dictation about servers and development; it mentions Kubernetes.";
  server.script({StandInReply::text("Deploy it to Kubernetes. Привет.")});
  auto groq = provider();

  const TranscriptionResult result = groq->transcribe(clip, options);
  EXPECT_EQ(result.text.value(), "Deploy it to Kubernetes. Привет.");
  // The clip's 1800 ms divided by 1000.
  EXPECT_EQ(result.billed_seconds, 1.8);

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& received = requests[0];
  EXPECT_EQ(received.method, "POST");
  EXPECT_EQ(received.path, "/openai/v1/audio/transcriptions");
  EXPECT_EQ(received.header("Authorization"), "Bearer " + KEY);
  EXPECT_EQ(received.header("User-Agent"), std::string(USER_AGENT));
  EXPECT_EQ(received.header("Accept"), "application/json");
  EXPECT_EQ(received.header("Accept-Encoding"), "identity");
  EXPECT_EQ(received.header("Content-Length"), std::to_string(received.body.size()));
  // libcurl can add "Expect: 100-continue" to an upload by itself and then wait for the server's
  // go-ahead, so its absence is checked explicitly.
  EXPECT_EQ(received.header("Expect"), std::nullopt);

  const std::string content_type = received.header("Content-Type").value_or("");
  // The boundary differs from request to request, so it is taken from the received header and used
  // to rebuild the expected body. The 9 skips the length of "boundary=".
  const std::string boundary = content_type.substr(content_type.find("boundary=") + 9);
  const MultipartBody expected =
      GroqProvider::build_multipart(FLAC_BYTES, clip.path.filename().string(),
                                    "whisper-large-v3-turbo", "en", options.prompt, boundary);
  EXPECT_EQ(content_type, expected.content_type);
  EXPECT_EQ(received.body, expected.bytes);  // byte for byte, FLAC included
}

TEST_F(SttGroqHttpsTest, EveryStatusOfTheServiceMapsToItsError) {
  struct Case {
    StandInReply reply;
    ErrorCode code;
    RetryAdvice advice;
    std::string message;
    std::optional<double> retry_after_s;
  };
  // Some rows are easy to misjudge. A Retry-After given as a date yields no delay, although the
  // error is still RATE_LIMITED. A 201 is refused for good even though it is a success status,
  // while a 200 with truncated JSON may be tried again.
  const Case cases[] = {
      {StandInReply::with_status(400), ErrorCode::PROVIDER_ERROR, RetryAdvice::NEVER, "HTTP 400"},
      {StandInReply::with_status(401), ErrorCode::KEY_INVALID, RetryAdvice::NEVER, "HTTP 401"},
      {StandInReply::with_status(403), ErrorCode::KEY_INVALID, RetryAdvice::NEVER, "HTTP 403"},
      {StandInReply::with_status(404), ErrorCode::PROVIDER_ERROR, RetryAdvice::NEVER, "HTTP 404"},
      {StandInReply::with_status(413), ErrorCode::PROVIDER_ERROR, RetryAdvice::NEVER, "HTTP 413"},
      {StandInReply::with_status(429).header("Retry-After", "7"), ErrorCode::RATE_LIMITED,
       RetryAdvice::AFTER_DELAY, "HTTP 429", 7.0},
      {StandInReply::with_status(429).header("Retry-After", "Fri, 31 Dec 1999 23:59:59 GMT"),
       ErrorCode::RATE_LIMITED, RetryAdvice::AFTER_DELAY, "HTTP 429", std::nullopt},
      {StandInReply::with_status(500), ErrorCode::PROVIDER_ERROR, RetryAdvice::BACKOFF, "HTTP 500"},
      {StandInReply::with_status(503), ErrorCode::PROVIDER_ERROR, RetryAdvice::BACKOFF, "HTTP 503"},
      {StandInReply::with_status(201), ErrorCode::PROVIDER_ERROR, RetryAdvice::NEVER, "HTTP 201"},
      {StandInReply::json(200, "{\"text\": \"cut off"), ErrorCode::PROVIDER_ERROR,
       RetryAdvice::BACKOFF, "HTTP 200"},
  };
  auto groq = provider();
  // All replies are queued first and used up in order, so the second loop must walk the table in
  // the same order for each error to meet its own row.
  for (const Case& c : cases)
    server.script({c.reply});
  for (const Case& c : cases) {
    const TranscriptionError error = failure_of(*groq);
    EXPECT_EQ(error.code(), c.code) << c.message;
    EXPECT_EQ(error.advice(), c.advice) << c.message;
    EXPECT_EQ(error.what(), c.message);
    EXPECT_EQ(error.retry_after_s(), c.retry_after_s) << c.message;
  }
  // Every answer was read to the end, so one connection served them all.
  EXPECT_EQ(server.stats().handshakes, 1);
}

TEST_F(SttGroqHttpsTest, AnswerWithoutTextIsAnEmptyResult) {
  // Valid JSON without a "text" member counts as a success with nothing said, unlike the truncated
  // JSON in the status table, which is an error.
  server.script({StandInReply::json(200, R"({"x_groq": {"id": "req_1"}})")});
  auto groq = provider();
  EXPECT_TRUE(groq->transcribe(clip, options).is_empty());
}

TEST_F(SttGroqHttpsTest, WarmConnectionIsReusedForEveryDictation) {
  auto groq = provider();
  groq->warm();
  EXPECT_EQ(pool->idle_count(), 1u);
  for (int i = 0; i < 3; ++i)
    groq->transcribe(clip, options);
  const auto stats = server.stats();
  EXPECT_EQ(stats.handshakes, 1);
  EXPECT_EQ(stats.requests, 4);  // the warm-up and three transcriptions
  // The warm-up is a HEAD request without the key: opening a connection early does not need it.
  EXPECT_EQ(server.requests().front().method, "HEAD");
  EXPECT_EQ(server.requests().front().header("Authorization"), std::nullopt);
  EXPECT_EQ(server.requests().front().header("User-Agent"), std::string(USER_AGENT));
}

// The pool holds one warm connection that the far end has given up on;
// the next dictation still gets its text, over a second connection.
TEST_F(SttGroqHttpsTest, IdleConnectionClosedByTheServerIsReplacedSilently) {
  struct Case {
    const char* name;
    // Runs after the warm-up and either kills the idle connection or arranges for it to die on its
    // next use.
    std::function<void(HttpsStandIn&, GroqProvider&)> leave_dead_idle;
  };
  // The cases differ in when the loss can be noticed. In the first two the server has closed
  // before the next request is made; in the last the connection still looks alive and fails once
  // the request arrives.
  const Case cases[] = {
      {"closed while idle", [](HttpsStandIn& s, GroqProvider&) { EXPECT_EQ(s.close_idle(), 1); }},
      {"closed right after an answer",
       [this](HttpsStandIn& s, GroqProvider& groq) {
         // The first answer is delivered in full and then the server closes, so the pool may take
         // back a connection that is already finished.
         s.script({StandInReply::text("first").closing()});
         groq.transcribe(clip, options);
       }},
      {"dropped when the next request arrives",
       [](HttpsStandIn& s, GroqProvider&) { s.script({StandInReply::drop()}); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Connections an earlier case's client left open: Wine's WinHTTP keeps
    // them in a pool of the whole process, past the session's end.
    server.close_idle();
    // Starts the counts again for each case; the handshake check below relies on it.
    server.reset();
    auto groq = provider();
    groq->warm();
    c.leave_dead_idle(server, *groq);
    // Queued after the case's own step, so in the last case the drop is used up first and this
    // reply goes to the second attempt.
    server.script({StandInReply::text("second")});
    EXPECT_EQ(groq->transcribe(clip, options).text.value(), "second");
    // One handshake for the warm-up and one for the replacement. The idle count of 1 then shows
    // that the dead connection was not kept beside the new one.
    EXPECT_EQ(server.stats().handshakes, 2);
    EXPECT_EQ(pool->idle_count(), 1u);
  }
}

// The stand-in itself: over a long run it holds a digest of each body and
// the bodies of the last few requests only.
TEST_F(SttGroqHttpsTest, TheStandInKeepsEveryBodysDigestButOnlyTheLastFewBodies) {
  auto groq = provider();
  // Must be greater than the 8 bodies expected to be kept, or the first request would still have
  // its body.
  constexpr int DICTATIONS = 12;
  for (int i = 0; i < DICTATIONS; ++i)
    groq->transcribe(clip, options);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), static_cast<std::size_t>(DICTATIONS));
  int kept = 0;
  std::set<std::string> digests;
  for (const auto& request : requests) {
    // SHA-256 has 32 bytes, which makes 64 hex digits.
    EXPECT_EQ(request.body_sha256.size(), 64u);
    digests.insert(request.body_sha256);
    // The form fields and boundaries are sent around the audio, so the body is larger than the
    // clip alone.
    EXPECT_GT(request.body_size, FLAC_BYTES.size());
    if (request.body_kept) {
      ++kept;
      EXPECT_EQ(request.body.size(), request.body_size);
    }
  }
  EXPECT_EQ(digests.size(), requests.size()) << "each body has its own boundary, so its own digest";
  // With 12 dictations, 4 requests are left with a digest and a size but no body.
  EXPECT_EQ(kept, 8);
  EXPECT_TRUE(requests.back().body_kept);
  EXPECT_FALSE(requests.front().body_kept);
}

TEST_F(SttGroqHttpsTest, FreshConnectionThatDiesIsNotRetried) {
  // The second reply is bait: a retry would receive it and succeed. Only a connection that had
  // been idle earns a second attempt; here the pool was never warmed, so the first loss is final.
  server.script({StandInReply::drop(), StandInReply::text("never asked for")});
  auto groq = provider();
  const auto error = failure_of<NetworkDown>(*groq);
  EXPECT_STREQ(error.what(), "connection_lost");
  EXPECT_EQ(server.stats().requests, 1);
  EXPECT_EQ(pool->idle_count(), 0u);
}

TEST_F(SttGroqHttpsTest, AnAnswerThatNeverComesEndsAsTimeout) {
  // The server would stay silent for 30 s and the client gives up after 0.5 s. The 10 s limit
  // below lies between the two, so passing it means the client's own timeout ended the wait, with
  // room for a slow machine.
  server.script({StandInReply::hang(30)});
  auto groq = provider(0.5);
  const auto started = std::chrono::steady_clock::now();
  const auto error = failure_of<NetworkDown>(*groq);
  EXPECT_STREQ(error.what(), "timeout");
  EXPECT_EQ(error.advice(), RetryAdvice::ENQUEUE);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  EXPECT_EQ(server.stats().requests, 1);
}

TEST_F(SttGroqHttpsTest, AnAbortEndsTheRequestInFlightAndRefusesTheNext) {
  server.script({StandInReply::hang(60)});
  // This provider is built from settings and not by provider_for, so the fixture's pool stays
  // unset here.
  GroqSettings settings;
  settings.endpoint = server.endpoint(60.0);
  GroqProvider groq([this] { return key; }, settings);
  // The launch policy matters: without it the call may be deferred until get(), and the loop below
  // would wait for a request that nobody sends.
  auto in_flight = std::async(std::launch::async, [&] { return failure_of<NetworkDown>(groq); });
  // Waits until the server has seen the request, so that the abort really meets one in flight. The
  // deadline keeps a failure from hanging the test, and it is shorter than the 60 s hang and the
  // 60 s timeout, so neither can end the request first.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (server.stats().requests < 1 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(server.stats().requests, 1);

  groq.abort_requests();
  const NetworkDown error = in_flight.get();
  EXPECT_EQ(error.what(), to_string(TransportFailure::OTHER))
      << "ended by the abort, not a timeout";
  // The abort is lasting: a later call on the same provider fails with the same message.
  EXPECT_STREQ(failure_of<NetworkDown>(groq).what(), error.what());
  EXPECT_EQ(server.stats().requests, 1) << "nothing more was sent";
}

TEST_F(SttGroqHttpsTest, CertificatesAreAlwaysVerified) {
#ifdef _WIN32
  // WinHTTP trusts the system store alone and takes no CA bundle: a server
  // whose CA the store lacks is refused.
  HttpsStandIn stranger_server{HttpsStandIn::UntrustedCa{}};
  auto groq = provider_for(stranger_server.endpoint());
  const auto error = failure_of<NetworkDown>(*groq);
  EXPECT_STREQ(error.what(), "tls");
  EXPECT_EQ(groq->check_key(), KeyCheck::NETWORK);
  // The TLS handshake fails before any HTTP is exchanged, so neither the audio nor the key has
  // been sent.
  EXPECT_EQ(stranger_server.stats().requests, 0);
  EXPECT_THROW(
      WarmConnectionPool(HttpsEndpoint{server.base_url(), server.folder() / "ca.pem", 10.0}),
      std::invalid_argument)
      << "a CA bundle WinHTTP cannot honour is refused, never ignored";
#else
  // Makes a second CA that did not sign the server's certificate.
  test::TempDir other;
  const test::TestCertificates stranger = test::make_test_certificates(other.path(), "other");
  struct Case {
    const char* name;
    HttpsEndpoint endpoint;
  };
  // A bundle that is missing must fail like a wrong one; falling back to another trust store would
  // hide a bad path.
  const Case cases[] = {
      // The system trust store does not know the throwaway CA.
      {"system store", HttpsEndpoint{server.base_url(), std::nullopt, 10.0}},
      {"another CA", HttpsEndpoint{server.base_url(), stranger.ca_cert, 10.0}},
      {"missing bundle", HttpsEndpoint{server.base_url(), other.path() / "none.pem", 10.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto groq = provider_for(c.endpoint);
    const auto error = failure_of<NetworkDown>(*groq);
    EXPECT_STREQ(error.what(), "tls");
    EXPECT_EQ(groq->check_key(), KeyCheck::NETWORK);
  }
  // Verification comes before the first HTTP byte, so across all cases, key checks included, the
  // server has received no request.
  EXPECT_EQ(server.stats().requests, 0);
#endif
}

TEST_F(SttGroqHttpsTest, ServerThatIsGoneIsNetworkDown) {
  // Built while the server is still running, so the endpoint names a port where nothing listens
  // after stop().
  auto groq = provider();
  server.stop();
  const auto error = failure_of<NetworkDown>(*groq);
  EXPECT_STREQ(error.what(), "connect_failed");
  EXPECT_EQ(groq->check_key(), KeyCheck::NETWORK);
}

TEST_F(SttGroqHttpsTest, KeyThatCannotBeSentNeverReachesTheWire) {
  auto groq = provider();
  // White space around a key is dropped before use; inside it, it stays and
  // is refused.
  for (const char* bad : {"gsk_abc\r\nX-Injected: yes", "gsk_a\nbc", "ключ"}) {
    // The same provider sees each new value, because it asks for the key through the fixture's
    // function. A line break inside the key would end the Authorization header early, and the
    // Cyrillic key is not ASCII.
    key = bad;
    const auto error = failure_of<KeyInvalid>(*groq);
    // Zero stands for no HTTP answer: the key was turned down locally, which the request count of
    // 0 after the loop confirms.
    EXPECT_EQ(error.status(), 0);
    EXPECT_EQ(groq->check_key(), KeyCheck::INVALID);
  }
  EXPECT_EQ(server.stats().requests, 0);
}

TEST_F(SttGroqHttpsTest, AKeyStoredWithATrailingLineBreakReachesTheService) {
  auto groq = provider();
  // The line break is at the end here, so it is trimmed; the same characters in the middle of a
  // key lead to KeyInvalid. Both the upload and the key check must send the bare key.
  key = KEY + "\r\n";
  server.script({StandInReply::text("ok"), StandInReply::json(200, R"({"data": []})")});
  EXPECT_EQ(groq->transcribe(clip, options).text.value(), "ok");
  EXPECT_EQ(groq->check_key(), KeyCheck::OK);
  for (const auto& request : server.requests())
    EXPECT_EQ(request.header("Authorization"), "Bearer " + KEY);
}

TEST_F(SttGroqHttpsTest, ABodyPastTheCapIsNotReadOnAndItsConnectionIsNotReused) {
  HttpsEndpoint endpoint = server.endpoint();
  // The long answer is 65536 letters plus 12 characters of JSON, 65548 bytes in all, so it runs
  // far past this cap.
  endpoint.max_body_bytes = 4096;
  auto groq = provider_for(endpoint);
  const std::string huge = R"({"text": ")" + std::string(64 * 1024, 'a') + R"("})";
  server.script(
      {StandInReply::json(200, huge), StandInReply::json(401, huge), StandInReply::text("after")});

  // The status is 200, but the text is incomplete, so the call fails with advice to try again and
  // does not return a partial transcript.
  const TranscriptionError error = failure_of(*groq);
  EXPECT_EQ(error.code(), ErrorCode::PROVIDER_ERROR);
  EXPECT_EQ(error.advice(), RetryAdvice::BACKOFF);
  EXPECT_STREQ(error.what(), "HTTP 200");
  // The rest of the answer is still unread on that connection and would be taken for the start of
  // the next one, so it must not go back to the pool.
  EXPECT_EQ(pool->idle_count(), 0u);

  EXPECT_EQ(groq->check_key(), KeyCheck::INVALID) << "the key check still answers by status";
  EXPECT_EQ(pool->idle_count(), 0u);

  EXPECT_EQ(groq->transcribe(clip, options).text.value(), "after");
  EXPECT_EQ(server.stats().handshakes, 3) << "each cut-short connection was replaced";
  EXPECT_EQ(pool->idle_count(), 1u);
}

TEST_F(SttGroqHttpsTest, KeyCheckAsksTheModelListAndJudgesTheStatus) {
  struct Case {
    StandInReply reply;
    KeyCheck expected;
  };
  // Only 401 and 403 speak against the key. A 429 counts as OK, since a rate limit does not reject
  // the key, while 500, 404 and a dropped connection settle nothing and are reported as NETWORK.
  const Case cases[] = {
      {StandInReply::json(200, R"({"data": []})"), KeyCheck::OK},
      {StandInReply::with_status(429), KeyCheck::OK},
      {StandInReply::with_status(401), KeyCheck::INVALID},
      {StandInReply::with_status(403), KeyCheck::INVALID},
      {StandInReply::with_status(500), KeyCheck::NETWORK},
      {StandInReply::with_status(404), KeyCheck::NETWORK},
      {StandInReply::drop(), KeyCheck::NETWORK},
  };
  for (const Case& c : cases) {
    // A new pool each time: a connection the server drops is then a fresh
    // one, which nothing retries.
    auto groq = provider();
    server.script({c.reply});
    EXPECT_EQ(groq->check_key(), c.expected) << c.reply.status;
  }
  // The server's record spans all the providers made in the loop, so these checks cover the key
  // check of each case.
  for (const auto& request : server.requests()) {
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.path, "/openai/v1/models");
    EXPECT_EQ(request.header("Authorization"), "Bearer " + KEY);
    EXPECT_EQ(request.header("User-Agent"), std::string(USER_AGENT));
    EXPECT_TRUE(request.body.empty());
  }
  // An absent key has a result of its own, distinct from INVALID for one that is present but
  // unusable.
  key = std::nullopt;
  EXPECT_EQ(provider()->check_key(), KeyCheck::NO_KEY);
}

TEST_F(SttGroqHttpsTest, ParallelTranscriptionsEachGetTheirOwnConnection) {
  auto groq = provider();
  constexpr int WORKERS = 3;
  constexpr int EACH = 4;
  std::vector<std::thread> workers;
  std::atomic<int> succeeded{0};
  for (int w = 0; w < WORKERS; ++w) {
    // The workers share the provider, clip, options and key; nothing changes the last three while
    // they run.
    workers.emplace_back([&] {
      for (int i = 0; i < EACH; ++i) {
        // An exception that left a thread's function would end the whole process. It is swallowed
        // here and shows up as a success count below 12.
        try {
          groq->transcribe(clip, options);
          ++succeeded;
        } catch (const std::exception&) {
        }
      }
    });
  }
  for (auto& worker : workers)
    worker.join();
  EXPECT_EQ(succeeded.load(), WORKERS * EACH);
  const auto stats = server.stats();
  // An upper bound, because the number depends on timing: workers that do not overlap can share a
  // connection, so anything from 1 to 3 is right.
  EXPECT_LE(stats.handshakes, WORKERS);
  // Each connection that was opened is back in the pool, so none was lost or replaced during the
  // 12 requests.
  EXPECT_EQ(static_cast<int>(pool->idle_count()), stats.handshakes);
}

}  // namespace
}  // namespace sorrelvox
