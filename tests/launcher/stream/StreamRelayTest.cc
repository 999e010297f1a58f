// The stream relay end to end inside one launcher hub: players (curl, a plain
// socket) ask /_http_stream, and nginx processes play the seed server, the tracker,
// the CDN host and the peers.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "launcher/net/TcpSession.h"
#include "launcher/stream/WebEngineClient.h"
#include "tests/fixtures/LoopbackPorts.h"
#include "tests/launcher/stream/StreamTestSupport.h"

namespace {

using namespace streamtest;
using launchertest::GetRequest;
using launchertest::HttpResponse;
using launchertest::ReadHead;
using launchertest::ReadResponse;
using launchertest::SetReadTimeout;
using iocptest::ReadExactly;
using iocptest::WaitFor;

// 25 MiB is 26214400 bytes. That is the size in kFile's name and the total that every
// Content-Range line below must report.
constexpr int64_t kMediaSize = 25 * 1024 * 1024;
constexpr char kFile[] = "77_26214400";
// The relay's stall limit in these tests. A stalled peer must be held at least this long, and a
// peer that never accepts must be dropped within two seconds beyond it.
constexpr uint32_t kStallSeconds = 2;

// A peer that answers block requests wrongly, written here apart from the relay:
// each request gets `answer(first, last)` and the connection is then closed.
class WrongPeer {
 public:
  using Answer = std::function<std::string(int64_t first, int64_t last)>;
  // The loop polls Accept every 100 ms so that stop_ is seen soon after the destructor sets it.
  // For "Range: bytes=0-99", first is 0 and last is 99. A request without a Range header is closed
  // unanswered and is not counted.
  explicit WrongPeer(Answer answer) : answer_(std::move(answer)) {
    thread_ = std::thread([this] {
      while (!stop_) {
        const int fd = listener_.Accept(100);
        if (fd < 0) continue;
        SetReadTimeout(fd, 5);
        const std::string head = ReadHead(fd);
        const std::string prefix = "\r\nRange: bytes=";
        const size_t range = head.find(prefix);
        if (range != std::string::npos) {
          const size_t at = range + prefix.size();
          // stoll stops at the dash for the first number and at the CR for the last one, so only
          // the two digit runs are read.
          const int64_t first = std::stoll(head.substr(at));
          const int64_t last = std::stoll(head.substr(head.find('-', at) + 1));
          ++requests_;
          const std::string reply = answer_(first, last);
          SendAll(fd, reply.data(), reply.size());
        }
        // Each connection carries one reply and is then closed, so the relay sees the bad answer
        // end rather than wait for more.
        close(fd);
      }
    });
  }
  // Join can take up to one Accept timeout, because the thread checks stop_ only between polls.
  ~WrongPeer() {
    stop_ = true;
    thread_.join();
  }
  uint16_t Port() const { return listener_.Port(); }
  int Requests() const { return requests_; }

 private:
  LoopbackListener listener_;
  Answer answer_;
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  std::thread thread_;
};

class StreamRelayTest : public ::testing::Test {
 protected:
  // The media is written once and a copy kept in memory, so every body can be compared with the
  // exact bytes. The users file holds the credentials the nginx peers and seed server check, and
  // the three folders are what the seed, tracker and CDN processes serve.
  void SetUp() override {
    media_ = Root() + "/media.bin";
    WriteOffsetMedia(media_, kMediaSize);
    mediaBytes_ = ReadFile(media_);
    users_ = Root() + "/users";
    std::ofstream(users_) << kPeerUser << ":{PLAIN}" << kPeerPassword << "\n"
                          << kSeedUser << ":{PLAIN}" << kSeedPassword << "\n";
    for (const char* folder : {"/seeds", "/tracker", "/cdn"}) mkdir((Root() + folder).c_str(), 0755);
  }
  // The hub closes first, so its streams end before the test's own player sockets are closed.
  void TearDown() override {
    if (hub_) hub_->Close();
    for (int fd : clients_) close(fd);
  }

  const std::string& Root() const { return tree_.Root(); }

  // `count` peers of the media in one nginx process (one role).
  std::unique_ptr<NginxProcess> StartPeers(const std::string& name, int count, const std::string& limitRate = "") {
    // The generator gets the ports the process was given and returns one peer server block per
    // port. With limitRate each block throttles its replies.
    auto peers = std::make_unique<NginxProcess>(Root() + "/" + name, count, [&](const std::vector<uint16_t>& ports) {
      std::string servers;
      for (uint16_t port : ports) servers += PeerServer(port, media_, users_, limitRate);
      return servers;
    });
    // EXPECT rather than ASSERT: the process is returned even if it failed to start, and later
    // checks report the failure.
    EXPECT_TRUE(peers->Running()) << name;
    return peers;
  }

