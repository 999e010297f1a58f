/*
 * Runs the launcher's hub. Init builds the identity, then hands the web server its identity,
 * origins, limits, request workers and the hub itself. It then starts the workers and the stream
 * client and binds the first free port from the configured one upward. Close swaps the state to
 * closed once and tears down in a fixed order: the shared stop first, then the workers, the stream
 * client and the server, and last the stream map. The create and delete stream methods keep that
 * map, keyed by connection and guarded by streamsLock_, and the serial decides whether a delete
 * still refers to the current entry.
 */
#include "launcher/Communication.h"

#include "launcher/LauncherTrace.h"
#include "launcher/stream/SessionManager.h"
#include "launcher/stream/StreamInfoFetcher.h"
#include "launcher/stream/WebEngineClient.h"
#include "launcher/web/StreamPlayerLink.h"
#include "launcher/web/WebEngineServer.h"
#include "launcher/web/WebUserRef.h"

namespace {

// Values of state_: Init and CreateStreamSessionManager act only while it holds kOpen, and Close
// moves it to kClosed.
constexpr int kOpen = 0;
constexpr int kClosed = 2;

// The pages look for the launcher from the first port upward: whoever reads the
// console learns what holds the ports below the one taken.
void TraceSkippedPorts(uint16_t firstPort, uint16_t port) {
  // Nothing is traced when no first port was set or the server took the first port itself.
  if (firstPort == 0 || port <= firstPort) return;
  // Widened to unsigned to match the %u formats; e.g. first 20790 and taken 20793 trace "Ports
  // 20790 to 20792 are taken".
  const unsigned first = firstPort;
  const unsigned taken = port;
  if (taken == first + 1) {
    Trace("Port %u is taken: listening on %u instead", first, taken);
  } else {
    Trace("Ports %u to %u are taken: listening on %u instead", first, taken - 1, taken);
  }
}

}  // namespace

// Delegates with default-constructed Options.
CCommunication::CCommunication(LauncherSettings settings) : CCommunication(std::move(settings), Options()) {}

// The hand-off gets the folder, updater and player settings, the session source, the finder and
// the pause, and it shares stop_, which Close sets first.
CCommunication::CCommunication(LauncherSettings settings, Options options)
    : settings_(std::move(settings)), options_(std::move(options)), workers_(*this) {
  CRequestHandOff::Options handOff;
  handOff.requestFolder = settings_.requestFolder;
  handOff.updaterPath = settings_.updaterPath;
  handOff.mediaPlayerName = settings_.mediaPlayerName;
  handOff.sessions = options_.sessions;
  handOff.finder = options_.finder;
  handOff.pauseMs = options_.pauseMs;
  handOff_ = std::make_unique<CRequestHandOff>(std::move(handOff), stop_);
}

CCommunication::~CCommunication() { Close(); }

int CCommunication::Init() {
  // A second Init, or one after Close, does nothing and reports 0.
  if (server_ || state_.load() != kOpen) return 0;
  identity_ = BuildEngineIdentity();
  server_ = std::make_unique<CWebEngineServer>();
  // Everything a connection reads is in place before the first accept.
  server_->SetIdentity(identity_);
  server_->SetAllowedOrigins(settings_.allowedOrigins);
  server_->SetConnectionLimits(options_.connectionLimits);
  server_->SetRequestWorkers(&workers_);
  server_->SetHub(this);
  // Returning here leaves the server created but not listening and no stream client built; Close,
  // or the destructor, ends what did start.
  if (!workers_.Start()) return 0;
  // Without it the launcher serves everything but streams.
  streamClient_ = std::make_unique<CWebEngineClient>(settings_.stream, &workers_);
  if (!streamClient_->Start()) {
    Trace("The stream client did not start: streams are not relayed.");
    // Dropped so StreamClient() returns null and CreateStreamSessionManager refuses every stream.
    streamClient_.reset();
  }
  if (!server_->CreateOnFreePort(settings_.firstPort)) {
    Trace("WebEnginServer Iocp Create Failed.");
    return 0;
  }
  // Recorded only after binding, so ListenPort() reads 0 until Init has succeeded.
  identity_.listenPort = server_->Port();
  TraceSkippedPorts(settings_.firstPort, server_->Port());
  if (options_.printIdentity) {
    Trace("UID = %s", identity_.uid.c_str());
    Trace("PCName = %s", identity_.computerName.c_str());
    Trace("Listen Port = listen_port=%d", identity_.listenPort);
  }
  return 1;
}

