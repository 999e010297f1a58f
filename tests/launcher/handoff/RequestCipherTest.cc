#include "launcher/handoff/RequestCipher.h"

#include <gtest/gtest.h>

#include "launcher/Codecs.h"
#include "launcher/Rc4.h"

namespace {

constexpr char kKey[] = "Key0123456789";

Json::Value Request(const std::string& eData) {
  Json::Value request(Json::objectValue);
  request["servicecode"] = 1;
  request["e_data"] = eData;
  return request;
}

TEST(DecipherRequestTest, ReadsTheRequestOfEitherTransport) {
  const std::string plain = R"({"user_id":"kim","down_list":["313233"]})";
  for (const auto transport : {RequestTransport::kWebSocket, RequestTransport::kJsonp}) {
    const auto request = DecipherRequest(Request(EncipherRequest(plain, transport, kKey)), transport, kKey);
    ASSERT_TRUE(request);
    EXPECT_EQ((*request)["user_id"].asString(), "kim");
  }
  // The JSONP form is hexadecimal: it passes URL decoding and the query's split.
  EXPECT_EQ(EncipherRequest(plain, RequestTransport::kJsonp, kKey).find_first_not_of("0123456789abcdef"),
            std::string::npos);
}

TEST(DecipherRequestTest, EndsThePlainTextAtItsFirstZeroByte) {
  const std::string plain = std::string(R"({"user_id":"kim"})") + '\0' + "garbage";
  const auto request = DecipherRequest(Request(EncipherRequest(plain, RequestTransport::kWebSocket, kKey)),
                                       RequestTransport::kWebSocket, kKey);
  ASSERT_TRUE(request);
  EXPECT_EQ((*request)["user_id"].asString(), "kim");
}

TEST(DecipherRequestTest, GivesNothingForRequestsThatDoNotDecipher) {
  const std::string good = EncipherRequest(R"({"a":1})", RequestTransport::kWebSocket, kKey);
  EXPECT_FALSE(DecipherRequest(Request(good), RequestTransport::kWebSocket, "AnotherKey123"));
  EXPECT_FALSE(DecipherRequest(Request(good), RequestTransport::kWebSocket, ""));
  EXPECT_FALSE(DecipherRequest(Request(""), RequestTransport::kWebSocket, kKey));
  EXPECT_FALSE(DecipherRequest(Request(EncipherRequest("[1,2]", RequestTransport::kWebSocket, kKey)),
                               RequestTransport::kWebSocket, kKey));
  Json::Value numeric(Json::objectValue);
  numeric["e_data"] = 5;
  EXPECT_FALSE(DecipherRequest(numeric, RequestTransport::kWebSocket, kKey));
  EXPECT_FALSE(DecipherRequest(Json::Value("e_data"), RequestTransport::kWebSocket, kKey));
}

}  // namespace
