#include "core/stt/multipart.h"

#include <array>
#include <cstdint>
#include <random>

namespace sorrelvox {
namespace {

constexpr std::string_view CRLF = "\r\n";

void append_text_field(std::string& out, std::string_view boundary, std::string_view name,
                       std::string_view value) {
  out += "--";
  out += boundary;
  out += CRLF;
  out += "Content-Disposition: form-data; name=\"";
  out += name;
  out += '"';
  out += CRLF;
  out += CRLF;
  out += value;
  out += CRLF;
}

void append_file_part(std::string& out, std::string_view boundary, std::string_view filename,
                      std::string_view flac) {
  out += "--";
  out += boundary;
  out += CRLF;
  out += "Content-Disposition: form-data; name=\"file\"; filename=\"";
  out += filename;
  out += '"';
  out += CRLF;
  out += "Content-Type: audio/flac";
  out += CRLF;
  out += CRLF;
  out += flac;
  out += CRLF;
}

}  // namespace

std::string random_boundary() {
  std::random_device source;
  std::array<std::uint8_t, 16> bytes{};
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    const std::uint32_t word = source();
    for (std::size_t j = 0; j < 4; ++j)
      bytes[i + j] = static_cast<std::uint8_t>(word >> (8 * j));
  }
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  constexpr std::string_view HEX = "0123456789abcdef";
  std::string out;
  out.reserve(32);
  for (std::uint8_t b : bytes) {
    out += HEX[b >> 4];
    out += HEX[b & 0x0F];
  }
  return out;
}

MultipartBody build_multipart(std::string_view flac, std::string_view filename,
                              std::string_view model, std::string_view language,
                              const std::optional<std::string>& prompt,
                              const std::optional<std::string>& boundary) {
  const std::string mark = boundary && !boundary->empty() ? *boundary : random_boundary();
  const bool with_prompt = prompt && !prompt->empty();

  MultipartBody body;
  body.bytes.reserve(flac.size() + 512 + (with_prompt ? prompt->size() : 0));
  append_text_field(body.bytes, mark, "model", model);
  append_text_field(body.bytes, mark, "language", language);
  append_text_field(body.bytes, mark, "response_format", "json");
  if (with_prompt) append_text_field(body.bytes, mark, "prompt", *prompt);
  append_file_part(body.bytes, mark, filename, flac);
  body.bytes += "--";
  body.bytes += mark;
  body.bytes += "--";
  body.bytes += CRLF;
  body.content_type = "multipart/form-data; boundary=" + mark;
  return body;
}

}  // namespace sorrelvox
