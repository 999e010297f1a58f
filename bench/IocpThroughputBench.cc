// Loopback throughput of one 1 GiB stream (one sender, one receiver, 1 MiB chunks)
// three ways: plain blocking sockets with one thread per side; the completion-port
// layer (one worker taking every completion, four 1 MiB sends in flight, one 1 MiB
// receive outstanding); and the launcher's sessions on two completion-port
// services, one worker each (direct sends of 1 MiB, raw framing on the receiver).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "bench/BenchRow.h"
#include "launcher/net/IocpServer.h"
#include "launcher/net/IocpSock.h"
#include "launcher/net/TcpSessionPeer.h"
#include "platform/ports/CompletionPort.h"
#include "platform/ports/OverlappedSocket.h"

namespace {

using Clock = std::chrono::steady_clock;
// 1 MiB, the size of each send and receive buffer, and the unit of the command-line length.
constexpr size_t kChunk = 0x100000;
// How many sends the completion-port and session runs keep outstanding at once.
constexpr int kSendsInFlight = 4;

using platform::LoopbackAddress;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "iocp_throughput: %s\n", what);
  std::exit(1);
}

double RunBlocking(size_t total) {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = LoopbackAddress(0);
  socklen_t size = sizeof a;
  // Binding port 0 lets the system pick a free port, and getsockname reads that port back into a
  // for the connect.
  if (bind(listener, reinterpret_cast<sockaddr*>(&a), size) || listen(listener, 1) ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&a), &size)) {
    Fail("blocking listener");
  }
  const int client = socket(AF_INET, SOCK_STREAM, 0);
  // The connect can finish before accept because listen(1) queues the pending connection.
  if (connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) Fail("blocking connect");
  const int server = accept(listener, nullptr, nullptr);
  close(listener);

  std::vector<char> out(kChunk, 'v'), in(kChunk);
  const auto start = Clock::now();
  std::thread sender([&] {
    for (size_t sent = 0; sent < total;) {
      // The last send is shortened so exactly total bytes go out; send may take fewer bytes than
      // asked, and the loop counts what it took.
      const ssize_t n = send(client, out.data(), std::min(kChunk, total - sent), MSG_NOSIGNAL);
      if (n <= 0) Fail("blocking send");
      sent += static_cast<size_t>(n);
    }
  });
  // The calling thread receives, and the clock stops when the last byte arrives, before the sender
  // is joined.
  for (size_t got = 0; got < total;) {
    const ssize_t n = recv(server, in.data(), kChunk, 0);
    if (n <= 0) Fail("blocking recv");
    got += static_cast<size_t>(n);
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  sender.join();
  close(client);
  close(server);
  return seconds;
}

