/*
 * Tests the stream session manager against a scripted client and a counting player. ScriptedClient
 * stands in for the stream client: ConnectPeer makes a fresh key and registers it with
 * OnSessionStarted, RequestNextBlock takes the manager's next block and records it as peer name
 * plus index, and posted work waits until RunPosted. The fixture starts a stream whose first peer
 * is "F" alongside a list of peers. It then drives sessions through Admit, Deliver and Close as
 * peer sessions would, while the player counts wakes and closes.
 */
#include "launcher/stream/SessionManager.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr int64_t MiB = 1024 * 1024;

// The stream client as the manager sees it, scripted: sessions are keys that
// "connect" when the test says so; block requests are recorded.
class ScriptedClient : public IPeerConnector {
 public:
  std::optional<PeerSessionKey> ConnectPeer(const _PEER_INFO& peer,
                                            const std::shared_ptr<CSessionManager>& manager) override {
    connects.push_back(peer.ip);
    // A refused name fails before a key is made; made advances even when the manager then refuses
    // the key, and nothing about a refused key is recorded.
    if (refused.count(peer.ip)) return std::nullopt;
    const PeerSessionKey key{reinterpret_cast<const void*>(0x1000 * (++made)), static_cast<uint32_t>(made)};
    if (!manager->OnSessionStarted(key, peer)) return std::nullopt;
    byName[peer.ip] = key;
    names[key] = peer.ip;
    live.insert(key);
    return key;
  }
  bool RequestNextBlock(PeerSessionKey session, CSessionManager& manager) override {
    // A session that is no longer live gets no block; true with no request means the manager has
    // no block to give.
    if (!live.count(session)) return false;
    _BLOCK block;
    if (!manager.NextBlock(block)) return true;
    requests.push_back(names[session] + std::to_string(block.index));
    // The held block is what Deliver writes and what Close turns into a rest.
    held[session] = block;
    return true;
  }
  void DisconnectForManager(PeerSessionKey session) override {
    live.erase(session);
    disconnected.push_back(names[session]);
  }
  void EraseSessionManager(PeerSessionKey) override {}
  void Post(std::function<void()> work) override { posted.push_back(std::move(work)); }
  std::shared_ptr<const _GRID_INFO> FindStreamInfo(const std::string&) override { return record; }
  void RemoveStreamPeer(const std::string&, const std::string& ip, int32_t) override { forgotten.push_back(ip); }

  void RunPosted() {
    // The queue is moved out first, so work posted while running waits for the next RunPosted.
    auto work = std::move(posted);
    posted.clear();
    for (auto& w : work) w();
  }

  std::shared_ptr<_GRID_INFO> record = std::make_shared<_GRID_INFO>();
  std::set<std::string> refused;
  std::vector<std::string> connects;
  std::vector<std::string> requests;  // peer name + block index
  std::vector<std::string> disconnected;
  std::vector<std::string> forgotten;
  std::vector<std::function<void()>> posted;
  std::map<std::string, PeerSessionKey> byName;
  std::map<PeerSessionKey, std::string> names;
  std::map<PeerSessionKey, _BLOCK> held;
  std::set<PeerSessionKey> live;
  int made = 0;
};

class CountingPlayer : public IStreamPlayer {
 public:
  explicit CountingPlayer(int& wakes, int& closes) : wakes_(wakes), closes_(closes) {}
  void WakeWriter() override { ++wakes_; }
  void ClosePlayer() override { ++closes_; }

 private:
  int& wakes_;
  int& closes_;
};

class SessionManagerTest : public ::testing::Test {
 protected:
  void StartStream(int64_t size, std::vector<std::string> listed) {
    for (const std::string& ip : listed) client_.record->peers.push_back(_PEER_INFO{ip, 80, PEER_KIND_LISTED});
    _STREAM_REQUEST request;
    request.peerAddress = "F";
    request.port = 80;
    request.file = "77_" + std::to_string(size);
    request.headerLines = {"GET /_httpstream.mp4?file=77 HTTP/1.1\r\n", "Host: F:80\r\n"};
    request.rangeStart = 0;
    // rangeEnd is inclusive, so a stream of size bytes ends at size - 1.
    request.rangeEnd = size - 1;
    request.size = size;
    request.contentLength = size;
    manager_ = std::make_shared<CStreamSessionManager>(client_);
    manager_->SetRequest(request);
    manager_->SetPlayer(std::make_unique<CountingPlayer>(wakes_, closes_));
    // Peers are listed before Start because Start makes the connections.
    manager_->Start();
  }
  // What CPeerSession::OnConnected does.
  bool Admit(const std::string& name) {
    const PeerSessionKey key = client_.byName.at(name);
    // A refused state change returns false without reporting the session as admitted.
    if (!manager_->SetSessionState(key, 1)) return false;
    manager_->OnSessionAdmitted();
    return true;
  }
  // The session's current block arrives whole and the player's connection sends it.
  void Deliver(const std::string& name) {
    const PeerSessionKey key = client_.byName.at(name);
    const _BLOCK block = client_.held.at(key);
    // One static buffer of BLOCK_SIZE zeros serves any block, since no block is longer.
    static const std::string zeros(BLOCK_SIZE, '\0');
    ASSERT_EQ(manager_->WriteBlock(key, block, zeros.data(), block.length), block.length);
    client_.held.erase(key);
    SendAll();
  }
  void SendAll() {
    // Drains every span now ready, reporting each as sent, as the player's connection would.
    for (StreamSpan span = manager_->NextSendSpan(); !span.IsEmpty(); span = manager_->NextSendSpan()) {
      manager_->OnBlockPartSent(span.length);
    }
  }
  void Close(const std::string& name, bool failed, int32_t receivedBytes = -1) {
    const PeerSessionKey key = client_.byName.at(name);
    client_.live.erase(key);
    const auto held = client_.held.find(key);
    if (held == client_.held.end()) {
      manager_->OnPeerClosed(key, failed, nullptr);
      return;
    }
    _BLOCK rest = held->second;
    client_.held.erase(held);
    // Without a byte count nothing was received; the rest starts after the received bytes and is
    // marked as a continuation.
    const int32_t received = receivedBytes < 0 ? 0 : receivedBytes;
    rest.offset += received;
    rest.length -= received;
    rest.continuation = 1;
    manager_->OnPeerClosed(key, failed, &rest);
  }

