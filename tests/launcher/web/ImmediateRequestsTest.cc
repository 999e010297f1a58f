// Which requests a connection answers where it framed them: only those answered from
// the request alone; everything else must keep going to the request workers.
#include "launcher/web/ImmediateRequests.h"

#include <gtest/gtest.h>

#include "tests/launcher/LauncherTestSupport.h"
#include "launcher/net/MessageFramer.h"

namespace launchertest {
namespace {

std::string Header(const std::string& requestLine) { return requestLine + "\r\nHost: 127.0.0.1:1\r\n\r\n"; }

TEST(ImmediateRequestsTest, OnlyTheJsonpConnectCallOfAnHttpConnectionIsAnsweredWhereFramed) {
  EXPECT_TRUE(IsAnsweredWhereFramed(FRAMING_HTTP_REQUEST, Header("GET /?callback=cb&method=connect HTTP/1.1")));
  EXPECT_TRUE(IsAnsweredWhereFramed(FRAMING_HTTP_REQUEST, Header("GET /?method=connect&callback=a.b HTTP/1.1")));
  const std::string others[] = {
      "GET /?callback=cb&method=start_down&data={} HTTP/1.1",
      "GET /?callback=cb&method=connectx HTTP/1.1",
      "GET /socket.io/?EIO=3&transport=websocket HTTP/1.1",
      "GET /?callback=cb&method=connect&t=socket.io HTTP/1.1",
      "POST /?callback=cb&method=connect HTTP/1.1",
      "GET /_http_stream?callback=cb&method=connect HTTP/1.1",
      "GET /x/?callback=cb&method=connect HTTP/1.1",
      "GET /?a=1&b=2&c=3&d=4&method=connect HTTP/1.1",
      "GET /?callback=cb&method=connect HTTX/1.1",
  };
  for (const std::string& line : others) EXPECT_FALSE(IsAnsweredWhereFramed(FRAMING_HTTP_REQUEST, Header(line))) << line;
}

TEST(ImmediateRequestsTest, OnlyTheEngineIoPingOfAWebSocketIsAnsweredWhereFramed) {
  EXPECT_TRUE(IsAnsweredWhereFramed(FRAMING_WEBSOCKET, MaskedFrame(1, "2")));
  EXPECT_TRUE(IsAnsweredWhereFramed(FRAMING_WEBSOCKET, MaskedFrame(1, "2probe")));
  EXPECT_FALSE(IsAnsweredWhereFramed(FRAMING_WEBSOCKET, MaskedFrame(1, R"(42["ping"])")));
  EXPECT_FALSE(IsAnsweredWhereFramed(FRAMING_WEBSOCKET, MaskedFrame(1, "")));
  EXPECT_FALSE(IsAnsweredWhereFramed(FRAMING_WEBSOCKET, MaskedFrame(9, "2")));
  EXPECT_FALSE(IsAnsweredWhereFramed(FRAMING_WEBSOCKET, MaskedFrame(8, "")));
  // A frame whose length does not match its bytes is left to the workers (they end it).
  std::string cut = MaskedFrame(1, "2");
  cut.pop_back();
  EXPECT_FALSE(IsAnsweredWhereFramed(FRAMING_WEBSOCKET, cut));
  EXPECT_FALSE(IsAnsweredWhereFramed(FRAMING_RAW, Header("GET /?callback=cb&method=connect HTTP/1.1")));
}

}  // namespace
}  // namespace launchertest
