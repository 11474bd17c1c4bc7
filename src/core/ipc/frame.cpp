/*
 * Turns messages into length-prefixed frames and cuts a received byte stream back into messages.
 * Going out, encode_frame dumps the JSON and puts its length in front; coming in,
 * FrameDecoder::feed buffers chunks, reads a header, waits for the whole payload and hands it to
 * parse_payload. A payload the bounded parser refuses is read a second time by Diagnosis, just to
 * word the error. A failed feed marks the decoder broken for good, so a new stream needs a new
 * decoder.
 */
#include "core/ipc/frame.h"

#include <optional>
#include <string>

#include "json/bounded_parse.h"

namespace sorrelvox::ipc {
namespace {

// Little-endian whatever the host: bytes 2C 01 00 00 give 0x2C + (0x01 << 8) = 300. The step
// through unsigned char keeps a byte such as 0x80 from being sign-extended into the higher bits.
std::uint32_t read_length(const char* header) {
  std::uint32_t length = 0;
  for (std::size_t i = 0; i < FRAME_HEADER_BYTES; ++i) {
    length |= static_cast<std::uint32_t>(static_cast<unsigned char>(header[i])) << (8 * i);
  }
  return length;
}

void append_length(std::string& out, std::uint32_t length) {
  for (std::size_t i = 0; i < FRAME_HEADER_BYTES; ++i) {
    out.push_back(static_cast<char>((length >> (8 * i)) & 0xFFu));
  }
}

// Why a payload the bounded parser refused is not a message. Reads it again
// without building anything; nlohmann's own texts quote the bytes around
// the fault, and payloads can carry user text that must never reach a log,
// so only the kind and the position are kept.
class Diagnosis : public nlohmann::json_sax<Message> {
 public:
  // Stays as it is when the second reading reaches neither parse_error nor the depth limit.
  std::string text = "invalid JSON";

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return open(); }
  bool key(string_t&) override { return true; }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t byte, const std::string&,
                   const nlohmann::detail::exception& error) override {
    const bool utf8 = std::string_view(error.what()).find("UTF-8") != std::string_view::npos;
    text =
        std::string(utf8 ? "invalid UTF-8" : "invalid JSON") + " at byte " + std::to_string(byte);
    return false;
  }

 private:
  // Returning false makes sax_parse stop there, so no later callback overwrites the text.
  bool open() {
    if (++depth_ <= MAX_JSON_DEPTH) return true;
    text = "frame payload nests deeper than " + std::to_string(MAX_JSON_DEPTH) + " levels";
    return false;
  }
  bool close() {
    --depth_;
    return true;
  }
  int depth_ = 0;
};

std::string diagnose(std::string_view payload) {
  Diagnosis diagnosis;
  Message::sax_parse(payload.begin(), payload.end(), &diagnosis);
  return diagnosis.text;
}

}  // namespace

FrameTooLarge::FrameTooLarge(std::uint64_t declared)
    : FrameError("frame declares " + std::to_string(declared) + " bytes, cap is " +
                 std::to_string(MAX_FRAME_BYTES)),
      declared_(declared) {}

std::string encode_frame(const Message& message) {
  std::string payload;
  try {
    payload = message.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
  } catch (const nlohmann::json::type_error&) {
    throw FrameCorrupt("message holds text that is not valid UTF-8");
  }
  // Checked before the cast below, so the size fits the 32-bit prefix.
  if (payload.size() > MAX_FRAME_BYTES) throw FrameTooLarge(payload.size());
  std::string frame;
  frame.reserve(FRAME_HEADER_BYTES + payload.size());
  append_length(frame, static_cast<std::uint32_t>(payload.size()));
  frame += payload;
  return frame;
}

Message parse_payload(std::string_view payload) {
  std::optional<Message> value = parse_outside_ordered_json(payload);
  if (!value.has_value()) throw FrameCorrupt(diagnose(payload));
  if (!value->is_object()) throw FrameCorrupt("frame payload is not a JSON object");
  return std::move(*value);
}

std::vector<Message> FrameDecoder::feed(std::string_view chunk) {
  if (broken_) throw FrameCorrupt("frame stream already broken");
  // Consumed bytes are dropped lazily, so many small frames in one large
  // chunk cost linear time.
  if (consumed_ > 0 && consumed_ >= buffer_.size() / 2) {
    // Runs once about half is consumed: with 60 of 100 bytes used, 40 move; with 10 of 100 nothing
    // does.
    buffer_.erase(0, consumed_);
    consumed_ = 0;
  }
  buffer_.append(chunk);
  std::vector<Message> messages;
  try {
    while (buffer_.size() - consumed_ >= FRAME_HEADER_BYTES) {
      const std::uint32_t length = read_length(buffer_.data() + consumed_);
      // Tested before the payload is awaited, so a complete header is enough to refuse the frame.
      if (length > MAX_FRAME_BYTES) throw FrameTooLarge(length);
      if (length == 0) throw FrameCorrupt("zero-length frame");
      // consumed_ still points at the header, which is read again when the next chunk arrives.
      if (buffer_.size() - consumed_ < FRAME_HEADER_BYTES + length) break;
      // The view points into buffer_, which must not change until the payload is parsed.
      const std::string_view payload(buffer_.data() + consumed_ + FRAME_HEADER_BYTES, length);
      consumed_ += FRAME_HEADER_BYTES + length;
      messages.push_back(parse_payload(payload));
    }
  } catch (...) {
    broken_ = true;
    buffer_.clear();
    consumed_ = 0;
    throw;
  }
  if (consumed_ == buffer_.size()) {
    buffer_.clear();
    consumed_ = 0;
  }
  return messages;
}

}  // namespace sorrelvox::ipc