  ScriptedClient client_;
  std::shared_ptr<CStreamSessionManager> manager_;
  int wakes_ = 0;
  int closes_ = 0;
};

TEST_F(SessionManagerTest, TheFirstPeerStartsThenEveryListedPeerInTurn) {
  StartStream(60 * MiB, {"A", "B"});
  // Listed peers are connected first, then F.
  EXPECT_EQ(client_.connects, (std::vector<std::string>{"A", "B", "F"}));
  ASSERT_TRUE(Admit("F"));
  ASSERT_TRUE(Admit("A"));
  ASSERT_TRUE(Admit("B"));
  for (const char* fetching : {"F", "A", "B", "A", "B"}) Deliver(fetching);
  // Each delivery requests the next block from the next peer in turn, so after five deliveries A
  // still holds block 5.
  EXPECT_EQ(client_.requests, (std::vector<std::string>{"F0", "A1", "B2", "A3", "B4", "A5"}));
  // Without listed peers the first peer fetches again.
  Close("A", false);
  Close("B", false);
  EXPECT_EQ(client_.requests.back(), "F5");
  EXPECT_EQ(manager_->DeliveryIndex(), 5);
}

TEST_F(SessionManagerTest, WhoeverIsAdmittedFirstFetchesTheFirstBlockAndOnlyOneBlockIsOutstanding) {
  StartStream(30 * MiB, {"A"});
  EXPECT_TRUE(client_.requests.empty());
  ASSERT_TRUE(Admit("A"));
  ASSERT_TRUE(Admit("F"));
  // A, admitted first, takes block 0; F gets nothing while that block is outstanding.
  EXPECT_EQ(client_.requests, std::vector<std::string>{"A0"});
  Deliver("A");
  EXPECT_EQ(client_.requests, (std::vector<std::string>{"A0", "A1"}));
}

TEST_F(SessionManagerTest, AFailedSessionsRestGoesToTheNextSessionAndItsPeerIsForgotten) {
  StartStream(30 * MiB, {"A", "B"});
  ASSERT_TRUE(Admit("A"));
  ASSERT_TRUE(Admit("B"));
  // A fails after 4 MiB, so B receives the remaining 6 MiB of block 0.
  Close("A", true, 4 * MiB);
  ASSERT_EQ(client_.requests, (std::vector<std::string>{"A0", "B0"}));
  const _BLOCK& rest = client_.held.at(client_.byName.at("B"));
  EXPECT_EQ(rest.offset, 4 * MiB);
  EXPECT_EQ(rest.length, 6 * MiB);
  EXPECT_EQ(rest.continuation, 1);
  EXPECT_EQ(client_.forgotten, std::vector<std::string>{"A"});
  // The Range header is inclusive: 4194304 is 4 MiB and 10485759 is the block's end minus one.
  EXPECT_EQ(manager_->BuildBlockRequest(rest.offset, rest.end - 1),
            "GET /_httpstream.mp4?file=77 HTTP/1.1\r\nHost: F:80\r\nRange: bytes=4194304-10485759\r\n\r\n");
}

TEST_F(SessionManagerTest, ASessionThatEndsWithoutFailingGivesItsRestBackToo) {
  StartStream(30 * MiB, {"A", "B"});
  ASSERT_TRUE(Admit("A"));
  ASSERT_TRUE(Admit("B"));
  Close("A", false, 1000);
  EXPECT_EQ(client_.requests, (std::vector<std::string>{"A0", "B0"}));
  EXPECT_EQ(client_.held.at(client_.byName.at("B")).offset, 1000);
  // A peer is forgotten only when its session failed.
  EXPECT_TRUE(client_.forgotten.empty());
}

