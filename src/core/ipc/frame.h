#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "json/bounded_parse.h"

namespace sorrelvox::ipc {

// One message on the channel: a JSON object whose keys keep the order they
// were set in, so that what a builder writes is what travels.
using Message = nlohmann::ordered_json;

// Payload cap of one frame. A larger declared length ends the connection at
// once: it bounds what a corrupt or hostile header can make a reader buffer.
inline constexpr std::uint32_t MAX_FRAME_BYTES = 1048576;
// Bytes of the little-endian length prefix.
inline constexpr std::size_t FRAME_HEADER_BYTES = 4;
// Nesting a received payload may have; deeper input is refused before it is
// built, so no hostile frame can exhaust the stack or the heap.
inline constexpr int MAX_JSON_DEPTH = OUTSIDE_JSON_MAX_DEPTH;

// The byte stream can no longer be read as frames; its owner closes the
// connection.
class FrameError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A length above MAX_FRAME_BYTES, received in a header or about to be sent.
class FrameTooLarge : public FrameError {
 public:
  explicit FrameTooLarge(std::uint64_t declared);
  std::uint64_t declared() const noexcept { return declared_; }

 private:
  std::uint64_t declared_;
};

// A zero length, a payload that is not strict UTF-8 JSON, or JSON that is not
// an object. The message never quotes the payload.
class FrameCorrupt : public FrameError {
 public:
  using FrameError::FrameError;
};

// The framed message: compact JSON, keys in their order, non-ASCII written as
// itself, behind its 4-byte little-endian length. Throws FrameTooLarge when
// the payload exceeds the cap and FrameCorrupt when a string of the message
// is not valid UTF-8; nothing is produced then.
std::string encode_frame(const Message& message);

// Parses one payload as a message. Throws FrameCorrupt with a clear text
// when it is not valid UTF-8, not JSON, nested deeper than MAX_JSON_DEPTH or
// not an object.
Message parse_payload(std::string_view payload);

// Cuts a byte stream into messages. Bytes are kept until their frame is
// complete, so a frame may arrive in any slicing. One object per connection,
// used by one thread at a time.
class FrameDecoder {
 public:
  // The messages that `chunk` completed, in stream order (often none).
  // Throws FrameError on a framing violation, as soon as the offending header
  // or payload is complete; messages completed earlier in the same call are
  // then lost with the stream. After a throw every later call throws
  // FrameCorrupt too: once framing is lost the next frame cannot be found.
  std::vector<Message> feed(std::string_view chunk);

  // Received bytes not yet part of a returned message.
  std::size_t buffered() const noexcept { return buffer_.size() - consumed_; }

 private:
  std::string buffer_;
  std::size_t consumed_ = 0;
  bool broken_ = false;
};

}  // namespace sorrelvox::ipc
