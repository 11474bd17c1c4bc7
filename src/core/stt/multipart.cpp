/*
 * Assembles a multipart/form-data body in one string, for a transcription upload. One boundary is
 * settled first and then used for every part, the closing line and the content type, since a
 * receiver finds the parts only if all of these agree. Text fields and the audio go through the
 * same part writer, which appends to the growing string.
 */
#include "core/stt/multipart.h"

#include <string>

#include "platform/uuid.h"

namespace sorrelvox {
namespace {

constexpr std::string_view CRLF = "\r\n";

// One part: its Content-Disposition parameters after "form-data; ", an
// optional Content-Type, then the content.
void append_part(std::string& out, std::string_view boundary, std::string_view disposition,
                 std::string_view content_type, std::string_view content) {
  out += "--";
  out += boundary;
  out += CRLF;
  out += "Content-Disposition: form-data; ";
  out += disposition;
  out += CRLF;
  if (!content_type.empty()) {
    out += "Content-Type: ";
    out += content_type;
    out += CRLF;
  }
  // The empty line ends the part's headers; without it the content would be read as more headers.
  out += CRLF;
  out += content;
  // This line break belongs to the next delimiter, not to the content, so the audio bytes arrive
  // unchanged.
  out += CRLF;
}

void append_text_field(std::string& out, std::string_view boundary, std::string_view name,
                       std::string_view value) {
  append_part(out, boundary, "name=\"" + std::string(name) + '"', {}, value);
}

}  // namespace

std::string random_boundary() {
  std::string out = platform::new_uuid_text();
  // The 36-character text form loses its 4 hyphens, leaving 32.
  std::erase(out, '-');
  return out;
}

MultipartBody build_multipart(std::string_view flac, std::string_view filename,
                              std::string_view model, std::string_view language,
                              const std::optional<std::string>& prompt,
                              const std::optional<std::string>& boundary) {
  const std::string mark = boundary && !boundary->empty() ? *boundary : random_boundary();
  const bool with_prompt = prompt && !prompt->empty();

  MultipartBody body;
  // Only a size hint that avoids regrowing around the audio; longer fields still fit because the
  // string grows.
  body.bytes.reserve(flac.size() + 512 + (with_prompt ? prompt->size() : 0));
  append_text_field(body.bytes, mark, "model", model);
  append_text_field(body.bytes, mark, "language", language);
  append_text_field(body.bytes, mark, "response_format", "json");
  if (with_prompt) append_text_field(body.bytes, mark, "prompt", *prompt);
  append_part(body.bytes, mark, "name=\"file\"; filename=\"" + std::string(filename) + '"',
              "audio/flac", flac);
  // The trailing "--" is what tells the last delimiter from one that opens another part.
  body.bytes += "--";
  body.bytes += mark;
  body.bytes += "--";
  body.bytes += CRLF;
  body.content_type = "multipart/form-data; boundary=" + mark;
  return body;
}

}  // namespace sorrelvox