TEST_F(SessionManagerTest, AnUnreachableFirstPeerLeavesTheStreamToTheListedPeers) {
  StartStream(30 * MiB, {"A"});
  // With F gone, the 30 MiB stream is three blocks, all fetched from A.
  manager_->OnPeerClosed(client_.byName.at("F"), true, nullptr);  // its connect failed
  EXPECT_TRUE(client_.requests.empty());
  ASSERT_TRUE(Admit("A"));
  Deliver("A");
  Deliver("A");
  Deliver("A");
  EXPECT_TRUE(manager_->IsDelivered());
}

TEST_F(SessionManagerTest, TwelveListedPeersGiveNineSessionsAndTheFirstPeerAndAdmissionStopsAtTen) {
  std::vector<std::string> listed;
  for (int i = 0; i < 12; ++i) listed.push_back("L" + std::to_string(i));
  StartStream(30 * MiB, listed);
  // Twelve listed peers give ten connections: the first nine listed plus F; L9 to L11 are never
  // connected.
  EXPECT_EQ(client_.connects.size(), 10u);
  EXPECT_EQ(client_.connects.back(), "F");
  EXPECT_EQ(manager_->SessionCount(), 10u);
  for (int i = 0; i < 9; ++i) EXPECT_TRUE(Admit("L" + std::to_string(i)));
  EXPECT_TRUE(Admit("F"));
  EXPECT_EQ(manager_->ActiveCount(), 10u);
}

TEST_F(SessionManagerTest, PeersAreStartedAgainThreeTimesAtMostThenThePlayerIsClosed) {
  client_.refused = {"F"};
  StartStream(30 * MiB, {});
  for (int round = 1; round <= 3; ++round) {
    ASSERT_EQ(client_.posted.size(), 1u) << round;
    client_.RunPosted();
  }
  // F is refused every time: the first connect plus three posted restarts make four, then no
  // restart is posted and the player is closed once.
  EXPECT_EQ(client_.connects.size(), 4u);
  EXPECT_TRUE(client_.posted.empty());
  EXPECT_EQ(closes_, 1);
  EXPECT_TRUE(manager_->IsClosed());
}

TEST_F(SessionManagerTest, ADeliveredByteCountsTheRestartsAfresh) {
  // 60 MiB is six blocks; each round delivers one block and then drops F, so delivered bytes must
  // reset the restart count or the fourth restart would close the player.
  StartStream(60 * MiB, {});  // five restarts in all, never three in a row
  ASSERT_TRUE(Admit("F"));
  for (int round = 0; round < 6; ++round) {
    Deliver("F");  // a block reaches the player...
    if (manager_->IsDelivered()) break;
    Close("F", false);  // ...then the peer goes; it comes back on the restart
    ASSERT_EQ(client_.posted.size(), 1u) << round;
    client_.RunPosted();
    ASSERT_TRUE(Admit("F"));
  }
  EXPECT_TRUE(manager_->IsDelivered());
  EXPECT_EQ(closes_, 0);
}

TEST_F(SessionManagerTest, AClosedPlayerEndsEverySessionAndAdmitsNoMore) {
  StartStream(30 * MiB, {"A", "B"});
  ASSERT_TRUE(Admit("A"));
  manager_->CloseAllSessions();
  // All three sessions, A, B and F, are disconnected.
  EXPECT_EQ(client_.disconnected.size(), 3u);
  EXPECT_FALSE(Admit("B"));
  EXPECT_EQ(manager_->SessionCount(), 0u);
  // A close arriving after CloseAllSessions posts no restart and does not close the player.
  manager_->OnPeerClosed(client_.byName.at("A"), true, nullptr);
  EXPECT_TRUE(client_.posted.empty());
  EXPECT_EQ(closes_, 0);
}

TEST_F(SessionManagerTest, TheWriterIsWokenOnlyWhileIdleAndSeesWhatCameMeanwhile) {
  StartStream(30 * MiB, {});
  ASSERT_TRUE(Admit("F"));
  const PeerSessionKey f = client_.byName.at("F");
  const _BLOCK block = client_.held.at(f);
  const std::string part(1000, 'x');
  manager_->WriteBlock(f, block, part.data(), 1000);
  // Data arriving while the writer is idle wakes it once.
  EXPECT_EQ(wakes_, 1);
  ASSERT_TRUE(manager_->TryBeginSend());
  // TryBeginSend succeeds only once, marking a send as out.
  EXPECT_FALSE(manager_->TryBeginSend());
  StreamSpan span = manager_->NextSendSpan();
  EXPECT_EQ(span.length, 1000u);
  manager_->WriteBlock(f, block, part.data(), 1000);  // while a send is out
  // Data arriving while a send is out causes no wake; the next span picks it up instead.
  EXPECT_EQ(wakes_, 1);
  manager_->OnBlockPartSent(span.length);
  span = manager_->NextSendSpan();
  EXPECT_EQ(span.length, 1000u);
  manager_->OnBlockPartSent(span.length);
  // EndSend returns false with nothing left to send, so the writer is idle again and the next
  // write wakes it.
  EXPECT_FALSE(manager_->EndSend());
  manager_->WriteBlock(f, block, part.data(), 1000);
  EXPECT_EQ(wakes_, 2);
}

}  // namespace