double RunCompletionPort(size_t total) {
  using namespace platform;
  CompletionPort port;
  OverlappedSocket listener, server, client;
  enum : uintptr_t { kListenKey, kServerKey, kClientKey };
  sockaddr_in bound{};
  // The listener is tied to the port so that the accept's completion is delivered through Take.
  if (listener.Open() || listener.Bind(LoopbackAddress(0)) || listener.Listen(1) || listener.LocalAddress(bound) ||
      port.Associate(listener, kListenKey)) {
    Fail("port listener");
  }
  Overlapped acceptOv, connectOv;
  // The server socket is opened before Accept, which takes it as the socket for the accepted
  // connection.
  if (server.Open() || listener.Accept(&acceptOv, server)) Fail("port accept");
  if (client.Open() || port.Associate(client, kClientKey) || client.Connect(&connectOv, bound)) Fail("port connect");
  // Waits for exactly two completions, the accept and the connect, before any data moves; either
  // one failing or taking over 5 s ends the program.
  for (int pending = 2; pending > 0; --pending) {
    Completion c;
    if (port.Take(c, 5000) != TakeResult::kCompletion || c.error) Fail("port connection");
  }
  // The server socket joins the port only once accepted, under its own key, so its receive
  // completions can be told apart from the client's sends.
  if (port.Associate(server, kServerKey)) Fail("port associate");

  std::vector<char> out(kChunk, 'v'), in(kChunk);
  std::vector<Overlapped> sends(kSendsInFlight);
  Overlapped recvOv;
  size_t posted = 0, received = 0;
  const auto start = Clock::now();
  // Starts up to kSendsInFlight sends at once, all from the same buffer; a total below four chunks
  // posts fewer.
  for (auto& ov : sends) {
    const size_t n = std::min(kChunk, total - posted);
    if (n == 0) break;
    if (client.Send(&ov, out.data(), n)) Fail("port send");
    posted += n;
  }
  // One receive stays outstanding; it is reposted after each completion.
  if (server.Recv(&recvOv, in.data(), kChunk)) Fail("port recv");
  std::thread worker([&] {
    Completion c;
    while (received < total) {
      // A single worker takes every completion, so posted and received are touched by one thread
      // only while it runs.
      if (port.Take(c, 10000) != TakeResult::kCompletion || c.error) Fail("port completion");
      if (c.key == kClientKey) {
        // A finished send reuses its own Overlapped for the next chunk, which keeps the number in
        // flight steady until all of total is posted.
        const size_t n = std::min(kChunk, total - posted);
        if (n > 0) {
          if (client.Send(c.overlapped, out.data(), n)) Fail("port send");
          posted += n;
        }
      } else {
        // Zero bytes on a receive means the peer closed before total arrived.
        if (c.bytes == 0) Fail("port stream ended early");
        received += c.bytes;
        if (received < total && server.Recv(&recvOv, in.data(), kChunk)) Fail("port recv");
      }
    }
  });
  worker.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  client.Close();
  server.Close();
  listener.Close();
  return seconds;
}

// --- the launcher's sessions ---------------------------------------------------

struct Transfer {
  size_t total = 0;
  std::vector<char> out = std::vector<char>(kChunk, 'v');
  // Bytes handed to sends so far; SendNext stops once it reaches total.
  std::atomic<size_t> posted{0};
  std::atomic<size_t> received{0};
  // Steady-clock ticks stored as counts so they fit in atomics; start is set by the sender's
  // OnConnect and end by the receiver's last OnReceive.
  std::atomic<Clock::rep> start{0};
  std::atomic<Clock::rep> end{0};
  std::mutex mutex;
  std::condition_variable done;
};
Transfer* g_transfer = nullptr;

class StreamSession : public CTCPSessionPeer {
 public:
  explicit StreamSession(CIocpService& service) : CTCPSessionPeer(service) { GetSock()->SetFramingKind(FRAMING_RAW); }

  // The connecting side sends; the accepted side receives.
  void OnConnect(int ok, _OVERLAPPEDIO*) override {
    if (!ok) Fail("session connect");
    g_transfer->start = Clock::now().time_since_epoch().count();
    // Starts kSendsInFlight sends; each completion starts one more through SendNext, so that many
    // stay in flight.
    for (int i = 0; i < kSendsInFlight; ++i) SendNext();
  }
  void OnSendComplete(CIocpSock*, char*, uint32_t, sockaddr_in*, uint32_t, uint16_t, uint32_t) override { SendNext(); }
  int OnReceive(CIocpSock*, char*, int length, int, int) override {
    // fetch_add returns the count before this piece, so adding length gives the new total, e.g.
    // 1023 MiB plus a 1 MiB piece reaches 1 GiB and ends the stream.
    if (g_transfer->received.fetch_add(static_cast<size_t>(length)) + static_cast<size_t>(length) >=
        g_transfer->total) {
      g_transfer->end = Clock::now().time_since_epoch().count();
      // Notifying under the mutex keeps RunSessions from checking received and then missing this
      // wake-up.
      std::lock_guard<std::mutex> guard(g_transfer->mutex);
      g_transfer->done.notify_all();
    }
    return 1;
  }

