/*
 * Checks the byte format that carries messages: a 4-byte little-endian payload length followed by
 * a compact JSON object. Two helpers build frames by hand, so the decoder can be given payloads
 * that the encoder would refuse. FrameDecoder keeps incomplete bytes between calls to feed() and
 * returns the messages completed by each chunk in stream order. Lengths over the cap raise
 * FrameTooLarge and malformed payloads raise FrameCorrupt, after which a corrupted stream stays
 * unusable.
 */
#include "core/ipc/frame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ipc/messages.h"

namespace sorrelvox::ipc {
namespace {

// Takes the lowest byte first: 19, or 0x13, becomes 13 00 00 00. The length is not checked, so 0
// and values over the cap can be written too.
std::string header(std::uint32_t length) {
  std::string out;
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<char>((length >> (8 * i)) & 0xFF));
  return out;
}

std::string framed(std::string_view payload) {
  return header(static_cast<std::uint32_t>(payload.size())) + std::string(payload);
}

TEST(EncodeFrame, WritesLittleEndianLengthAndCompactPayload) {
  const std::string frame = encode_frame(shutdown());
  // The explicit length of 4 is needed because the header contains zero bytes, at which a plain
  // literal would end. The payload has 19 characters, hence 0x13.
  EXPECT_EQ(frame, std::string("\x13\x00\x00\x00", 4) + R"({"type":"shutdown"})");
}

TEST(EncodeFrame, WritesNonAsciiAsItselfInBuilderOrder) {
  Message message = state_changed("idle", 2);
  message["note"] = "\xD0\x96";  // Cyrillic Zhe: two bytes, never \u0416
  const std::string frame = encode_frame(message);
  const std::string payload = R"({"type":"state_changed","state":"idle","queue_len":2,"note":")"
                              "\xD0\x96\"}";
  EXPECT_EQ(frame, framed(payload));
}

TEST(EncodeFrame, RefusesOversizedPayloadAndInvalidText) {
  Message big = Message::object();
  big["t"] = std::string(MAX_FRAME_BYTES, 'a');  // payload is 8 bytes more than the cap
  try {
    encode_frame(big);
    FAIL() << "no FrameTooLarge";
  } catch (const FrameTooLarge& error) {
    EXPECT_EQ(error.declared(), MAX_FRAME_BYTES + 8);
    EXPECT_STREQ(error.what(), "frame declares 1048584 bytes, cap is 1048576");
  }
  Message broken = Message::object();
  // The byte 0xFF never occurs in UTF-8, so the message cannot be written as JSON text and has to
  // fail as FrameCorrupt.
  broken["t"] = std::string("\xFF");
  EXPECT_THROW(encode_frame(broken), FrameCorrupt);
}

TEST(FrameDecoder, OneByteAtATimeYieldsTheMessageOnceOnTheLastByte) {
  const std::string frame = encode_frame(reply(7));
  FrameDecoder decoder;
  // Stops one byte short of the end, so each prefix, including a partial header, must yield
  // nothing.
  for (std::size_t i = 0; i + 1 < frame.size(); ++i) {
    EXPECT_TRUE(decoder.feed(frame.substr(i, 1)).empty()) << "byte " << i;
  }
  const auto messages = decoder.feed(frame.substr(frame.size() - 1));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].dump(), R"({"type":"reply","id":7,"result":{}})");
  EXPECT_EQ(decoder.buffered(), 0u);
}

TEST(FrameDecoder, SplitsChunksAtFrameBoundariesInStreamOrder) {
  const std::string first = encode_frame(menu_command(1));
  const std::string second = encode_frame(menu_command(2));
  FrameDecoder decoder;
  // Five bytes are the second header and one byte of its payload, so the cut falls inside a frame
  // and the decoder must hold the remainder.
  auto messages = decoder.feed(first + second.substr(0, 5));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0]["command"], 1);
  messages = decoder.feed(second.substr(5) + first);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0]["command"], 2);
  EXPECT_EQ(messages[1]["command"], 1);
}

TEST(FrameDecoder, ManySmallFramesInOneChunk) {
  std::string stream;
  for (int i = 0; i < 5000; ++i)
    stream += encode_frame(menu_command(i));
  FrameDecoder decoder;
  const auto messages = decoder.feed(stream);
  ASSERT_EQ(messages.size(), 5000u);
  EXPECT_EQ(messages[4999]["command"], 4999);
}

TEST(FrameDecoder, AcceptsAPayloadOfExactlyTheCap) {
  // {"t":"aaa…"} padded to exactly MAX_FRAME_BYTES.
  const std::string payload = R"({"t":")" + std::string(MAX_FRAME_BYTES - 8, 'a') + R"("})";
  ASSERT_EQ(payload.size(), MAX_FRAME_BYTES);
  FrameDecoder decoder;
  // A header declaring exactly the cap must pass by itself; the limit is inclusive.
  EXPECT_TRUE(decoder.feed(header(MAX_FRAME_BYTES)).empty());
  const auto messages = decoder.feed(payload);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0]["t"].get_ref<const std::string&>().size(), MAX_FRAME_BYTES - 8);
}