  // The seed server, the tracker and the CDN host, one process each.
  void StartInfoServers() {
    // The tracker and CDN serve JSON lists from their own folders under different paths. StartHub
    // copies settings_, so this must run before it for the relay to know these three hosts.
    seedServer_ = std::make_unique<NginxProcess>(Root() + "/seed-server", 1, [&](const std::vector<uint16_t>& p) {
      return SeedServer(p[0], Root() + "/seeds", users_);
    });
    tracker_ = std::make_unique<NginxProcess>(Root() + "/tracker-server", 1, [&](const std::vector<uint16_t>& p) {
      return PeerListServer(p[0], "/tracker/stream_info.php", Root() + "/tracker");
    });
    cdn_ = std::make_unique<NginxProcess>(Root() + "/cdn-server", 1, [&](const std::vector<uint16_t>& p) {
      return PeerListServer(p[0], "/stream_info.php", Root() + "/cdn");
    });
    // A failed ASSERT returns from this void method before settings_ is touched, leaving the hosts
    // unset.
    ASSERT_TRUE(seedServer_->Running() && tracker_->Running() && cdn_->Running());
    settings_.seedHost = StreamHost{"127.0.0.1", seedServer_->Port()};
    settings_.trackerHost = StreamHost{"127.0.0.1", tracker_->Port()};
    settings_.cdnHost = StreamHost{"127.0.0.1", cdn_->Port()};
  }

  // The seed of kFile (info hash 0x01 0x02 ... 0x14) and the lists for that hash.
  static constexpr char kHash[] = "0102030405060708090a0b0c0d0e0f1011121314";
  // The seed server finds the seed as kFile plus ".seed" in the seeds folder.
  void WriteSeed(const std::string& bytes) { std::ofstream(Root() + "/seeds/" + kFile + ".seed") << bytes; }
  // Bytes 1 to 20 are exactly the hash that kHash spells in hex, so the list files written under
  // kHash are the ones the relay asks for.
  void WriteGoodSeed() {
    std::string hash;
    for (char c = 1; c <= 20; ++c) hash.push_back(c);
    WriteSeed("d9:info_hash" + Bencoded(hash) + "e");
  }
  // Lists are stored under the hex info hash, so the tracker and CDN answer by hash rather than by
  // file name.
  void WriteList(const std::string& folder, const std::string& json) {
    std::ofstream(Root() + "/" + folder + "/" + kHash + ".json") << json;
  }
  static std::string ListOf(const std::vector<uint16_t>& ports) {
    std::string json = R"({"result":"1","peers":[)";
    for (size_t i = 0; i < ports.size(); ++i) {
      json += (i ? "," : "") + std::string(R"({"ip":"127.0.0.1","port":)") + std::to_string(ports[i]) + "}";
    }
    return json + "]}";
  }

  // settings_ is copied here, so each test changes it (loopback, seed host) before this call. A
  // short httpIdleMs lets one test check that streams outlive the idle limit.
  void StartHub(uint32_t httpIdleMs = WebConnectionLimits::kHttpIdleMs) {
    LauncherSettings settings = tree_.Settings();
    settings.stream = settings_;
    CCommunication::Options options;
    options.printIdentity = false;
    options.connectionLimits.httpIdleMs = httpIdleMs;
    hub_ = std::make_unique<CCommunication>(settings, options);
    // Init must report 1 and a stream client must exist, or no stream test can run.
    ASSERT_EQ(hub_->Init(), 1);
    port_ = hub_->ListenPort();
    ASSERT_NE(hub_->StreamClient(), nullptr);
  }

  // The first peer's address and port travel in the query string, and the file name ends in the
  // media size.
  std::string StreamTarget(uint16_t firstPeerPort, const std::string& file = kFile,
                           const std::string& ip = "127.0.0.1") const {
    return "/_http_stream?file=" + file + "&ip=" + ip + "&port=" + std::to_string(firstPeerPort);
  }
  std::string Url(const std::string& target) const { return "http://127.0.0.1:" + std::to_string(port_) + target; }

