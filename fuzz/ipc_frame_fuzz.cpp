// The channel's reading side from any bytes: the stream is cut into chunks
// of input-chosen sizes and fed to one FrameDecoder; every message it yields
// goes through the readers the core and the interface apply to a message
// (handshake verdicts, type sets, request ids). Nothing may crash, hang or
// grow without bound, a decoder that raised stays broken, and every decoded
// message is an object that encodes and decodes again.
#include <algorithm>
#include <string>

#include "core/ipc/protocol.h"
#include "fuzz_support.h"

namespace {

using namespace sorrelvox;

void read_message(const ipc::Message& message) {
  fuzz::check(message.is_object(), "a decoded message is an object");
  const std::string_view type = ipc::message_type(message);
  const bool known = ipc::is_ui_to_core(type) || ipc::is_core_to_ui(type);
  (void)known;
  (void)ipc::request_id(message);
  const ipc::HelloVerdict hello = ipc::judge_hello(message);
  fuzz::check(hello == ipc::HelloVerdict::not_hello || type == "hello", "only a hello is judged");
  const ipc::AckVerdict ack = ipc::judge_hello_ack(message);
  fuzz::check(ack != ipc::AckVerdict::accept || type == "hello_ack", "only an ack is accepted");

  // What the core writes back must itself be readable as exactly one frame.
  std::string frame;
  try {
    frame = ipc::encode_frame(message);
  } catch (const ipc::FrameError&) {
    return;  // over the cap once re-encoded, or text the encoder refuses
  }
  ipc::FrameDecoder again;
  const auto decoded = again.feed(frame);
  fuzz::check(decoded.size() == 1 && again.buffered() == 0, "an encoded frame decodes once");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Reader in(data, size);
  const std::size_t step = 1 + in.byte() % 64;
  const std::string_view stream = in.rest();
  ipc::FrameDecoder decoder;
  bool broken = false;
  for (std::size_t at = 0; at < stream.size(); at += step) {
    const std::string_view chunk = stream.substr(at, step);
    try {
      for (const ipc::Message& message : decoder.feed(chunk))
        read_message(message);
    } catch (const ipc::FrameError&) {
      broken = true;
      continue;
    }
    fuzz::check(!broken, "a broken decoder never yields again");
    fuzz::check(decoder.buffered() <= ipc::FRAME_HEADER_BYTES + ipc::MAX_FRAME_BYTES + step,
                "the buffer stays bounded");
  }
  return 0;
}