 private:
  void SendNext() {
    // Claims the next chunk: at most kChunk bytes, the remainder for the last one, and nothing
    // once total is claimed.
    const size_t at = g_transfer->posted.load();
    if (at >= g_transfer->total) return;
    const size_t n = std::min(kChunk, g_transfer->total - at);
    g_transfer->posted += n;
    if (!GetSock()->SendDirect(g_transfer->out.data(), static_cast<int>(n), 0)) Fail("session send");
  }
};
// Checked at compile time: the session must fit within kSessionSlotSize.
static_assert(sizeof(StreamSession) <= kSessionSlotSize);

class StreamService : public CIocpServerT<StreamSession> {
 public:
  // Stops the service in the derived destructor, so its workers are finished before the session
  // type's members go away.
  ~StreamService() override { Stop(); }
};

// Times the stream from the connect to the last byte received, not from the start of this
// function, so setting up the services is left out.
double RunSessions(size_t total) {
  Transfer transfer;
  transfer.total = total;
  g_transfer = &transfer;
  {
    StreamService server, client;
    if (!server.Start("server", 1) || !server.Listen(0) || !server.StartAccepting(1)) Fail("session server");
    if (!client.Start("client", 1)) Fail("session client");
    CIocpSession* sender = client.CreateConnectSession();
    if (!sender || !client.ConnectSession(sender, LoopbackAddress(server.ListenPort()), 0)) Fail("session connect");
    std::unique_lock<std::mutex> lock(transfer.mutex);
    // Waits on the predicate, so a notify sent before the wait starts is not lost; after 60 s
    // without the whole stream the program exits.
    if (!transfer.done.wait_for(lock, std::chrono::seconds(60), [&] { return transfer.received.load() >= total; })) {
      Fail("session stream stalled");
    }
  }
  const double seconds = std::chrono::duration<double>(Clock::duration(transfer.end - transfer.start)).count();
  g_transfer = nullptr;
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  // The first argument counts 1 MiB chunks; the default of 1024 gives 1 GiB.
  const size_t total = (argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024) * kChunk;
  // At least one round, so every best time is replaced by a measured one.
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  // Decimal GB, e.g. 1 GiB is 1.074 GB, so 0.5 s reads as 2.15 GB/s.
  const double gb = static_cast<double>(total) / 1e9;
  double best[3] = {1e9, 1e9, 1e9};
  const char* names[3] = {"blocking sockets", "completion port", "launcher sessions"};
  std::printf("stream: %zu bytes in %zu-byte chunks over loopback, %d round(s)\n", total, kChunk, rounds);
  for (int round = 1; round <= rounds; ++round) {
    const double seconds[3] = {RunBlocking(total), RunCompletionPort(total), RunSessions(total)};
    std::printf("  round %d:", round);
    for (int i = 0; i < 3; ++i) {
      best[i] = std::min(best[i], seconds[i]);
      std::printf("  %s %.2f GB/s", names[i], gb / seconds[i]);
    }
    std::printf("\n");
  }
  for (int i = 0; i < 3; ++i) std::printf("  best %-18s %7.3f s  %6.2f GB/s\n", names[i], best[i], gb / best[i]);
  // Blocking time over the other's time equals the other's throughput relative to blocking; e.g.
  // 0.5 s over 0.6 s gives 0.83x.
  std::printf("  completion port / blocking: %.2fx   launcher sessions / blocking: %.2fx   (goal 0.80x or better)\n",
              best[0] / best[1], best[0] / best[2]);
  // Index 0 is the blocking baseline itself and gets no row; the loop below starts at 1.
  const char* rows[3] = {"", "1 GiB loopback stream, completion-port layer", "1 GiB loopback stream, launcher sessions"};
  for (int i = 1; i < 3; ++i) {
    bench::ReportRow({rows[i], "blocking sockets", true, 0.8}, bench::Format("%.2f GB/s", gb / best[i]),
                     bench::Format("%.2f GB/s", gb / best[0]), best[0] / best[i]);
  }
  return 0;
}
