/*
 * Builds a stream's peer record. Fetch fills it with the request's first peer and file, downloads
 * the file's seed file from the seed host, and reads its info hash as hex. It then asks the
 * tracker, and after it the CDN host, for the peers of that hash, and appends both answers to one
 * list. Every GET runs with the limits from Limits: the configured connect and exchange timeouts
 * and the stop object. A host that is not set, an empty download or a failed reply skips only that
 * step and keeps whatever was already found.
 */
#include "launcher/stream/StreamInfoFetcher.h"

#include "launcher/Codecs.h"
#include "launcher/LauncherTrace.h"
#include "launcher/stream/PeerListReply.h"
#include "launcher/stream/SeedFile.h"

namespace {

constexpr char kSeedFolder[] = "/QuenbySeeds";
constexpr char kTrackerPath[] = "/tracker/stream_info.php";
constexpr char kCdnPath[] = "/stream_info.php";

}  // namespace

CStreamInfoFetcher::CStreamInfoFetcher(const StreamSettings& settings, const platform::PollableStop* stop)
    : settings_(settings), stop_(stop) {}

HttpGetLimits CStreamInfoFetcher::Limits() const {
  HttpGetLimits limits;
  limits.connectTimeoutMs = settings_.connectTimeoutMs;
  limits.exchangeTimeoutMs = settings_.exchangeTimeoutMs;
  limits.stop = stop_;
  return limits;
}

std::shared_ptr<_GRID_INFO> CStreamInfoFetcher::Fetch(const _STREAM_REQUEST& request) {
  auto record = std::make_shared<_GRID_INFO>();
  record->firstPeerAddress = request.peerAddress;
  record->firstPeerPort = request.port;
  record->file = request.file;
  // An empty hash (no seed host, nothing downloaded, or no hash in the seed) skips both queries,
  // so the record keeps only its first peer.
  const std::string hash = GetSeedInfoHash(request.file);
  if (!hash.empty()) {
    // Both lists are asked whatever the first answered.
    QueryStreamPeers(settings_.trackerHost, kTrackerPath, hash, record->peers);
    QueryStreamPeers(settings_.cdnHost, kCdnPath, hash, record->peers);
  }
  return record;
}

std::string CStreamInfoFetcher::GetSeedInfoHash(const std::string& fileKey) {
  std::string seed;
  // The seed name is the file key with ".seed" appended, e.g. "77_1000" becomes "77_1000.seed".
  if (!DownloadSeedFile(fileKey + ".seed", seed)) return std::string();
  const std::optional<std::string> hash = ReadSeedInfoHash(seed);
  return hash ? HexEncode(*hash) : std::string();
}

int CStreamInfoFetcher::DownloadSeedFile(const std::string& seedName, std::string& bytes) {
  if (!settings_.seedHost.IsSet()) return 0;
  const std::string path = std::string(kSeedFolder) + "/" + seedName + "/download";
  const int64_t length = HttpGetWithBasicAuth(settings_.seedHost.host, settings_.seedHost.port, path,
                                              Base64Encode(settings_.seedCredential), bytes, Limits());
  Trace("Seed file: %lld bytes", static_cast<long long>(length));
  // A length of zero or less (a failed GET or an empty body) counts as no seed file.
  return length > 0 ? 1 : 0;
}

bool CStreamInfoFetcher::QueryStreamPeers(const StreamHost& host, const std::string& path, const std::string& hash,
                                          std::vector<_PEER_INFO>& peers) {
  if (!host.IsSet()) return false;
  std::string body;
  // The hash is hex, so it goes into the query string unescaped; a result of zero or less returns
  // false without touching `peers`.
  if (HttpGet(host.host, host.port, path + "?info_hash=" + hash, body, Limits()) <= 0) return false;
  return ParsePeerListReply(body, settings_.allowLoopbackPeers, peers);
}
