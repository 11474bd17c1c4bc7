// A speech service's answer from any bytes: status mapping, the Retry-After
// reading and the transcript body never crash and only ever fail with the
// documented errors; header values either go on the wire safely or are
// refused.
#include <cmath>

#include "core/stt/errors.h"
#include "core/stt/groq_response.h"
#include "core/stt/http.h"
#include "fuzz_support.h"

namespace {

void check_response(sorrelvox::fuzz::Reader& in) {
  using namespace sorrelvox;
  static constexpr int STATUSES[] = {200, 200, 200, 200, 201, 302, 401, 403, 429, 500, 503, 0};
  HttpResponse response;
  response.status = STATUSES[in.byte() % std::size(STATUSES)];
  response.headers.emplace_back(std::string(in.piece('\n')), std::string(in.piece('\n')));
  response.body = std::string(in.rest());

  if (const auto seconds = retry_after_seconds(response)) {
    fuzz::check(std::isfinite(*seconds) && *seconds >= 0.0, "a delay is a usable number");
  }
  try {
    check_transcription_status(response);
    (void)transcript_text(response.body, response.status);
  } catch (const TranscriptionError&) {
  } catch (const UnexpectedResponse&) {
  }
}

void check_header(std::string_view value) {
  using namespace sorrelvox;
  try {
    const std::string line = encode_header_value(value);
    for (const char c : line) {
      const auto byte = static_cast<unsigned char>(c);
      fuzz::check(byte == '\t' || (byte >= 0x20 && byte != 0x7F), "no control byte in a header");
    }
  } catch (const RequestRefused&) {
  }
  try {
    check_header_name(value);
    fuzz::check(value.find_first_of(":\r\n ") == std::string_view::npos, "a name is a token");
  } catch (const RequestRefused&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  sorrelvox::fuzz::Reader header_in(data, size);
  check_header(header_in.piece('\n'));
  sorrelvox::fuzz::Reader in(data, size);
  check_response(in);
  return 0;
}
