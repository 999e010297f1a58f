// A page's socket.io connection end to end over loopback: the upgrade and its
// opening packets, the engine.io ping, frame control, and the events.
#include <gtest/gtest.h>

#include "tests/launcher/LauncherTestSupport.h"
#include "launcher/Codecs.h"
#include "launcher/handoff/DownloadFolder.h"
#include "launcher/LauncherJson.h"
#include "platform/storage/SettingsStore.h"

namespace launchertest {
namespace {

using WebSocketEventsTest = HubFixture;

// The data text of an event packet 42["name",["data"]]; empty when it is another event.
std::string EventData(const std::string& packet, const std::string& name) {
  // Only event packets start with 42; the text after those two characters is parsed as JSON.
  if (packet.rfind("42", 0) != 0) return std::string();
  const auto parsed = ParseJson(packet.substr(2));
  // Any other shape, or an event with another name, yields the empty string, which tests then
  // compare against.
  if (!parsed || !parsed->isArray() || parsed->size() != 2 || (*parsed)[0].asString() != name) return std::string();
  const Json::Value& data = (*parsed)[1];
  // The data must be an array holding exactly one string; an object or several items also give the
  // empty string.
  return data.isArray() && data.size() == 1 && data[0].isString() ? data[0].asString() : std::string();
}

TEST_F(WebSocketEventsTest, UpgradeIsAnsweredWithTheOpenAndConnectPacketsInOrder) {
  const Page page = OpenPage();
  EXPECT_EQ(page.upgrade.StatusLine(), "HTTP/1.1 101 Switching Protocols");
  // This is the value that WebSocketAcceptValue gives for the sample key, as the codec test shows.
  EXPECT_TRUE(page.upgrade.HasHeader("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo="));
  EXPECT_TRUE(page.upgrade.HasHeader("Upgrade: websocket"));
  ASSERT_EQ(page.opening.size(), 3u);
  for (const Frame& frame : page.opening) EXPECT_EQ(frame.opcode, 1);
  // The open packet's bytes, keys in this order, around a fresh 52-character id.
  const std::string& open = page.opening[0].payload;
  const std::string before = R"(0{"sid":")";
  const std::string after = R"(","upgrades":[],"pingInterval":25000,"pingTimeout":60000})";
  // The id is 52 characters, so only its length and that it decodes are checked, not its text.
  ASSERT_EQ(open.size(), before.size() + 52 + after.size()) << open;
  EXPECT_EQ(open.substr(0, before.size()), before) << open;
  EXPECT_EQ(open.substr(before.size() + 52), after) << open;
  // 52 Base64 characters decoding to 38 bytes means 13 groups, the last with one pad character.
  EXPECT_EQ(Base64Decode(open.substr(before.size(), 52)).size(), 38u) << open;
  // After the open packet comes the socket.io connect packet 40, then the connected event.
  EXPECT_EQ(page.opening[1].payload, "40");
  EXPECT_EQ(page.opening[2].payload, R"(42["connected",{"connect":"ok"}])");
}

// The origin must be the allowed one or absent. A key of 100 characters is refused while 99
// passes, so the limit lies between them.
TEST_F(WebSocketEventsTest, UpgradesFromOtherSitesOrWithOverlongKeysAreRefused) {
  const struct {
    std::string origin;
    std::string key;
    std::string status;
  } cases[] = {
      {"http://evil.test", "dGhlIHNhbXBsZSBub25jZQ==", "HTTP/1.1 403 Forbidden"},
      {kAllowedOrigin, std::string(100, 'k'), "HTTP/1.1 400 Bad Request"},
      {kAllowedOrigin, std::string(99, 'k'), "HTTP/1.1 101 Switching Protocols"},
      {"", "dGhlIHNhbXBsZSBub25jZQ==", "HTTP/1.1 101 Switching Protocols"},  // a local program
  };
  for (const auto& c : cases) {
    const int fd = Client();
    SendAll(fd, UpgradeRequest(port_, c.origin, c.key));
    EXPECT_EQ(ReadResponse(fd).StatusLine(), c.status) << c.origin << " " << c.key.size();
  }
}

TEST_F(WebSocketEventsTest, PingsAreAnswered) {
  const Page page = OpenPage();
  page.Emit("2");
  EXPECT_EQ(page.NextText(), "3");
  page.Emit(R"(42["ping"])");
  EXPECT_EQ(page.NextText(), R"(42["pong",["alive"]])");
  // A WebSocket ping frame (opcode 9) is answered at the frame level with opcode 10 carrying the
  // same payload.
  SendAll(page.fd, MaskedFrame(9, "hi"));
  const Frame pong = ReadFrame(page.fd);
  EXPECT_EQ(pong.opcode, 10);
  EXPECT_EQ(pong.payload, "hi");
  // Binary frames and packets that are not events are let be.
  SendAll(page.fd, MaskedFrame(2, "bin"));
  page.Emit("1");
  // This silence covers both the binary frame and packet 1: neither got an answer.
  EXPECT_TRUE(StaysQuiet(page.fd, 150));
}

