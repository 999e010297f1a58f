#include "foundation/ftp/BoostNetwork.h"

#include <cassert>
#include <system_error>

#include "foundation/ftp/BoostSession.h"

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

std::atomic<uint32_t> g_lastSessionId{0};

uint32_t NextSessionId() {
  uint32_t id = ++g_lastSessionId;
  while (id == 0) id = ++g_lastSessionId;  // 0 means "no session" to every caller
  return id;
}

}  // namespace

CBoostNetwork::CBoostNetwork(std::chrono::milliseconds connectTimeout)
    : work_(std::make_unique<asio::executor_work_guard<asio::io_context::executor_type>>(io_.get_executor())),
      connectTimeout_(connectTimeout) {}

CBoostNetwork::~CBoostNetwork() { Stop(); }

int CBoostNetwork::AddWorkerThread(int, CEventHandler* sink) {
  std::lock_guard<std::mutex> guard(threadsLock_);
  if (stopped_) return 0;
  if (sink) sink_ = sink;
  try {
    threads_.emplace_back([this] { WorkerLoop(); });
  } catch (const std::system_error&) {
    return 0;
  }
  return 1;
}

void CBoostNetwork::WorkerLoop() {
  for (;;) {
    try {
      io_.run();
      return;
    } catch (...) {
      // One failing handler must not end the network; run again unless stopping.
      if (stopped_) return;
    }
  }
}

uint32_t CBoostNetwork::Connect(const std::string& host, int port) {
  if (stopped_ || !sink_) return 0;
  {
    // Without a worker thread the outcome would never arrive.
    std::lock_guard<std::mutex> guard(threadsLock_);
    if (threads_.empty()) return 0;
  }
  const uint32_t id = NextSessionId();
  tcp::endpoint endpoint;
  const bool resolved = Resolve(host, port, endpoint);
  auto session = std::make_shared<CBoostSession>(*this, io_, id, endpoint);
  sessions_.Insert(id, session);
  if (resolved) {
    session->Start(connectTimeout_);
  } else {
    session->Close();  // a failed connect of any kind ends in CLOSE
  }
  return id;
}

bool CBoostNetwork::Resolve(const std::string& host, int port, tcp::endpoint& endpoint) {
  if (port <= 0 || port > 65535) return false;
  boost::system::error_code error;
  const auto address = asio::ip::make_address(host, error);
  if (!error) {
    endpoint = tcp::endpoint(address, static_cast<unsigned short>(port));
    return true;
  }
  // Names resolve for the families configured here; a machine with only loopback
  // configured has none by that rule, so a second try goes without the filter.
  tcp::resolver resolver(io_);
  for (const auto flags : {tcp::resolver::address_configured, tcp::resolver::flags()}) {
    const auto results = resolver.resolve(host, std::to_string(port), flags, error);
    if (!error && !results.empty()) {
      endpoint = results.begin()->endpoint();
      return true;
    }
  }
  return false;
}

bool CBoostNetwork::CloseSession(uint32_t id) {
  auto session = Find(id);
  if (!session) return false;
  session->Close();
  return true;
}

bool CBoostNetwork::Send(uint32_t id, const char* data, int length) {
  if (!data || length < 0) return false;
  auto session = Find(id);
  return session && session->Send(data, static_cast<size_t>(length));
}

std::string CBoostNetwork::PeerAddress(uint32_t id) {
  auto session = Find(id);
  return session ? session->PeerAddress() : std::string();
}

void CBoostNetwork::Stop() {
  stopped_ = 1;
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> guard(threadsLock_);
    work_.reset();
    threads.swap(threads_);
  }
  io_.stop();
  for (auto& thread : threads) {
    assert(thread.get_id() != std::this_thread::get_id() && "Stop called from an io thread");
    if (thread.get_id() == std::this_thread::get_id()) {
      thread.detach();
    } else {
      thread.join();
    }
  }
  // Sessions go without events; handlers still queued release theirs with io_.
  sessions_.Clear();
}

bool CBoostNetwork::PostEvent(int type, intptr_t p1, intptr_t p2) {
  CEventHandler* sink = sink_.load();
  return sink && sink->PostEvent(type, p1, p2);
}

void CBoostNetwork::Forget(uint32_t id) { sessions_.Remove(id); }

std::shared_ptr<CBoostSession> CBoostNetwork::Find(uint32_t id) {
  std::shared_ptr<CBoostSession> session;
  sessions_.Find(id, session);
  return session;
}