  struct Played {
    int exit = -1;
    std::string status;
    std::string body;
  };
  // curl as the player, with a Range when `range` is given.
  Played Curl(const std::string& target, const std::string& range = "") {
    // The counter is atomic because several players can run Curl at once. Each call then writes
    // its own body and status files.
    static std::atomic<int> serial{0};
    const std::string body = Root() + "/played-" + std::to_string(++serial);
    // -w %{http_code} writes the status code on its own, and it is read back from the status file.
    // -r adds a Range only when one is asked for.
    std::vector<std::string> argv = {"curl", "-s", "--max-time", "60", "-o", body, "-w", "%{http_code}"};
    if (!range.empty()) argv.insert(argv.end(), {"-r", range});
    argv.push_back(Url(target));
    const std::string status = body + ".status";
    Played played;
    played.exit = RunProgram(argv, status);
    played.status = ReadFile(status);
    played.body = ReadFile(body);
    return played;
  }

  // A plain socket as the player: the request sent, the response head read.
  int OpenStream(const std::string& target, const std::string& headers, HttpResponse& response) {
    // The fd goes into clients_ so TearDown closes it. The 20 s timeout stops a stuck read, and
    // only the head is read so the caller reads the body in the pieces it needs.
    const int fd = iocptest::Connect(port_);
    clients_.push_back(fd);
    SetReadTimeout(fd, 20);
    iocptest::SendAll(fd, GetRequest(port_, target, headers));
    response.head = ReadHead(fd);
    return fd;
  }

  // A count below zero means "to the end": Expected(400) is bytes 400 to 26214399.
  std::string Expected(int64_t from, int64_t count = -1) const {
    return mediaBytes_.substr(static_cast<size_t>(from), count < 0 ? std::string::npos : static_cast<size_t>(count));
  }

