// The log line of a record with any message and arguments: exactly one line,
// valid UTF-8, no control character but tab, nothing that reorders or splits
// what a reader sees, and no sensitive value, which the file's filter drops.
#include <utf8proc.h>

#include "fuzz_support.h"
#include "log/record.h"

namespace {

using namespace sorrelvox;

constexpr std::string_view SECRET = "sv-fuzz-secret-7d1e5b";

bool hidden_character(utf8proc_int32_t cp) {
  return cp == 0x2028 || cp == 0x2029 || (cp >= 0x202A && cp <= 0x202E) ||
         (cp >= 0x2066 && cp <= 0x2069);
}

void check_line(const std::string& text) {
  fuzz::check(text.size() >= 2 && text.ends_with("\r\n"), "a record ends its line");
  const std::string_view body(text.data(), text.size() - 2);
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(body.data());
  std::size_t pos = 0;
  while (pos < body.size()) {
    utf8proc_int32_t cp = -1;
    const utf8proc_ssize_t length =
        utf8proc_iterate(bytes + pos, static_cast<utf8proc_ssize_t>(body.size() - pos), &cp);
    fuzz::check(length > 0, "the line is UTF-8");
    fuzz::check(cp == '\t' || !(cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)),
                "no control character in the line");
    fuzz::check(!hidden_character(cp), "no separator or direction control in the line");
    pos += static_cast<std::size_t>(length);
  }
}

// The full text of a record, with `secret` among its arguments when asked.
std::string record_text(const std::string& format, const std::vector<std::string>& texts,
                        std::optional<std::int64_t> number, const Transcript* secret,
                        bool with_failure, bool& passes_filter) {
  std::vector<log::Arg> args;
  for (const std::string& text : texts)
    args.push_back(log::make_arg(std::string_view(text)));
  if (number) args.push_back(log::make_arg(*number));
  if (secret) args.push_back(log::make_arg(*secret));
  const log::Arg message = log::make_arg(std::string_view(format));
  const log::Failure failure{"std::runtime_error", {texts.empty() ? format : texts.front()}};
  const log::Record record{log::Level::WARNING,
                           "sorrelvox.fuzz",
                           message,
                           args,
                           1700000000123,
                           "driver",
                           with_failure ? &failure : nullptr};
  passes_filter = log::RedactionFilter().passes(record);
  return log::format_record(record);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Reader in(data, size);
  const std::string format(in.piece('\x01'));
  const std::uint8_t shape = in.byte();
  std::vector<std::string> texts;
  for (int count = shape % 5; count > 0; --count)
    texts.emplace_back(in.piece('\x01'));
  const std::optional<std::int64_t> number =
      (shape & 0x08) ? std::optional<std::int64_t>(static_cast<std::int64_t>(in.byte()) - 128)
                     : std::nullopt;
  const bool sensitive = (shape & 0x10) != 0;
  const bool with_failure = (shape & 0x20) != 0;
  const std::string words(in.rest());
  const Transcript secret(std::string(SECRET) + words);
  const Transcript other("something else entirely " + std::string(words.rbegin(), words.rend()));

  bool passes = false;
  const std::string text =
      record_text(format, texts, number, sensitive ? &secret : nullptr, with_failure, passes);
  fuzz::check(passes == !sensitive,
              "the file drops exactly the records that carry a sensitive value");
  if (sensitive) {
    // Not one byte of the line may depend on what the sensitive value holds.
    bool ignored = false;
    fuzz::check(record_text(format, texts, number, &other, with_failure, ignored) == text,
                "no sensitive value reaches the line");
  }
  // The failure adds lines of its own, each checked alike.
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find("\r\n", start);
    fuzz::check(end != std::string::npos, "every line ends");
    check_line(text.substr(start, end + 2 - start));
    start = end + 2;
  }
  return 0;
}
