/*
 * Tests the WebSocket framing helpers: the handshake accept value, decoding of masked client
 * frames into an opcode and payload, and building unmasked server text and pong frames.
 * MaskedFrame builds the client frames, so each decode is checked against a frame with a mask key
 * and a masked payload.
 */
#include "launcher/web/WebSocketCodec.h"

#include <gtest/gtest.h>

#include "tests/launcher/LauncherTestSupport.h"
#include "launcher/Codecs.h"

namespace {

using launchertest::MaskedFrame;

TEST(WebSocketAcceptTest, AnswersTheSampleHandshakeOfRfc6455) {
  EXPECT_EQ(WebSocketAcceptValue("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
  // Every key gives the whole 20-byte digest, zero bytes included.
  for (int i = 0; i < 300; ++i) EXPECT_EQ(Base64Decode(WebSocketAcceptValue(std::to_string(i))).size(), 20u);
}

TEST(DecodeWebSocketFrameTest, UnmasksTextInEachLengthForm) {
  // The sizes straddle each length form: up to 125 fits in the second byte, 126 to 65535 takes a
  // 16-bit length, and 70000 needs the 64-bit one.
  for (const size_t size : {0u, 5u, 125u, 126u, 200u, 65535u, 70000u}) {
    std::string payload(size, 'x');
    // A repeating alphabet, rather than one letter, makes any slip in the four-byte mask cycle
    // show up as a wrong byte.
    for (size_t i = 0; i < size; ++i) payload[i] = static_cast<char>('a' + i % 26);
    const DecodedFrame frame = DecodeWebSocketFrame(MaskedFrame(1, payload));
    EXPECT_EQ(frame.opcode, 1) << size;
    EXPECT_EQ(frame.payload, payload) << size;
  }
}

TEST(DecodeWebSocketFrameTest, ReportsControlFramesAndRefusesWhatItCannotRead) {
  EXPECT_EQ(DecodeWebSocketFrame(MaskedFrame(8, "")).opcode, 8);
  const DecodedFrame ping = DecodeWebSocketFrame(MaskedFrame(9, "hi"));
  EXPECT_EQ(ping.opcode, 9);
  EXPECT_EQ(ping.payload, "hi");
  EXPECT_EQ(DecodeWebSocketFrame(MaskedFrame(10, "")).opcode, 10);
  EXPECT_EQ(DecodeWebSocketFrame(MaskedFrame(2, "bin")).opcode, 2);
  EXPECT_EQ(DecodeWebSocketFrame(MaskedFrame(0, "more")).opcode, 0);
  // Opcode 3 is reserved and a lone header byte is too short; both come back as -1, the decoder's
  // refusal.
  EXPECT_EQ(DecodeWebSocketFrame(MaskedFrame(3, "x")).opcode, -1);
  EXPECT_EQ(DecodeWebSocketFrame(std::string("\x81", 1)).opcode, -1);

  // A declared payload that runs past the frame's bytes, or stops short of them.
  std::string truncated = MaskedFrame(1, std::string(300, 'a'));
  // Cutting the last byte leaves a declared 300 bytes with only 299 present.
  truncated.resize(truncated.size() - 1);
  EXPECT_EQ(DecodeWebSocketFrame(truncated).opcode, -1);
  // Bytes after the declared payload are refused too, so one call accepts only one whole frame.
  EXPECT_EQ(DecodeWebSocketFrame(MaskedFrame(1, "abc") + "extra").opcode, -1);
  std::string huge = MaskedFrame(1, std::string(70000, 'a'));
  // Byte 2 is the first of the eight length bytes that follow 127, so 0x7F there declares a length
  // far beyond the frame.
  huge[2] = static_cast<char>(0x7F);  // 64-bit length with its top byte set
  EXPECT_EQ(DecodeWebSocketFrame(huge).opcode, -1);
}

// 0x81 marks a final text frame with no mask bit. Then comes a length of 125 or less in one byte,
// or 126 with a big-endian 16-bit length (199 is 00 C7), or 127 with a 64-bit length (65536 is 00
// 00 00 00 00 01 00 00).
TEST(BuildServerTextFrameTest, ChoosesTheLengthFormBySize) {
  const struct {
    size_t size;
    std::string head;
  } cases[] = {
      {0, std::string("\x81\x00", 2)},
      {125, "\x81\x7D"},
      {126, std::string("\x81\x7E\x00\x7E", 4)},
      {199, std::string("\x81\x7E\x00\xC7", 4)},
      {65535, "\x81\x7E\xFF\xFF"},
      {65536, std::string("\x81\x7F\x00\x00\x00\x00\x00\x01\x00\x00", 10)},
  };
  for (const auto& c : cases) {
    const auto frame = BuildServerTextFrame(std::string(c.size, 'p'));
    ASSERT_TRUE(frame) << c.size;
    EXPECT_EQ(frame->substr(0, c.head.size()), c.head) << c.size;
    EXPECT_EQ(frame->size(), c.head.size() + c.size) << c.size;
  }
  // A pong is opcode 10, so its first byte is 0x8A; an empty payload gives a two-byte frame.
  EXPECT_EQ(BuildPongFrame(""), std::string("\x8A\x00", 2));
}

}  // namespace
