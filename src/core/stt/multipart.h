#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sorrelvox {

struct MultipartBody {
  std::string bytes;
  std::string content_type;  // "multipart/form-data; boundary=..."
};

// The transcription request's form: the text fields model, language,
// response_format ("json") and, when non-empty, prompt, in that order, then
// the FLAC file part, then the closing boundary. Without a boundary (or with
// an empty one) a fresh random one is made (a UUID as 32 lower-case hex
// digits).
MultipartBody build_multipart(std::string_view flac, std::string_view filename,
                              std::string_view model, std::string_view language,
                              const std::optional<std::string>& prompt,
                              const std::optional<std::string>& boundary = std::nullopt);

// 32 lower-case hex digits of a random (version 4) UUID.
std::string random_boundary();

}  // namespace sorrelvox