TEST(FrameDecoder, RefusesAnOversizedHeaderBeforeAnyPayloadArrives) {
  FrameDecoder decoder;
  // Three header bytes do not yet settle the length, so nothing may be refused until the fourth
  // arrives.
  EXPECT_TRUE(decoder.feed(header(MAX_FRAME_BYTES + 1).substr(0, 3)).empty());
  try {
    decoder.feed(header(MAX_FRAME_BYTES + 1).substr(3));
    FAIL() << "no FrameTooLarge";
  } catch (const FrameTooLarge& error) {
    EXPECT_EQ(error.declared(), MAX_FRAME_BYTES + 1);
  }
}

struct CorruptCase {
  const char* name;
  std::string bytes;  // the whole stream fed at once
  const char* message;
};

// The object is level 1 and the brackets supply the other depth - 1 levels: nested(3) gives
// {"a":[[1]]}. The depth must be at least 1, or the cast turns a negative count into a huge one.
std::string nested(int depth) {
  return std::string("{\"a\":") + std::string(static_cast<std::size_t>(depth - 1), '[') + "1" +
         std::string(static_cast<std::size_t>(depth - 1), ']') + "}";
}

class CorruptFrames : public testing::TestWithParam<CorruptCase> {};

TEST_P(CorruptFrames, RaiseFrameCorruptAndBreakTheStream) {
  const CorruptCase& c = GetParam();
  FrameDecoder decoder;
  try {
    // A valid frame comes first in the same chunk. The throw leaves feed() without a return value,
    // so that message is not delivered by this call either.
    decoder.feed(encode_frame(shutdown()) + c.bytes);
    FAIL() << "no FrameCorrupt";
  } catch (const FrameCorrupt& error) {
    EXPECT_STREQ(error.what(), c.message);
  }
  // The framing is lost: even a valid frame is refused from now on.
  EXPECT_THROW(decoder.feed(encode_frame(shutdown())), FrameCorrupt);
}

// Byte positions count from 1 within the payload, without the header. In invalid_utf8 the prefix
// {"a":" takes 6 bytes, so the bad one is byte 7. For encoded_surrogate the lead byte 0xED at 7 is
// legal and its successor at 8 is not. The lone escape fills bytes 7 to 12, and the error falls on
// 13, where a second escape would have to begin.
INSTANTIATE_TEST_SUITE_P(
    Payloads, CorruptFrames,
    testing::Values(
        CorruptCase{"zero_length", header(0), "zero-length frame"},
        CorruptCase{"array", framed("[1]"), "frame payload is not a JSON object"},
        CorruptCase{"string", framed(R"("hi")"), "frame payload is not a JSON object"},
        CorruptCase{"invalid_utf8", framed("{\"a\":\"\xFF\"}"), "invalid UTF-8 at byte 7"},
        CorruptCase{"overlong_utf8", framed("{\"a\":\"\xC0\xAF\"}"), "invalid UTF-8 at byte 7"},
        CorruptCase{"encoded_surrogate", framed("{\"a\":\"\xED\xA0\x80\"}"),
                    "invalid UTF-8 at byte 8"},
        CorruptCase{"not_json", framed("{nope}"), "invalid JSON at byte 3"},
        CorruptCase{"trailing_bytes", framed("{} {}"), "invalid JSON at byte 4"},
        CorruptCase{"lone_surrogate_escape", framed(R"({"a":"\ud800"})"),
                    "invalid JSON at byte 13"},
        CorruptCase{"too_deep", framed(nested(65)), "frame payload nests deeper than 64 levels"}),
    [](const testing::TestParamInfo<CorruptCase>& param) { return std::string(param.param.name); });

TEST(FrameDecoder, AcceptsNestingUpToTheLimit) {
  FrameDecoder decoder;
  // One object and 63 arrays make 64 levels, the deepest accepted; the too_deep case has one more.
  EXPECT_EQ(decoder.feed(framed(nested(64))).size(), 1u);
}

TEST(FrameDecoder, ErrorTextNeverQuotesThePayload) {
  FrameDecoder decoder;
  try {
    // Parsing breaks at oops, just after the text. Parser errors often cite the input last read,
    // which would carry message content into the error text.
    decoder.feed(framed(R"({"text":"secret words" oops})"));
    FAIL();
  } catch (const FrameCorrupt& error) {
    EXPECT_EQ(std::string(error.what()).find("secret"), std::string::npos) << error.what();
  }
}

}  // namespace
}  // namespace sorrelvox::ipc