  launchertest::LauncherTree tree_;
  std::string media_;
  std::string mediaBytes_;
  std::string users_;
  // Loopback peers are allowed because every nginx peer listens on 127.0.0.1. The short timeouts
  // and stall limit keep the failure tests fast.
  StreamSettings settings_ = [] {
    StreamSettings s;
    s.peerCredential = std::string(kPeerUser) + ":" + kPeerPassword;
    s.seedCredential = std::string(kSeedUser) + ":" + kSeedPassword;
    s.allowLoopbackPeers = true;
    s.stallSeconds = kStallSeconds;
    s.connectTimeoutMs = 1000;
    s.exchangeTimeoutMs = 2000;
    return s;
  }();
  std::unique_ptr<NginxProcess> seedServer_;
  std::unique_ptr<NginxProcess> tracker_;
  std::unique_ptr<NginxProcess> cdn_;
  std::unique_ptr<CCommunication> hub_;
  uint16_t port_ = 0;
  std::vector<int> clients_;
};

TEST_F(StreamRelayTest, CurlGetsExactlyTheBytesOfItsRange) {
  const auto peer = StartPeers("peer", 1);
  StartHub();
  const std::string target = StreamTarget(peer->Port());

  // Even a request without a Range is answered 206.
  const Played whole = Curl(target);
  EXPECT_EQ(whole.status, "206");
  EXPECT_TRUE(whole.body == mediaBytes_) << "whole file: " << whole.body.size() << " bytes";
  const Played from400 = Curl(target, "400-");
  EXPECT_TRUE(from400.body == Expected(400)) << from400.body.size();
  const Played middle = Curl(target, "1000-2999");
  EXPECT_EQ(middle.status, "206");
  EXPECT_TRUE(middle.body == Expected(1000, 2000)) << middle.body.size();
  // A range starting at the size is past the last byte: it gets 416 and sends no request to the
  // peer.
  const Played atTheEnd = Curl(target, std::to_string(kMediaSize) + "-");
  EXPECT_EQ(atTheEnd.status, "416");

  // Every block request was a range request answered 206.
  const std::vector<PeerRequest> requests = Requests(*peer);
  // The whole file and the 400- range take three block requests each, 1000-2999 takes one, and the
  // 416 takes none.
  ASSERT_EQ(requests.size(), 3u + 3u + 1u);
  for (const PeerRequest& r : requests) {
    EXPECT_EQ(r.status, 206) << r.range;
    EXPECT_EQ(r.range.rfind("bytes=", 0), 0u) << r.range;
  }
  EXPECT_EQ(requests.back().range, "bytes=1000-2999");
}

TEST_F(StreamRelayTest, TheAnswerAndTheRangeLinesFollowThePlayersRange) {
  const auto peer = StartPeers("peer", 1);
  StartHub();
  HttpResponse response;
  const int fd = OpenStream(StreamTarget(peer->Port()), "Range: bytes=20971520-\r\n", response);
  // 20971520 is 20 MiB, so 26214400 - 20971520 = 5242880 bytes remain. The range closes at
  // 26214399, the last byte.
  EXPECT_EQ(response.head,
            "HTTP/1.1 206 Partial Content\r\nAccept-Ranges: bytes\r\nContent-Length: 5242880\r\n"
            "Content-Range: bytes 20971520-26214399/26214400\r\nConnection: Keep-Alive");
  EXPECT_TRUE(ReadExactly(fd, 5242880) == Expected(20971520));
  const std::vector<PeerRequest> requests = Requests(*peer);
  ASSERT_EQ(requests.size(), 1u);
  // The peer is asked for exactly the player's range, with its end filled in from the known size.
  EXPECT_EQ(requests[0].range, "bytes=20971520-26214399");
}

// The first peer refuses connections, so every byte has to come from the two tracker peers and the
// one CDN peer. All three are expected to serve blocks.
TEST_F(StreamRelayTest, ADeadFirstPeerBesideThreeListedPeersStillDelivers) {
  const auto listed = StartPeers("listed", 3);
  StartInfoServers();
  WriteGoodSeed();
  WriteList("tracker", ListOf({listed->Port(0), listed->Port(1)}));
  WriteList("cdn", ListOf({listed->Port(2)}));
  StartHub();
  const RefusedPort dead;
  const Played played = Curl(StreamTarget(dead.Port()));
  EXPECT_EQ(played.status, "206");
  EXPECT_TRUE(played.body == mediaBytes_) << played.body.size();
  std::set<uint16_t> used;
  for (const PeerRequest& r : Requests(*listed)) used.insert(r.port);
  EXPECT_EQ(used.size(), 3u);
  // The record lists the tracker's peers before the CDN host's.
  const auto record = hub_->StreamClient()->FindStreamInfo(kFile);
  ASSERT_NE(record, nullptr);
  ASSERT_EQ(record->peers.size(), 3u);
  EXPECT_EQ(record->peers[0].port, listed->Port(0));
  EXPECT_EQ(record->peers[2].port, listed->Port(2));

  // The record is cached: the same file again asks nobody; another file's record
  // replaces it, so the first file's seed is fetched again after that.
  const auto seedRequests = [this] { return seedServer_->LogLines().size(); };
  EXPECT_EQ(seedRequests(), 1u);
  EXPECT_TRUE(Curl(StreamTarget(dead.Port()), "26000000-").body == Expected(26000000));
  EXPECT_EQ(seedRequests(), 1u);
  EXPECT_EQ(tracker_->LogLines().size(), 1u);
  // A second file with its own first peer. Its record replaces kFile's, which FindStreamInfo then
  // no longer returns.
  const auto listedPeer = StartPeers("other", 1);
  EXPECT_TRUE(Curl(StreamTarget(listedPeer->Port(), "78_26214400"), "26000000-").body == Expected(26000000));
  EXPECT_EQ(seedRequests(), 2u);
  EXPECT_EQ(hub_->StreamClient()->FindStreamInfo(kFile), nullptr);
  EXPECT_TRUE(Curl(StreamTarget(dead.Port()), "26000000-").body == Expected(26000000));
  EXPECT_EQ(seedRequests(), 3u);
}

// The first peer serves at full speed, the slow one at 400 KB/s, and the stalling one at 4 MB/s
// until it is paused partway into a block.
TEST_F(StreamRelayTest, ASlowAndAStalledPeerAreDroppedAndOthersFinishTheirBlocks) {
  const auto first = StartPeers("first", 1);
  const auto slow = StartPeers("slow", 1, "400k");
  auto stalling = StartPeers("stalling", 1, "4m");
  StartInfoServers();
  WriteGoodSeed();
  WriteList("tracker", ListOf({slow->Port()}));
  WriteList("cdn", ListOf({stalling->Port()}));
  StartHub();
  // The stalling peer stops once it is well into a block.
  const uint64_t before = stalling->BytesWritten();
  std::atomic<bool> paused{false};
  // Pausing waits until the stalling peer has written more than 2 MiB since the hub started, so it
  // stops mid-block. WaitFor gives up after 30 s, and paused then stays false.
  std::thread stopper([&] {
    paused = WaitFor([&] { return stalling->BytesWritten() > before + 2 * 1024 * 1024; }, 30000);
    if (paused) stalling->Pause();
  });
  const Played played = Curl(StreamTarget(first->Port()));
  stopper.join();
  EXPECT_TRUE(paused);
  // Resumed so the nginx process runs again and its request can be read below.
  stalling->Resume();
  EXPECT_TRUE(played.body == mediaBytes_) << played.body.size();

  // Each was dropped with its block unfinished: the slow one at its first two-second
  // check, the stalled one after the stall limit.
  ASSERT_TRUE(WaitFor([&] { return !Requests(*stalling).empty(); }));
  const std::vector<PeerRequest> slowRequests = Requests(*slow);
  ASSERT_EQ(slowRequests.size(), 1u);
  // Each dropped peer logs fewer bytes than a full block. The slow peer's time falls around the
  // first two-second check, and the stalled one lasts at least kStallSeconds.
  EXPECT_LT(slowRequests[0].bytes, BLOCK_SIZE);
  EXPECT_GE(slowRequests[0].seconds, 1.5);
  EXPECT_LT(slowRequests[0].seconds, 4.0);
  const std::vector<PeerRequest> stalledRequests = Requests(*stalling);
  ASSERT_EQ(stalledRequests.size(), 1u);
  EXPECT_LT(stalledRequests[0].bytes, BLOCK_SIZE);
  EXPECT_GE(stalledRequests[0].seconds, kStallSeconds);
  // Their peers are forgotten for later streams of the file.
  const auto record = hub_->StreamClient()->FindStreamInfo(kFile);
  ASSERT_NE(record, nullptr);
  EXPECT_TRUE(record->peers.empty());
}

TEST_F(StreamRelayTest, TwelveListedPeersGiveAtMostTenSessions) {
  const auto first = StartPeers("first", 1);
  const auto listed = StartPeers("listed", 12);
  StartInfoServers();
  WriteGoodSeed();
  WriteList("tracker", ListOf(listed->Ports()));
  StartHub();
  HttpResponse response;
  const int fd = OpenStream(StreamTarget(first->Port()), "", response);
  EXPECT_TRUE(ReadExactly(fd, kMediaSize) == mediaBytes_);
  // Delivered; the sessions stay until the player goes.
  EXPECT_EQ(hub_->StreamClient()->SessionCount(), 10u);
  std::set<uint16_t> used;
  for (const PeerRequest& r : Requests(*listed)) used.insert(r.port);
  EXPECT_LE(used.size(), 9u);
}

TEST_F(StreamRelayTest, FourStreamsAtOnceAreEachWhole) {
  const auto peers = StartPeers("peers", 2);
  StartHub();
  std::vector<Played> played(4);
  std::vector<std::thread> players;
  for (size_t i = 0; i < played.size(); ++i) {
    // Two players share each peer. The fourth asks for 400-, so ranged and whole streams run side
    // by side.
    players.emplace_back([&, i] { played[i] = Curl(StreamTarget(peers->Port(i % 2)), i == 3 ? "400-" : ""); });
  }
  for (auto& player : players) player.join();
  for (size_t i = 0; i < played.size(); ++i) {
    EXPECT_TRUE(played[i].body == (i == 3 ? Expected(400) : mediaBytes_)) << i << ": " << played[i].body.size();
  }
}

TEST_F(StreamRelayTest, APlayerLeavingMidStreamFreesEveryPeerSessionAndBuffer) {
  const auto first = StartPeers("first", 1, "8m");
  const auto listed = StartPeers("listed", 3, "8m");
  StartInfoServers();
  WriteGoodSeed();
  WriteList("tracker", ListOf(listed->Ports()));
  StartHub();
  // The pooled session count before the stream. Once the player leaves, the pool must return to
  // this level.
  const uint32_t pooledBefore = CTCPSession::InUse();
  HttpResponse response;
  const int fd = OpenStream(StreamTarget(first->Port()), "", response);
  EXPECT_TRUE(ReadExactly(fd, 1024 * 1024) == Expected(0, 1024 * 1024));
  EXPECT_GT(hub_->StreamClient()->SessionCount(), 0u);
  EXPECT_EQ(hub_->StreamCount(), 1u);
  // Removed from clients_ so TearDown does not close the fd a second time.
  std::erase(clients_, fd);
  close(fd);
  EXPECT_TRUE(WaitFor([&] { return hub_->StreamClient()->SessionCount() == 0; }));
  EXPECT_TRUE(WaitFor([&] { return CTCPSession::InUse() <= pooledBefore; }));
  EXPECT_EQ(hub_->StreamCount(), 0u);
}

TEST_F(StreamRelayTest, AStreamLongerThanTheIdleLimitIsDeliveredWhole) {
  // Four MiB from a peer at 2 MB/s take two seconds; idle connections end after 300 ms.
  const auto peer = StartPeers("peer", 1, "2m");
  // The 300 ms idle limit is far below the two seconds the body takes, so a stream waiting on its
  // peer must not be ended as idle.
  StartHub(300);
  const Played played = Curl(StreamTarget(peer->Port()), "0-4194303");
  EXPECT_EQ(played.status, "206");
  EXPECT_TRUE(played.body == Expected(0, 4194304)) << played.body.size() << " bytes";
}

TEST_F(StreamRelayTest, RefusedRequestsContactNoPeer) {
  settings_.allowLoopbackPeers = false;
  StartHub();
  LoopbackListener peer;
  const std::string loopback = "/_http_stream?file=77_1000&ip=127.0.0.1&port=" + std::to_string(peer.Port());
  const struct {
    const char* target;
    const char* headers;
    const char* status;
  } cases[] = {
      {"/_http_stream?file=77_1000%0D%0AX:%20y&ip=10.0.0.5&port=8080", "", "HTTP/1.1 400 Bad Request"},
      {"/_http_stream?file=77_1000&ip=127.1&port=8080", "", "HTTP/1.1 400 Bad Request"},
      {"/_http_stream?file=77_1000&ip=0.0.0.0&port=8080", "", "HTTP/1.1 400 Bad Request"},
      {"/_http_stream?file=77_1000&ip=224.0.0.1&port=8080", "", "HTTP/1.1 400 Bad Request"},
      {"/_http_stream?file=77_1000&ip=255.255.255.255&port=8080", "", "HTTP/1.1 400 Bad Request"},
      {loopback.c_str(), "", "HTTP/1.1 400 Bad Request"},
      {"/_http_stream?file=77_1000&ip=10.0.0.5&port=0", "", "HTTP/1.1 400 Bad Request"},
      {"/_http_stream?file=77_1000&ip=10.0.0.5&port=65536", "", "HTTP/1.1 400 Bad Request"},
      {"/_http_stream?file=77_1000&ip=10.0.0.5&port=8080&x=1", "", "HTTP/1.1 400 Bad Request"},
      {"/_http_stream?file=771000&ip=10.0.0.5&port=8080", "", "HTTP/1.1 400 Bad Request"},
      {"/_http_stream?file=77_1000&ip=10.0.0.5&port=8080", "Origin: http://pages.test\r\n", "HTTP/1.1 403 Forbidden"},
      {"/_http_stream?file=77_1000&ip=10.0.0.5&port=8080", "Sec-Fetch-Site: cross-site\r\n",
       "HTTP/1.1 403 Forbidden"},
      {"/_http_stream?file=77_1000&ip=10.0.0.5&port=8080", "Referer: http://evil.test/\r\n",
       "HTTP/1.1 403 Forbidden"},
  };
  // One kept connection carries every 400; a 403 closes its connection, so the next
  // request comes on a new one.
  int fd = -1;
  for (const auto& c : cases) {
    if (fd < 0) {
      fd = iocptest::Connect(port_);
      clients_.push_back(fd);
    }
    iocptest::SendAll(fd, GetRequest(port_, c.target, c.headers));
    EXPECT_EQ(ReadResponse(fd).StatusLine(), c.status) << c.target << " " << c.headers;
    // A 403 closes its connection, so fd is reset and the next case connects again.
    if (std::string_view(c.status).find("403") != std::string_view::npos) fd = -1;
  }
  EXPECT_EQ(hub_->StreamClient()->SessionCount(), 0u);
  EXPECT_EQ(hub_->StreamCount(), 0u);
  // Accept times out after 100 ms, which shows the refused loopback target was never dialed.
  EXPECT_LT(peer.Accept(100), 0);
}

// Both lists would name the listed peer, so any use of it shows that the tracker or CDN was asked
// despite a bad seed.
TEST_F(StreamRelayTest, SeedsWithoutAnInfoHashAskNoTrackerAndTheFirstPeerServesAlone) {
  const auto first = StartPeers("first", 1);
  const auto listed = StartPeers("listed", 1);
  StartInfoServers();
  WriteList("tracker", ListOf({listed->Port()}));
  WriteList("cdn", ListOf({listed->Port()}));
  StartHub();
  const std::string twenty(20, 'h');
  const struct {
    const char* what;
    std::string seed;
  } cases[] = {
      {"empty", ""},
      {"x", "x"},
      {"truncated", "d9:info_hash" + Bencoded(twenty).substr(0, 10)},
      {"an integer info_hash", "d9:info_hashi7ee"},
      {"a list root", "l9:info_hash" + Bencoded(twenty) + "e"},
  };
  for (const auto& c : cases) {
    WriteSeed(c.seed);
    // The cache is cleared so each case fetches the seed again: five cases give five seed log
    // lines and five first-peer requests.
    hub_->StreamClient()->ClearStreamInfoCache();
    const Played played = Curl(StreamTarget(first->Port()), "26000000-");
    EXPECT_TRUE(played.body == Expected(26000000)) << c.what;
  }
  EXPECT_EQ(seedServer_->LogLines().size(), 5u);
  EXPECT_TRUE(tracker_->LogLines().empty());
  EXPECT_TRUE(cdn_->LogLines().empty());
  EXPECT_TRUE(listed->LogLines().empty());
  EXPECT_EQ(Requests(*first).size(), 5u);
}

TEST_F(StreamRelayTest, PeerListsLoseTheirBadEntries) {
  const auto first = StartPeers("first", 1);
  const auto listed = StartPeers("listed", 2);
  StartInfoServers();
  WriteGoodSeed();
  const std::string good = std::to_string(listed->Port(0));
  // Only the last entry survives. The first gives its port as a string, the second overflows, 7
  // and the bare string are not objects, and localhost is a host name.
  WriteList("tracker", R"({"result":"1","peers":[{"ip":"127.0.0.1","port":")" + good + R"("},)"
                       R"({"ip":"127.0.0.1","port":4294967296},7,"127.0.0.1",{"ip":"localhost","port":)" +
                           good + R"(},{"ip":"127.0.0.1","port":)" + good + "}]}");
  // The CDN reply is an array, not an object, so the whole reply is refused and listed->Port(1) is
  // never used.
  WriteList("cdn", R"([{"ip":"127.0.0.1","port":)" + std::to_string(listed->Port(1)) + "}]");
  StartHub();
  const Played played = Curl(StreamTarget(first->Port()));
  EXPECT_TRUE(played.body == mediaBytes_);
  const auto record = hub_->StreamClient()->FindStreamInfo(kFile);
  ASSERT_NE(record, nullptr);
  ASSERT_EQ(record->peers.size(), 1u);
  EXPECT_EQ(record->peers[0].port, listed->Port(0));
  for (const PeerRequest& r : Requests(*listed)) EXPECT_EQ(r.port, listed->Port(0));
}

TEST_F(StreamRelayTest, ASilentSeedServerDelaysTheStartByItsTimeOutWhileOtherRequestsAreServed) {
  const auto first = StartPeers("first", 1);
  // A seed host that never accepts, so the seed fetch can only end by its connect timeout.
  const NeverAcceptingPort silent;
  settings_.seedHost = StreamHost{"127.0.0.1", silent.Port()};
  StartHub();
  const auto start = std::chrono::steady_clock::now();
  std::thread player([&] {
    const Played played = Curl(StreamTarget(first->Port()), "26000000-");
    EXPECT_TRUE(played.body == Expected(26000000));
  });
  // Meanwhile the launcher answers pages.
  for (int i = 0; i < 3; ++i) {
    const int fd = iocptest::Connect(port_);
    clients_.push_back(fd);
    iocptest::SendAll(fd, GetRequest(port_, "/?callback=cb&method=connect"));
    EXPECT_EQ(ReadResponse(fd).body, R"(cb({"result":"connected"}))");
  }
  player.join();
  // The player's start can come no sooner than the seed connect timeout, while the three page
  // requests above were answered during the wait.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(settings_.connectTimeoutMs));
}

TEST_F(StreamRelayTest, PeersThatAnswerOtherBytesAreDroppedAndNothingOfThemReachesThePlayer) {
  const auto first = StartPeers("first", 1);
  const std::string& media = mediaBytes_;
  auto part = [&media](int64_t from, int64_t count) { return media.substr(static_cast<size_t>(from), count); };
  // Answers 200 with the whole file's length instead of the block.
  const WrongPeer whole([&](int64_t, int64_t) {
    return "HTTP/1.1 200 OK\r\nContent-Length: 26214400\r\n\r\n" + part(0, 100000);
  });
  // Shifts both the Content-Range and the bytes by eight, so the data is real but misplaced.
  const WrongPeer shifted([&](int64_t first, int64_t last) {
    return "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string(first + 8) + "-" +
           std::to_string(last + 8) + "/26214400\r\n\r\n" + part(first + 8, 100000);
  });
  // Sends the right block with no Content-Range, followed by extra bytes past its end.
  const WrongPeer overlong([&](int64_t first, int64_t last) {
    return "HTTP/1.1 206 Partial Content\r\n\r\n" + part(first, last - first + 1) + "garbage past the block";
  });
  StartInfoServers();
  WriteGoodSeed();
  WriteList("tracker", ListOf({whole.Port(), shifted.Port(), overlong.Port()}));
  StartHub();
  const Played played = Curl(StreamTarget(first->Port()));
  EXPECT_TRUE(played.body == mediaBytes_) << played.body.size();
  // Each wrong peer is asked once and then dropped. The record keeps none of them, and the
  // player's body shows none of their bytes.
  EXPECT_EQ(whole.Requests(), 1);
  EXPECT_EQ(shifted.Requests(), 1);
  EXPECT_EQ(overlong.Requests(), 1);
  const auto record = hub_->StreamClient()->FindStreamInfo(kFile);
  ASSERT_NE(record, nullptr);
  EXPECT_TRUE(record->peers.empty());
}

TEST_F(StreamRelayTest, APeerThatNeverAcceptsIsGivenUpAfterTheStallLimit) {
  const auto listed = StartPeers("listed", 1);
  const NeverAcceptingPort unanswered;
  StartInfoServers();
  WriteGoodSeed();
  WriteList("tracker", ListOf({listed->Port()}));
  StartHub();
  HttpResponse response;
  // The first peer never accepts, so the listed peer must serve the whole file.
  const int fd = OpenStream(StreamTarget(unanswered.Port()), "", response);
  EXPECT_TRUE(ReadExactly(fd, kMediaSize) == mediaBytes_);
  const auto start = std::chrono::steady_clock::now();
  // Only the stuck session has to go, and it must do so within kStallSeconds plus two seconds. One
  // session stays, because sessions last until the player leaves.
  EXPECT_TRUE(WaitFor([&] { return hub_->StreamClient()->SessionCount() == 1; }, (kStallSeconds + 3) * 1000))
      << hub_->StreamClient()->SessionCount() << " sessions";
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(kStallSeconds + 2));
}

