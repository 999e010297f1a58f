/*
 * Checks two reply readers with one row per case. ReadSeedInfoHash must return the string
 * info_hash of a complete top-level bencoded dictionary; it finds nothing for a wrong root, a
 * wrong or empty value, a cut-off dictionary or deep nesting, and it ignores bytes after the
 * dictionary. ParsePeerListReply must accept only an object whose result is "1" or 1, and append
 * only the peer entries that pass its checks to the caller's vector. Bencoded and Peers turn
 * inputs and outputs into strings, so a failing row prints a readable diff.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/Codecs.h"
#include "launcher/stream/PeerListReply.h"
#include "launcher/stream/SeedFile.h"

namespace {

using namespace std::string_literals;

// A bencoded byte string is its length, a colon, then the raw bytes, so twenty bytes become "20:"
// followed by them.
std::string Bencoded(const std::string& bytes) { return std::to_string(bytes.size()) + ":" + bytes; }

TEST(ReadSeedInfoHashTest, ReadsOnlyAStringInfoHashOfACompleteDictionary) {
  std::string twenty;
  // The bytes run from 0 to 19 and so include a NUL. The hash can only be read whole if the reader
  // goes by the length prefix rather than stopping at a zero byte.
  for (char c = 0; c < 20; ++c) twenty.push_back(c);
  // Dropping the last five bytes of this seed ("oviee") leaves both the name value and the
  // dictionary unclosed, which gives the truncated case.
  const std::string good = "d9:info_hash" + Bencoded(twenty) + "4:name5:moviee";
  const struct {
    const char* what;
    std::string seed;
    bool found;
  } cases[] = {
      {"a seed", good, true},
      {"empty", "", false},
      {"x", "x", false},
      {"truncated", good.substr(0, good.size() - 5), false},
      {"an integer info_hash", "d9:info_hashi42ee", false},
      {"an empty info_hash", "d9:info_hash0:e", false},
      {"a list root", "l9:info_hash" + Bencoded(twenty) + "e", false},
      {"no info_hash", "d4:name5:moviee", false},
      {"nested a thousand deep", std::string(1000, 'l') + std::string(1000, 'e'), false},
      {"bytes after the dictionary are left unread", good + "junk", true},
  };
  // Rows check only whether a hash was found. Its bytes are checked once below: the 20 bytes 0..19
  // must come back unchanged, two lowercase hex digits per byte.
  for (const auto& c : cases) {
    const std::optional<std::string> hash = ReadSeedInfoHash(c.seed);
    EXPECT_EQ(hash.has_value(), c.found) << c.what;
  }
  EXPECT_EQ(HexEncode(*ReadSeedInfoHash(good)), "000102030405060708090a0b0c0d0e0f10111213");
}

// Renders each peer as ip:port/kind, so a whole result compares as one vector of strings.
std::vector<std::string> Peers(const std::vector<_PEER_INFO>& peers) {
  std::vector<std::string> out;
  for (const auto& p : peers) out.push_back(p.ip + ":" + std::to_string(p.port) + "/" + std::to_string(p.kind));
  return out;
}

TEST(ParsePeerListReplyTest, KeepsTheGoodEntriesOfAGoodReply) {
  // 4294967376 is 2^32 + 80, so a port cut to 32 bits would wrongly pass as 80. 8080.0 is integral
  // and kept, while 80.5, 0, 65536, string ports, host names, multicast, loopback and non-object
  // entries are dropped. A reply that is refused appends nothing at all.
  const struct {
    const char* what;
    std::string body;
    bool result;
    std::vector<std::string> peers;
  } cases[] = {
      {"two peers", R"({"result":"1","peers":[{"ip":"10.0.0.7","port":9000},{"ip":"10.0.0.8","port":9001}]})", true,
       {"10.0.0.7:9000/3", "10.0.0.8:9001/3"}},
      {"result as a number", R"({"result":1,"peers":[{"ip":"10.0.0.7","port":9000}]})", true, {"10.0.0.7:9000/3"}},
      {"result 0", R"({"result":"0","peers":[{"ip":"10.0.0.8","port":9001}]})", false, {}},
      {"result 1.0", R"({"result":"1.0","peers":[{"ip":"10.0.0.8","port":9001}]})", false, {}},
      {"no result", R"({"peers":[{"ip":"10.0.0.8","port":9001}]})", false, {}},
      {"array root", R"([{"result":"1"}])", false, {}},
      {"not JSON", "<html>", false, {}},
      {"comments are allowed", "/* list */ {\"result\":\"1\",\"peers\":[{\"ip\":\"10.0.0.7\",\"port\":80}]}", true,
       {"10.0.0.7:80/3"}},
      {"peers not a list", R"({"result":"1","peers":{"ip":"10.0.0.7","port":9000}})", true, {}},
      {"bad entries dropped",
       R"({"result":"1","peers":[7,"10.0.0.1",{"ip":"10.0.0.2","port":"9000"},{"ip":"10.0.0.3","port":4294967376},)"
       R"({"ip":"peer.example","port":80},{"ip":"10.0.0.4","port":0},{"ip":"10.0.0.5","port":65536},)"
       R"({"ip":"10.0.0.6","port":80.5},{"ip":"224.0.0.1","port":80},{"ip":"127.0.0.1","port":80},{"port":80},)"
       R"({"ip":["10.0.0.9"],"port":80},{"ip":"10.0.0.10","port":8080.0},{"ip":"10.0.0.11","port":443}]})",
       true, {"10.0.0.10:8080/3", "10.0.0.11:443/3"}},
  };
  for (const auto& c : cases) {
    std::vector<_PEER_INFO> peers;
    EXPECT_EQ(ParsePeerListReply(c.body, false, peers), c.result) << c.what;
    EXPECT_EQ(Peers(peers), c.peers) << c.what;
  }
  // Passing true as the second argument keeps the same loopback entry that the bad-entries row
  // drops with false.
  std::vector<_PEER_INFO> loopback;
  EXPECT_TRUE(ParsePeerListReply(R"({"result":"1","peers":[{"ip":"127.0.0.1","port":80}]})", true, loopback));
  EXPECT_EQ(Peers(loopback), std::vector<std::string>{"127.0.0.1:80/3"});
}

// Each reply appends to the same vector. The refused reply in the middle leaves the first peer in
// place and adds nothing, and the third reply's peer follows the first.
TEST(ParsePeerListReplyTest, AppendsToThePeersAlreadyFound) {
  std::vector<_PEER_INFO> peers;
  ParsePeerListReply(R"({"result":"1","peers":[{"ip":"10.0.0.7","port":9000}]})", false, peers);
  ParsePeerListReply(R"({"result":"0","peers":[{"ip":"10.0.0.8","port":9001}]})", false, peers);
  ParsePeerListReply(R"({"result":"1","peers":[{"ip":"10.0.0.9","port":9002}]})", false, peers);
  EXPECT_EQ(Peers(peers), (std::vector<std::string>{"10.0.0.7:9000/3", "10.0.0.9:9002/3"}));
}

}  // namespace
