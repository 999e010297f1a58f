// Finding a stream's peers: the info hash from the file's seed file (seed server),
// then the peers the tracker and the CDN host list for that hash. Each request is a
// bounded blocking GET on the calling request worker; a step that fails leaves the
// stream to the peers found so far (at least the first peer of the request).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "launcher/stream/BlockingHttpGet.h"
#include "launcher/stream/StreamRequest.h"
#include "launcher/stream/StreamSettings.h"

class CStreamInfoFetcher {
 public:
  CStreamInfoFetcher(const StreamSettings& settings, const platform::PollableStop* stop);

  // A new stream information record for the request's file: its first peer and the
  // listed peers (none when the seed file gives no info hash).
  std::shared_ptr<_GRID_INFO> Fetch(const _STREAM_REQUEST& request);

  // The lower-case hex info hash of the file's seed; empty on any failure.
  std::string GetSeedInfoHash(const std::string& fileKey);
  // 1 when the seed server answered a non-empty body (into `bytes`), else 0.
  int DownloadSeedFile(const std::string& seedName, std::string& bytes);
  // Appends the peers `host` lists at `path` for `hash`; true when its result was "1".
  bool QueryStreamPeers(const StreamHost& host, const std::string& path, const std::string& hash,
                        std::vector<_PEER_INFO>& peers);

 private:
  HttpGetLimits Limits() const;

  const StreamSettings& settings_;
  const platform::PollableStop* stop_;
};
