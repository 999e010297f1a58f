// The road of a stream through the vellicore-launcher program: its configuration
// names the seed server, the tracker and the peers (nginx), and ffprobe and ffmpeg
// play an MP4 (its index at the end) through /_http_stream.
#include <gtest/gtest.h>

#include <string>

#include "platform/storage/ConfigFile.h"
#include "tests/launcher/LauncherProcess.h"
#include "tests/launcher/stream/StreamTestSupport.h"

namespace {

using namespace streamtest;
using launchertest::LauncherProcess;

// The path to the launcher binary, supplied by the build.
constexpr char kProgram[] = VELLICORE_LAUNCHER_PROGRAM;

// SetUp makes the movie and the Basic authorization users file. StartLauncher writes the
// configuration, starts the launcher and reads the port it listens on. Output runs a player and
// returns what it printed.
class StreamRoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    movie_ = Root() + "/movie.mp4";
    // About 25 MiB in about a second: noise keeps mpeg4 from compressing it away.
    ASSERT_EQ(RunProgram({"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                          "testsrc=size=640x480:rate=25:duration=5", "-vf", "noise=alls=15:allf=t", "-c:v", "mpeg4",
                          "-q:v", "2", movie_},
                         ""),
              0);
    struct stat info {};
    ASSERT_EQ(stat(movie_.c_str(), &info), 0);
    // The digits after the underscore are what the query parser takes as the size, so they must be
    // the real byte count. A movie of 26000000 bytes is named "movie-5_26000000".
    file_ = "movie-5_" + std::to_string(info.st_size);
    users_ = Root() + "/users";
    // The {PLAIN} scheme of the users file that auth_basic_user_file reads. The peers and the seed
    // server share this one file, so both credentials are in it.
    std::ofstream(users_) << kPeerUser << ":{PLAIN}" << kPeerPassword << "\n"
                          << kSeedUser << ":{PLAIN}" << kSeedPassword << "\n";
  }

  const std::string& Root() const { return tree_.Root(); }

  std::unique_ptr<LauncherProcess> StartLauncher(const std::map<std::string, std::string>& streamKeys) {
    const std::string config = Root() + "/launcher.conf";
    std::map<std::string, std::string> values = {{"request_cipher_key", launchertest::kCipherKey},
                                                 {"allowed_web_origins", launchertest::kAllowedOrigin}};
    // insert does not overwrite keys already present, so no stream key can replace the cipher key
    // or the allowed origins.
    values.insert(streamKeys.begin(), streamKeys.end());
    EXPECT_TRUE(platform::ConfigFile::Save(config, values));
    // Every folder the launcher uses lies under the test root, and its first port is one that is
    // free at this moment.
    auto launcher = std::make_unique<LauncherProcess>(
        std::vector<std::string>{kProgram},
        std::map<std::string, std::string>{{"VELLICORE_LAUNCHER_CONFIG", config},
                                           {"VELLICORE_COMMON_APPDATA", tree_.RequestFolder()},
                                           {"VELLICORE_PROGRAM_FILES", Root() + "/pf"},
                                           {"VELLICORE_CONFIG_DIR", Root() + "/config"},
                                           {"VELLICORE_RUNTIME_DIR", Root() + "/run"},
                                           {"VELLICORE_LAUNCHER_FIRST_PORT", std::to_string(FreeLoopbackPort())}});
    const std::string line = launcher->WaitForLine("listen_port=");
    EXPECT_FALSE(line.empty()) << launcher->Output();
    // 12 is the length of "listen_port=". When the line never comes the port stays 0, and the
    // test's ASSERT_NE on it stops the run.
    port_ = line.empty() ? 0 : static_cast<uint16_t>(std::stoi(line.substr(line.find("listen_port=") + 12)));
    return launcher;
  }

  std::string Output(const std::vector<std::string>& argv) {
    // The counter gives each run its own file (out-1, out-2, ...), so one output does not
    // overwrite another.
    const std::string out = Root() + "/out-" + std::to_string(++runs_);
    EXPECT_EQ(RunProgram(argv, out, 120000), 0) << argv.front();
    return ReadFile(out);
  }

  launchertest::LauncherTree tree_;
  std::string movie_;
  std::string file_;
  std::string users_;
  uint16_t port_ = 0;
  int runs_ = 0;
};

