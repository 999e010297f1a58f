/*
 * Round-trip tests for request enciphering. EncipherRequest builds the e_data text for a transport
 * and key, and DecipherRequest reads it back from a request object as both the plain text and its
 * parsed JSON object. A request that fails returns nothing and prints exactly one trace line on
 * stdout. That line names the reason and repeats neither the ciphertext nor the plain content.
 */
#include "launcher/handoff/RequestCipher.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "launcher/Codecs.h"
#include "launcher/Rc4.h"

namespace {

constexpr char kKey[] = "Key0123456789";

// Builds the envelope DecipherRequest reads: e_data carries the enciphered text, with servicecode
// set beside it.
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
    EXPECT_EQ(request->text, plain);
    EXPECT_EQ(request->object["user_id"].asString(), "kim");
  }
  // The JSONP form is hexadecimal: it passes URL decoding and the query's split.
  EXPECT_EQ(EncipherRequest(plain, RequestTransport::kJsonp, kKey).find_first_not_of("0123456789abcdef"),
            std::string::npos);
}

TEST(DecipherRequestTest, EndsThePlainTextAtItsFirstZeroByte) {
  // Concatenation keeps the zero byte inside the std::string, so it is really enciphered; a string
  // literal alone would end at it.
  const std::string plain = std::string(R"({"user_id":"kim"})") + '\0' + "garbage";
  const auto request = DecipherRequest(Request(EncipherRequest(plain, RequestTransport::kWebSocket, kKey)),
                                       RequestTransport::kWebSocket, kKey);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->text, R"({"user_id":"kim"})");
  EXPECT_EQ(request->object["user_id"].asString(), "kim");
}

TEST(DecipherRequestTest, RequestsThatDoNotDecipherAreDroppedWithATraceLineThatHoldsNoContent) {
  const std::string secret = R"({"user_pwd":"Secret-Pw-42"})";
  const std::string good = EncipherRequest(secret, RequestTransport::kWebSocket, kKey);
  Json::Value numeric(Json::objectValue);
  numeric["e_data"] = 5;
  const struct {
    Json::Value request;
    std::string key;
    std::string why;
  } cases[] = {
      {Request(good), "AnotherKey123", "does not decipher to a JSON object"},
      {Request(good), "", "no request_cipher_key"},
      {Request(""), kKey, "decodes to no bytes"},
      {Request(EncipherRequest("[1,2]", RequestTransport::kWebSocket, kKey)), kKey,
       "does not decipher to a JSON object"},
      {numeric, kKey, "is not a text"},
      {Json::Value("e_data"), kKey, "is not a text"},
  };
  for (const auto& c : cases) {
    testing::internal::CaptureStdout();
    const bool deciphered = DecipherRequest(c.request, RequestTransport::kWebSocket, c.key).has_value();
    const std::string trace = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(deciphered) << c.why;
    // rfind at position 0 checks the prefix, and counting newlines makes sure only one line was
    // printed.
    EXPECT_EQ(trace.rfind("Start request dropped: ", 0), 0u) << trace;
    EXPECT_NE(trace.find(c.why), std::string::npos) << trace;
    EXPECT_EQ(std::count(trace.begin(), trace.end(), '\n'), 1) << trace;
    // The trace must not contain the start of the ciphertext or any part of the secret plain text.
    EXPECT_EQ(trace.find(good.substr(0, 12)), std::string::npos) << trace;
    EXPECT_EQ(trace.find("Secret"), std::string::npos) << trace;
  }
}

}  // namespace