// `frame` with its FIN, RSV and opcode byte replaced.
std::string WithFirstByte(char byte, std::string frame) {
  // The mask bit and length are in later bytes, so the rest of the frame still parses.
  frame[0] = byte;
  return frame;
}

TEST_F(WebSocketEventsTest, MalformedPacketsAndFragmentsEndTheConnection) {
  // Each of these ends the connection: packets 41 and 4, event packets whose JSON is not a named
  // array, a frame without FIN, a continuation after a complete frame, and a set RSV1 bit.
  const std::string cases[] = {
      MaskedFrame(1, "41"),
      MaskedFrame(1, "42[]"),
      MaskedFrame(1, R"(42{"a":1})"),
      MaskedFrame(1, "4"),
      WithFirstByte(0x01, MaskedFrame(1, "2")),                       // not final
      MaskedFrame(1, "2") + WithFirstByte(0x00, MaskedFrame(1, "")),  // a continuation
      WithFirstByte(0xC1, MaskedFrame(1, "2")),                       // RSV1
  };
  for (const auto& frame : cases) {
    const Page page = OpenPage();
    SendAll(page.fd, frame);
    // The message skips the two-byte head and four-byte mask key, showing the masked payload.
    EXPECT_TRUE(SeesEnd(page.fd)) << frame.substr(6);
  }
}

TEST_F(WebSocketEventsTest, ACloseFrameIsAnsweredWithACloseFrameAndTheConnectionEnds) {
  // The client's close payload, and what the answer carries back: its status code.
  const std::pair<std::string, std::string> cases[] = {{"", ""}, {"\x03\xe8going away", "\x03\xe8"}};
  for (const auto& [payload, answer] : cases) {
    const Page page = OpenPage();
    SendAll(page.fd, MaskedFrame(8, payload));
    const Frame close = ReadFrame(page.fd);
    EXPECT_EQ(close.opcode, 8) << payload;
    EXPECT_EQ(close.payload, answer) << payload;
    EXPECT_TRUE(EndsUnanswered(page.fd)) << payload;
  }
}

TEST_F(WebSocketEventsTest, FramesThatCameWithTheUpgradeAreAnsweredAtOnce) {
  const int fd = Client();
  ASSERT_TRUE(SendAll(fd, UpgradeRequest(port_, kAllowedOrigin, "dGhlIHNhbXBsZSBub25jZQ==") + MaskedFrame(1, "2") +
                              MaskedFrame(1, R"(42["ping"])")));
  EXPECT_EQ(ReadResponse(fd).StatusLine(), "HTTP/1.1 101 Switching Protocols");
  // The three opening packets come first, then the answers in the order the frames were sent.
  for (int i = 0; i < 3; ++i) ReadFrame(fd);
  EXPECT_EQ(ReadFrame(fd).payload, "3");
  EXPECT_EQ(ReadFrame(fd).payload, R"(42["pong",["alive"]])");
}

// One progress figure is shared by all pages: each message adds 10, so the first page sees 10, the
// second 20, and later 30.
TEST_F(WebSocketEventsTest, MessagesRaiseOneProgressFigureAcrossPages) {
  const Page first = OpenPage();
  const Page second = OpenPage();
  first.Emit(R"(42["message",[{"userid":"kim","context":"hello \"there\""}]])");
  // The answer joins userid and context with 님: and returns the escaped quotes as plain ones.
  EXPECT_EQ(EventData(first.NextText(), "message"), "kim님: hello \"there\"");
  const auto progress = ParseJson(EventData(first.NextText(), "progress"));
  ASSERT_TRUE(progress);
  EXPECT_EQ((*progress)["Index"].asString(), "1");
  EXPECT_EQ((*progress)["progress"].asString(), "10");

  second.Emit(R"(42["message",[{"userid":"lee","context":"x"}]])");
  EXPECT_EQ(EventData(second.NextText(), "message"), "lee님: x");
  EXPECT_EQ((*ParseJson(EventData(second.NextText(), "progress")))["progress"].asString(), "20");

  // A field of the wrong type ends the event without effect.
  second.Emit(R"(42["message",[{"userid":7,"context":"x"}]])");
  // The join is still answered, so the bad message was dropped without ending the connection, and
  // the figure goes on to 30 instead of 40.
  second.Emit(R"(42["join",[{"userid":"park","roomname":"r"}]])");
  EXPECT_EQ(EventData(second.NextText(), "join"), "park");
  second.Emit(R"(42["message",[{"userid":"lee","context":"y"}]])");
  // The message echo is read only to reach the progress packet behind it.
  EventData(second.NextText(), "message");
  EXPECT_EQ((*ParseJson(EventData(second.NextText(), "progress")))["progress"].asString(), "30");
}

