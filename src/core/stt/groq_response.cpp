#include "core/stt/groq_response.h"

#include <charconv>
#include <cmath>

#include "core/stt/errors.h"
#include "json/bounded_parse.h"

namespace sorrelvox {
namespace {

std::string_view trim(std::string_view text) {
  constexpr std::string_view SPACE = " \t";
  const std::size_t first = text.find_first_not_of(SPACE);
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(SPACE);
  return text.substr(first, last - first + 1);
}

}  // namespace

std::optional<double> retry_after_seconds(const HttpResponse& response) {
  const std::optional<std::string_view> header = response.header("Retry-After");
  if (!header) return std::nullopt;
  std::string_view text = trim(*header);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double seconds = 0.0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), seconds, std::chars_format::general);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  // A negative, infinite or NaN delay is no delay the scheduler can wait.
  if (!std::isfinite(seconds) || seconds < 0.0) return std::nullopt;
  return seconds;
}

void check_transcription_status(const HttpResponse& response) {
  const int status = response.status;
  if (status == 200) return;
  if (status == 401 || status == 403) throw KeyInvalid(status);
  if (status == 429) throw RateLimited(retry_after_seconds(response));
  if (status >= 500) throw ProviderUnavailable(status, RetryAdvice::BACKOFF);
  throw ProviderUnavailable(status, RetryAdvice::NEVER);
}

std::string transcript_text(std::string_view body, int status) {
  // The parser rejects ill-formed UTF-8 inside strings, and bytes outside
  // strings are syntax errors, so this also checks the encoding. A body
  // nested too deep to walk safely is no answer either.
  const std::optional<nlohmann::json> parsed = parse_outside_json(body);
  if (!parsed) throw ProviderUnavailable(status, RetryAdvice::BACKOFF);
  if (!parsed->is_object()) throw UnexpectedResponse();
  const auto member = parsed->find("text");
  if (member == parsed->end() || member->is_null()) return {};
  if (member->is_string()) return member->get<std::string>();
  return member->dump();
}

}  // namespace sorrelvox