int CCommunication::Close() {
  // Only the first caller to swap in kClosed tears down, and later calls return 0; setting it
  // first also makes CreateStreamSessionManager refuse new streams from here on.
  if (state_.exchange(kClosed) == kClosed) return 0;
  // Waits for a client end now; the workers then finish their current message.
  stop_.Set();
  workers_.Stop();
  if (streamClient_) streamClient_->Stop();
  if (server_) server_->Stop();
  server_.reset();
  {
    std::lock_guard<std::mutex> guard(streamsLock_);
    // Cleared after the workers and server have stopped and before the stream client is freed, so
    // the map's references to managers built on that client go while the client still exists.
    streams_.clear();
  }
  streamClient_.reset();
  return 1;
}

// begun stays false when With does not run the lambda or BeginStream refuses; either way no map
// entry is made and null is returned.
std::shared_ptr<CStreamSessionManager> CCommunication::CreateStreamSessionManager(WebUserRef& user,
                                                                                  const _STREAM_REQUEST& request) {
  CWebEngineClient* client = streamClient_.get();
  if (!client || state_.load() != kOpen) return nullptr;
  auto manager = std::make_shared<CStreamSessionManager>(*client);
  manager->SetRequest(request);
  bool begun = false;
  user.With([&](CWebEngineUser& connection) {
    manager->SetPlayer(std::make_unique<CStreamPlayerLink>(user.Server(), &connection, user.Serial()));
    begun = connection.BeginStream(manager);
    // Mapped under the close lock, as the connection's close unmaps it.
    if (begun) {
      std::lock_guard<std::mutex> guard(streamsLock_);
      // A new stream on the same connection replaces the earlier entry; its serial lets a late
      // delete for the old stream leave the new entry in place.
      streams_[&connection] = StreamEntry{user.Serial(), manager};
    }
  });
  if (!begun) return nullptr;
  // Peer info is fetched only when the client has no cached record for the file; the fetcher is
  // handed stop_ and blocks this worker while it runs.
  if (!client->FindStreamInfo(request.file)) {
    CStreamInfoFetcher fetcher(settings_.stream, &stop_);
    client->CacheStreamInfo(fetcher.Fetch(request));
  }
  // The player may have left while the peers were looked for.
  if (manager->IsClosed()) return nullptr;
  manager->Start();
  return manager;
}

void CCommunication::DeleteStreamSessionManager(CWebEngineUser* user, uint32_t serial) {
  std::lock_guard<std::mutex> guard(streamsLock_);
  const auto found = streams_.find(user);
  // An entry is erased only when the serial also matches, so a delete for an older stream on the
  // same connection pointer leaves the newer one.
  if (found != streams_.end() && found->second.serial == serial) streams_.erase(found);
}

size_t CCommunication::StreamCount() {
  std::lock_guard<std::mutex> guard(streamsLock_);
  return streams_.size();
}

size_t CCommunication::UndeliveredStreamCount() {
  std::lock_guard<std::mutex> guard(streamsLock_);
  size_t count = 0;
  // An entry without a manager is not counted.
  for (const auto& [user, entry] : streams_) count += entry.manager && !entry.manager->IsDelivered() ? 1 : 0;
  return count;
}

// A listen port that is unset or not positive reads as 0.
uint16_t CCommunication::ListenPort() const { return identity_.listenPort > 0 ? identity_.listenPort : 0; }
