/*
 * Compares the upload form byte for byte with a hand-built copy, which is possible because the
 * caller can fix the boundary. A second test leaves the boundary out and checks the shape and
 * uniqueness of the generated one, along with its use in both the content type and the body.
 */
#include "core/stt/multipart.h"

#include <gtest/gtest.h>

#include <set>

#include "core/stt/groq.h"

namespace sorrelvox {
namespace {

using namespace std::string_literals;

// Holds a NUL, a line that looks like the delimiter for boundary "b", and a byte that is not
// UTF-8, so any text handling or escaping of the audio would change the body. The s suffix keeps
// the bytes after the NUL.
const std::string FLAC = "fLaC\x00\x01\r\n--b\r\n\xff"s;

std::string expected_body(const std::optional<std::string>& prompt) {
  std::string body =
      "--b\r\n"
      "Content-Disposition: form-data; name=\"model\"\r\n"
      "\r\n"
      "whisper-large-v3-turbo\r\n"
      "--b\r\n"
      "Content-Disposition: form-data; name=\"language\"\r\n"
      "\r\n"
      "ru\r\n"
      "--b\r\n"
      "Content-Disposition: form-data; name=\"response_format\"\r\n"
      "\r\n"
      "json\r\n";
  if (prompt) {
    body +=
        "--b\r\n"
        "Content-Disposition: form-data; name=\"prompt\"\r\n"
        "\r\n" +
        *prompt + "\r\n";
  }
  // The file part comes last, after the optional prompt, and the closing delimiter differs from
  // the others by its trailing "--".
  body +=
      "--b\r\n"
      "Content-Disposition: form-data; name=\"file\"; filename=\"a.flac\"\r\n"
      "Content-Type: audio/flac\r\n"
      "\r\n" +
      FLAC +
      "\r\n"
      "--b--\r\n";
  return body;
}

TEST(SttMultipartTest, BodyIsExactWithAFixedBoundary) {
  struct Case {
    std::optional<std::string> prompt;
    std::optional<std::string> expected_prompt_part;
  };
  const std::string prompt = "Рабочая диктовка; встречаются термины Kubernetes.";
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {"", std::nullopt},  // an empty prompt adds no part
      {prompt, prompt},
  };
  for (const Case& c : cases) {
    const MultipartBody body = GroqProvider::build_multipart(
        FLAC, "a.flac", "whisper-large-v3-turbo", "ru", c.prompt, "b");
    EXPECT_EQ(body.bytes, expected_body(c.expected_prompt_part));
    EXPECT_EQ(body.content_type, "multipart/form-data; boundary=b");
  }
}

TEST(SttMultipartTest, WithoutABoundaryEachBodyGetsAFreshRandomOne) {
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    const std::optional<std::string> none;
    const MultipartBody body = build_multipart(FLAC, "a.flac", "m", "en", none, i % 2 ? "" : none);
    const std::string prefix = "multipart/form-data; boundary=";
    ASSERT_EQ(body.content_type.rfind(prefix, 0), 0u);
    const std::string boundary = body.content_type.substr(prefix.size());
    // Must stop the test on failure, because boundary[12] below relies on the length. A UUID
    // without hyphens has 32 hex digits, and its version digit follows the first 8 + 4, at index
    // 12.
    ASSERT_EQ(boundary.size(), 32u);
    EXPECT_EQ(boundary.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(boundary[12], '4');  // a version 4 UUID
    EXPECT_EQ(body.bytes.rfind("--" + boundary + "\r\n", 0), 0u);
    EXPECT_TRUE(body.bytes.ends_with("--" + boundary + "--\r\n"));
    seen.insert(boundary);
  }
  // The set drops duplicates, so 20 entries after 20 rounds means no boundary came twice.
  EXPECT_EQ(seen.size(), 20u);
}

}  // namespace
}  // namespace sorrelvox