TEST_F(StreamRoadTest, FfprobeAndFfmpegPlayAMovieThroughTheLauncher) {
  // There are three peers, each a server block on its own port serving the movie behind Basic
  // authorization.
  NginxProcess peers(Root() + "/peers", 3, [&](const std::vector<uint16_t>& ports) {
    std::string servers;
    for (uint16_t port : ports) servers += PeerServer(port, movie_, users_);
    return servers;
  });
  NginxProcess seedServer(Root() + "/seed-server", 1, [&](const std::vector<uint16_t>& p) {
    return SeedServer(p[0], Root() + "/seeds", users_);
  });
  NginxProcess tracker(Root() + "/tracker-server", 1, [&](const std::vector<uint16_t>& p) {
    return PeerListServer(p[0], "/tracker/stream_info.php", Root() + "/tracker");
  });
  ASSERT_TRUE(peers.Running() && seedServer.Running() && tracker.Running());
  mkdir((Root() + "/seeds").c_str(), 0755);
  mkdir((Root() + "/tracker").c_str(), 0755);
  std::ofstream(Root() + "/seeds/" + file_ + ".seed") << "d9:info_hash" << Bencoded("abcdefghijklmnopqrst") << "e";
  // The tracker serves <info_hash>.json, so this answer lists peers 1 and 2. Peer 0 is the peer
  // named in the player's URL.
  std::ofstream(Root() + "/tracker/6162636465666768696a6b6c6d6e6f7071727374.json")
      << R"({"result":"1","peers":[{"ip":"127.0.0.1","port":)" << peers.Port(1) << R"(},{"ip":"127.0.0.1","port":)"
      << peers.Port(2) << "}]}";

  auto launcher = StartLauncher({{"stream_seed_host", "127.0.0.1:" + std::to_string(seedServer.Port())},
                                 {"stream_tracker_host", "127.0.0.1:" + std::to_string(tracker.Port())},
                                 {"stream_seed_credential", std::string(kSeedUser) + ":" + kSeedPassword},
                                 {"stream_peer_credential", std::string(kPeerUser) + ":" + kPeerPassword},
                                 {"stream_allow_loopback_peers", "1"},
                                 {"stream_stall_seconds", "3"}});
  ASSERT_NE(port_, 0);
  const std::string url = "http://127.0.0.1:" + std::to_string(port_) + "/_http_stream?file=" + file_ +
                          "&ip=127.0.0.1&port=" + std::to_string(peers.Port(0));

  const std::vector<std::string> duration = {"ffprobe", "-v", "error", "-show_entries", "format=duration",
                                             "-of", "csv=p=0"};
  std::vector<std::string> probe = duration;
  probe.push_back(url);
  std::vector<std::string> probeLocal = duration;
  probeLocal.push_back(movie_);
  const std::string relayed = Output(probe);
  // The duration probed through the relay must match the one probed from the local file.
  EXPECT_EQ(relayed, "5.000000\n");
  EXPECT_EQ(relayed, Output(probeLocal));

  // ffmpeg reads every frame (and the index at the end) through the relay.
  const std::vector<std::string> digest = {"ffmpeg", "-v", "error", "-i"};
  std::vector<std::string> play = digest;
  // Copying the video stream into the md5 muxer hashes its packets, so equal digests mean the
  // relay delivered the same video data.
  play.insert(play.end(), {url, "-map", "0:v", "-c", "copy", "-f", "md5", "-"});
  std::vector<std::string> playLocal = digest;
  playLocal.insert(playLocal.end(), {movie_, "-map", "0:v", "-c", "copy", "-f", "md5", "-"});
  const std::string md5 = Output(play);
  EXPECT_EQ(md5.rfind("MD5=", 0), 0u) << md5;
  EXPECT_EQ(md5, Output(playLocal));

  // Every block request was a range request answered 206, by the first and the
  // listed peers alike.
  const std::vector<PeerRequest> requests = Requests(peers);
  EXPECT_FALSE(requests.empty());
  // The access log of every peer shows each request as a range request answered 206.
  for (const PeerRequest& r : requests) {
    EXPECT_EQ(r.status, 206) << r.range;
    EXPECT_EQ(r.range.rfind("bytes=", 0), 0u);
  }
  const std::string output = launcher->Output();
  // The launcher logs the request line with the query values stripped, and neither password ever
  // appears in its output.
  EXPECT_NE(output.find("RecvData : GET /_http_stream?file&ip&port HTTP/1.1"), std::string::npos);
  EXPECT_EQ(output.find(kPeerPassword), std::string::npos);
  EXPECT_EQ(output.find(kSeedPassword), std::string::npos);
  // A newline on the launcher's input is expected to end it with status 0 within 20 seconds.
  launcher->Type("\n");
  EXPECT_EQ(launcher->Wait(20000), 0) << launcher->Output();
}

}  // namespace