TEST_F(WebSocketEventsTest, ShowWebClientReachesThePageThatHoldsTheServiceTag) {
  const Page client = OpenPage();
  const Page viewer = OpenPage();
  viewer.Emit(R"(42["show_webclient",{"servicecode":3,"bbsno":"77"}])");
  EXPECT_EQ(EventData(viewer.NextText(), "web_client"), R"({"exist":"0"})");

  client.Emit(R"(42["session_type",{"servicecode":3,"session_type":102}])");  // not a tagged kind
  client.Emit(R"(42["session_type",{"servicecode":"3","session_type":101}])");  // a text code
  viewer.Emit(R"(42["show_webclient",{"servicecode":3,"bbsno":"77"}])");
  // Neither bad session_type set a tag, so the answer is still exist 0.
  EXPECT_EQ(EventData(viewer.NextText(), "web_client"), R"({"exist":"0"})");

  client.Emit(R"(42["session_type",{"servicecode":3,"session_type":101}])");
  // Events of different connections run on different workers: wait for the tag.
  WebUserEntry entry;
  // The tag joins servicecode and session_type with an underscore: 3 and 101 give 3_101.
  ASSERT_TRUE(WaitFor([&] { return hub_->Server()->FindUserByTag("3_101", entry); }));
  viewer.Emit(R"(42["show_webclient",{"servicecode":3,"bbsno":"77"}])");
  // Once a page is tagged, the request reaches that page as web_fileinfo carrying the bbsno, and
  // the viewer gets nothing.
  EXPECT_EQ(EventData(client.NextText(), "web_fileinfo"), R"({"bbsno":"77"})");
  EXPECT_TRUE(StaysQuiet(viewer.fd, 100));
}

TEST_F(WebSocketEventsTest, AClosingPageLeavesATagThatAnotherPageHasTakenOver) {
  Page first = OpenPage();
  const Page second = OpenPage();
  const Page viewer = OpenPage();
  first.Emit(R"(42["session_type",{"servicecode":5,"session_type":101}])");
  WebUserEntry entry;
  ASSERT_TRUE(WaitFor([&] { return hub_->Server()->FindUserByTag("5_101", entry); }));
  viewer.Emit(R"(42["show_webclient",{"servicecode":5,"bbsno":"1"}])");
  EXPECT_EQ(EventData(first.NextText(), "web_fileinfo"), R"({"bbsno":"1"})");

  // A serial different from this one shows that the second page has taken the tag over.
  const uint32_t firstSerial = entry.serial;
  second.Emit(R"(42["session_type",{"servicecode":5,"session_type":101}])");
  ASSERT_TRUE(WaitFor([&] { return hub_->Server()->FindUserByTag("5_101", entry) && entry.serial != firstSerial; }));
  viewer.Emit(R"(42["show_webclient",{"servicecode":5,"bbsno":"2"}])");
  EXPECT_EQ(EventData(second.NextText(), "web_fileinfo"), R"({"bbsno":"2"})");

  // Closing the first page, which no longer holds the tag, must leave the second page's tag in
  // place.
  close(first.fd);
  std::erase(clients_, first.fd);
  ASSERT_TRUE(WaitFor([&] { return hub_->Server()->RegisteredCount() == 2; }));
  viewer.Emit(R"(42["show_webclient",{"servicecode":5,"bbsno":"3"}])");
  EXPECT_EQ(EventData(second.NextText(), "web_fileinfo"), R"({"bbsno":"3"})");

  close(second.fd);
  std::erase(clients_, second.fd);
  // With the tag holder gone too, the tag is gone and the viewer hears exist 0.
  ASSERT_TRUE(WaitFor([&] { return hub_->Server()->RegisteredCount() == 1; }));
  viewer.Emit(R"(42["show_webclient",{"servicecode":5,"bbsno":"4"}])");
  EXPECT_EQ(EventData(viewer.NextText(), "web_client"), R"({"exist":"0"})");
}

TEST_F(WebSocketEventsTest, DownPathAnswersTheStoredFolderInBase64) {
  platform::SettingsStore store(kDownloadFolderKey);
  // The stored value is keyed by the page's user and has a trailing slash, which the answer drops.
  ASSERT_TRUE(store.Write({{DownloadFolderValueName(PageUser()), std::string("/srv/downloads/")}}));
  const Page page = OpenPage();
  page.Emit(R"(42["down_path",{"servicecode":2}])");
  // Only servicecode 1 is answered; 2 gets no reply.
  EXPECT_TRUE(StaysQuiet(page.fd, 150));
  page.Emit(R"(42["down_path",{"servicecode":1}])");
  const auto answer = ParseJson(EventData(page.NextText(), "down_path"));
  ASSERT_TRUE(answer);
  EXPECT_EQ(Base64Decode((*answer)["downpath"].asString()), "/srv/downloads");
}

}  // namespace
}  // namespace launchertest
