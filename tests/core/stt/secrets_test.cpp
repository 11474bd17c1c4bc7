// Whatever goes wrong, the API key and the request's contents never show up
// in an error's text or in the log.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "core/stt/errors.h"
#include "core/stt/groq.h"
#include "log/log.h"
#include "support/stt/https_stand_in.h"

namespace sorrelvox {
namespace {

using test::StandInReply;

const std::string SECRET = "gsk_SECRET_d3adb33f_9b1c7e";
const std::string PROMPT_MARK = "PROMPTMARK7781";
const std::string AUDIO_MARK = "AUDIOMARK5521";
const std::string PATH_MARK = "PATHMARK3310";

TEST(SttSecretsTest, KeyAndRequestNeverReachErrorsOrTheLog) {
  test::HttpsStandIn server;
  test::TempDir logs;
  log::configure_logging(logs.path(), log::Level::DEBUG);
  log::Logger& logger = log::get_logger("sorrelvox.stt");

  const std::filesystem::path clip_path = server.folder() / (PATH_MARK + ".flac");
  std::ofstream(clip_path, std::ios::binary) << "fLaC" << AUDIO_MARK;
  const AudioClip clip{clip_path, 1000, 16000};
  const TranscriptionOptions options{"en", "it mentions " + PROMPT_MARK, 30.0};

  std::optional<std::string> key = SECRET;
  std::vector<std::string> texts;  // every error text the caller could log or show
  auto attempt = [&](GroqProvider& groq) {
    try {
      groq.transcribe(clip, options);
      texts.emplace_back("succeeded");
    } catch (const TranscriptionError& error) {
      texts.emplace_back(error.what());
      // What a caller does with a failure: its code and message to the log.
      logger.warning("transcription failed: %s %s %r", to_string(error.code()),
                     to_string(error.advice()), error.what());
    } catch (const std::exception& error) {
      texts.emplace_back(error.what());
      logger.exception("transcription failed unclassified");
    }
    const KeyCheck verdict = groq.check_key();
    logger.info("key check: %s", to_string(verdict));
  };
  auto provider_for = [&](const HttpsEndpoint& endpoint) {
    return GroqProvider([&key] { return key; }, "whisper-large-v3-turbo",
                        std::make_shared<WarmConnectionPool>(endpoint));
  };

  // The service answering every way it can fail.
  const std::vector<StandInReply> answers = {
      StandInReply::with_status(400),
      StandInReply::with_status(401),
      StandInReply::with_status(403),
      StandInReply::with_status(404),
      StandInReply::with_status(413),
      StandInReply::with_status(429).header("Retry-After", "3"),
      StandInReply::with_status(500),
      StandInReply::with_status(503),
      StandInReply::with_status(201),
      StandInReply::json(200, "{not json " + SECRET),
      StandInReply::json(200, "[\"" + SECRET + "\"]"),
      StandInReply::drop(),
      StandInReply::hang(30),
  };
  for (const StandInReply& answer : answers) {
    const bool hangs = answer.action == StandInReply::Action::HANG;
    auto groq = provider_for(server.endpoint(hangs ? 1.0 : 10.0));
    server.script({answer, answer});
    attempt(groq);
  }
  // A key the client refuses to send, with the secret inside.
  key = SECRET + "\r\nX-Leak: " + SECRET;
  {
    auto groq = provider_for(server.endpoint());
    attempt(groq);
  }
  key = SECRET;
  // TLS that does not verify, and a server that is gone. On Windows the
  // stand-in's CA is in the system store by now: a stranger's is not.
  {
#ifdef _WIN32
    test::HttpsStandIn stranger{test::HttpsStandIn::UntrustedCa{}};
    auto groq = provider_for(HttpsEndpoint{stranger.base_url(), std::nullopt, 5.0});
#else
    auto groq = provider_for(HttpsEndpoint{server.base_url(), std::nullopt, 5.0});
#endif
    attempt(groq);
  }
  const auto requests = server.requests();
  server.stop();
  {
    auto groq = provider_for(server.endpoint());
    attempt(groq);
  }

  // The secret did go out, to the service only.
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.front().header("Authorization"), "Bearer " + SECRET);
  // The stand-in keeps the bodies of its last few requests only.
  const auto upload = std::find_if(requests.rbegin(), requests.rend(), [](const auto& request) {
    return request.body_kept && request.method == "POST";
  });
  ASSERT_NE(upload, requests.rend());
  EXPECT_NE(upload->body.find(AUDIO_MARK), std::string::npos);

  const std::string log_text = test::read_text(logs.path() / "core.log");
  EXPECT_NE(log_text.find("transcription failed"), std::string::npos) << "nothing was logged";
  for (const std::string& mark :
       {SECRET, std::string("gsk_"), std::string("Bearer"), PROMPT_MARK, AUDIO_MARK, PATH_MARK}) {
    EXPECT_EQ(log_text.find(mark), std::string::npos) << mark << " in the log:\n" << log_text;
    for (const std::string& text : texts) {
      EXPECT_EQ(text.find(mark), std::string::npos) << mark << " in an error: " << text;
    }
  }
  // Each way of failing was really taken.
  const std::vector<std::string> expected = {"HTTP 400",
                                             "HTTP 401",
                                             "HTTP 403",
                                             "HTTP 404",
                                             "HTTP 413",
                                             "HTTP 429",
                                             "HTTP 500",
                                             "HTTP 503",
                                             "HTTP 201",
                                             "HTTP 200",
                                             "response is not a JSON object",
                                             "connection_lost",
                                             "timeout",
                                             "HTTP 0",
                                             "tls",
                                             "connect_failed"};
  EXPECT_EQ(texts, expected);
}

}  // namespace
}  // namespace sorrelvox
