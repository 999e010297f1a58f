// One overlapped TCP socket of the launcher's network library: the OS socket on
// the service's completion port, its send queue and receive buffer, the framing of
// what it receives, and the one way a connection is ended from inside the library
// (RaiseError). CTcpSock gives the TCP behaviour; CTcpPeerT embeds the buffers.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "foundation/QueueBuf.h"
#include "foundation/XLock.h"
#include "launcher/net/MessageFramer.h"
#include "launcher/net/NObject.h"
#include "platform/ports/OverlappedSocket.h"

class CIocpService;
class CIocpSession;
struct _OVERLAPPEDIO;

class CIocpSock : public CNObject {
 public:
  static constexpr size_t kChunkBytes = 0x100000;
  // Send chunks a socket may fill before its peer reads them. Past that the peer is
  // not reading and the connection is closed: the chunks come from one pool that
  // every connection needs its own from.
  static constexpr int kSendChunkLimit = 4;
  using SendQueue = CTransactionQueueBuf<kChunkBytes>;
  using RecvBuffer = CQueueBuf<kChunkBytes>;

  explicit CIocpSock(CIocpSession* session);
  ~CIocpSock() override;

  // Dotted address (at most 15 characters) and port of the local end; 1 / 0.
  virtual int GetLocalAddress(std::string& text, uint16_t& port);
  // Of the peer: the remote address of a TCP socket, else `datagramAddress`; 1 / 0.
  virtual int GetRemoteAddress(std::string& text, uint16_t& port, const sockaddr_in* datagramAddress = nullptr);
  // Copies into the send queue and, with `flush`, posts it; 1 / 0.
  virtual int Send(const char* data, int length, int flush, int unused = 0);
  // Posts the caller's buffer as it is; the caller keeps it alive until the
  // session's OnSendComplete. 1 / 0.
  virtual int SendDirect(const char* data, int length, uint16_t value, int unused = 0);
  // Posts the next receive into the receive buffer; 1 / 0.
  virtual int Recv(intptr_t argument);
  virtual int HeaderSize();
  // Called by the service's completion worker (under the receive lock / send lock).
  virtual int OnRecvComplete(_OVERLAPPEDIO* io);
  virtual int OnSendComplete(_OVERLAPPEDIO* io);
  // The completion ResumeReceive posted (under the receive lock).
  virtual int OnResume();

  // The session takes messages again after it held the socket back (kReceiveLater,
  // or not ReadyForMessage): a completion worker goes on with the bytes already
  // received, then receives more. Any thread; does nothing unless held back.
  void ResumeReceive();
  // Held back, waiting for ResumeReceive.
  bool IsPaused() const { return paused_.load(); }

  // Ends the connection: closes the OS socket (pending operations complete as
  // aborted) and has a completion worker close the session. Once per socket.
  void RaiseError();
  // Formats into 1024 bytes and hands the text to the owner service's Log.
  void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // Makes the OS socket for a new session and adds this socket to it; 1 / 0.
  int CreateSessionSocket();
  // Closes the OS socket; its pending operations complete as aborted before it returns.
  void CloseSocket();
  bool IsOpen() const { return socket_.IsOpen(); }
  // Reads the two ends' addresses of a connected socket into the address fields; 1 / 0.
  int LoadAddresses();

  CIocpService* Owner() const { return owner_.load(std::memory_order_acquire); }
  void SetOwner(CIocpService* owner) { owner_.store(owner, std::memory_order_release); }
  CIocpSession* Session() const { return session_; }
  platform::OverlappedSocket& OsSocket() { return socket_; }
  CXLock& SendLock() { return sendLock_; }
  CXLock& RecvLock() { return recvLock_; }
  void ClearRecvPending() { recvPending_.store(0, std::memory_order_release); }
  int IsRecvPending() const { return recvPending_.load(std::memory_order_acquire); }
  int IsClosing() const { return closing_.load(std::memory_order_acquire); }
  // Seconds since 1970 of the last send or receive post.
  int64_t LastActivity() const { return lastActivity_.load(std::memory_order_relaxed); }
  uint32_t ProtocolFlags() const { return protocol_; }
  // At most `chunks` send chunks from now on (see kSendChunkLimit).
  void SetSendChunkLimit(int chunks);

  // Framing: kind (FramingKind), and for HTTP requests the state, request kind and
  // expected body length the session reads while handling a message.
  CMessageFramer& Framer() { return framer_; }
  int FramingKind() const { return framer_.Kind(); }
  void SetFramingKind(int kind) { framer_.SetKind(kind); }
  int HttpState() const { return framer_.Http().State(); }
  int RequestKind() const { return framer_.Http().RequestKind(); }
  int64_t ExpectedBodyLength() const { return framer_.Http().ExpectedBodyLength(); }
  void SetExpectedBodyLength(int64_t length) { framer_.Http().SetExpectedBodyLength(length); }

 protected:
  void Touch();
  // A fresh record for an operation of `kind` (plus a send selector), or null.
  _OVERLAPPEDIO* NewRecord(uint32_t kindBits);
  // Unless `ready`, marks the socket held back and asks once more: a job that ended
  // in between found no mark to clear. True when it stays held back.
  template <typename F>
  bool HoldBackUnless(F&& ready) {
    if (ready()) return false;
    paused_.store(true);
    if (!ready()) return true;
    paused_.store(false);  // a spare ResumeReceive may already be on its way: harmless
    return false;
  }

  std::atomic<CIocpService*> owner_{nullptr};
  CIocpSession* session_;
  uint32_t protocol_ = 0;  // IO_TCP or IO_UDP
  platform::OverlappedSocket socket_;
  sockaddr_in local_{};
  sockaddr_in remote_{};
  CXLock sendLock_;
  CXLock recvLock_;
  std::atomic<int> closing_{0};
  std::atomic<int> recvPending_{0};
  std::atomic<bool> paused_{false};
  // A framed message the session said kReceiveLater to, at the buffer's read
  // pointer; delivered again before anything else is framed.
  size_t heldLength_ = 0;
  uint32_t recvCount_ = 0;
  std::atomic<int64_t> lastActivity_{0};
  CMessageFramer framer_;
  SendQueue* sendQueue_ = nullptr;
  RecvBuffer* recvBuffer_ = nullptr;
  int sendBacklog_ = 0;
  int queuedSendsInFlight_ = 0;  // under the send lock
};