TEST_F(StreamRelayTest, AKeptConnectionTakesANewStreamOnceTheFirstIsDeliveredAndEndsOnAnEarlierRequest) {
  const auto peer = StartPeers("peer", 1, "8m");
  StartHub();
  HttpResponse response;
  const int fd = OpenStream(StreamTarget(peer->Port()), "Range: bytes=26000000-\r\n", response);
  EXPECT_TRUE(ReadExactly(fd, 214400) == Expected(26000000));
  // The player may hold the last byte before the launcher has seen its send complete;
  // a request before that counts as one in the middle of the body.
  ASSERT_TRUE(WaitFor([&] { return hub_->UndeliveredStreamCount() == 0; }));
  // The same kept connection now asks for a new range, which must be answered as a fresh stream.
  iocptest::SendAll(fd, GetRequest(port_, StreamTarget(peer->Port()), "Range: bytes=400-\r\n"));
  response.head = ReadHead(fd);
  EXPECT_NE(response.head.find("Content-Range: bytes 400-26214399/26214400"), std::string::npos) << response.head;
  EXPECT_TRUE(ReadExactly(fd, 1000) == Expected(400, 1000));
  // A request in the middle of a body: no answer could follow it.
  iocptest::SendAll(fd, GetRequest(port_, "/?callback=cb&method=connect"));
  // A page request in the middle of a body ends the connection, and every session and stream it
  // held is freed.
  EXPECT_TRUE(iocptest::SeesEnd(fd, 10000));
  EXPECT_TRUE(WaitFor([&] { return hub_->StreamClient()->SessionCount() == 0 && hub_->StreamCount() == 0; }));
}

TEST_F(StreamRelayTest, ClosingTheHubMidStreamEndsEveryPeerSessionAndPlayer) {
  const auto peers = StartPeers("peers", 3, "8m");
  StartInfoServers();
  WriteGoodSeed();
  WriteList("tracker", ListOf({peers->Port(1), peers->Port(2)}));
  StartHub();
  HttpResponse response;
  const int fd = OpenStream(StreamTarget(peers->Port(0)), "", response);
  EXPECT_TRUE(ReadExactly(fd, 1024 * 1024) == Expected(0, 1024 * 1024));
  // Close must report 1 and end the player's connection, drop the stream client and return every
  // pooled session.
  EXPECT_EQ(hub_->Close(), 1);
  EXPECT_TRUE(iocptest::SeesEnd(fd, 10000));
  EXPECT_EQ(hub_->StreamClient(), nullptr);
  EXPECT_EQ(hub_->StreamCount(), 0u);
  EXPECT_EQ(CTCPSession::InUse(), 0u);
}

}  // namespace
