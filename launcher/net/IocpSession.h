// One logical connection of the launcher's network library: it owns its socket,
// receives the socket's events as virtual calls, and is closed only through its
// service. Sessions are handed between threads as raw pointers, so each carries a
// serial number: a holder re-tests pointer and serial before it touches one.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstdint>

#include "foundation/XLock.h"
#include "launcher/net/NObject.h"

class CIocpService;
class CIocpSock;
struct _OVERLAPPEDIO;

// Session flag bits.
enum : uint32_t {
  SESSION_POOL_TCP = 0x200,          // lives in the TCP session pool
  SESSION_POOL_UDP = 0x400,          // carried by no session here
  SESSION_NOTIFY_CLOSE = 0x1000000,  // OnClose runs when it is closed
};

class CIocpSession : public CNObject {
 public:
  static constexpr int kMaxSockets = 4;
  // What OnReceive returns for a message the session cannot take yet: the socket
  // keeps it and reads nothing more until the session calls its ResumeReceive.
  static constexpr int kReceiveLater = 2;

  CIocpSession();
  ~CIocpSession() override;

  virtual CIocpSock* GetSock() { return nullptr; }
  // An outgoing connect finished (ok 1) or failed (ok 0).
  virtual void OnConnect(int ok, _OVERLAPPEDIO* io);
  // An accepted connection, before the service takes its close lock to open it:
  // the place for slow work (asking the kernel), which must not hold up every
  // other connection. No other thread can reach the session yet.
  virtual void PrepareOpen();
  // The connection is open (accepted or connected).
  virtual void OnOpen(intptr_t argument);
  // The session is being closed (by its service, on a completion worker).
  virtual void OnClose();
  // One framed message; 0 refuses it and the connection is closed; kReceiveLater
  // leaves it with the socket.
  virtual int OnReceive(CIocpSock* sock, char* data, int length, int, int);
  // Whether the session takes another message now; while not, the socket frames
  // nothing more (so a later message is framed as the session then expects) until
  // the session calls its ResumeReceive.
  virtual bool ReadyForMessage();
  // A direct send finished with `bytes` sent.
  virtual void OnSendComplete(CIocpSock* sock, char* data, uint32_t bytes, sockaddr_in* address, uint32_t operation,
                              uint16_t value, uint32_t tick);
  // The send queue grew to chunk `index` (kBacklogChunk) / drained below it again.
  virtual void OnSendBacklog(int index);
  virtual void OnSendBacklogCleared();
  // A socket of this session failed; the base closes that socket.
  virtual void OnSocketError(CIocpSock* sock, int error);

  // Ends the connection through its socket's RaiseError (a completion worker then
  // closes the session).
  void Disconnect();
  // Closes every socket once; clears the owner.
  void CloseSockets();
  void AddSocket(CIocpSock* sock);

  uint32_t Serial() const { return serial_.load(std::memory_order_relaxed); }
  uint32_t Flags() const { return flags_.load(std::memory_order_acquire); }
  void SetFlags(uint32_t bits) { flags_.fetch_or(bits, std::memory_order_acq_rel); }
  CIocpService* Owner() const { return owner_.load(std::memory_order_acquire); }
  void SetOwner(CIocpService* owner) { owner_.store(owner, std::memory_order_release); }
  int DeleteOnClose() const { return deleteOnClose_; }
  void SetDeleteOnClose(int on) { deleteOnClose_ = on; }
  int SocketsClosed() const { return socketsClosed_.load(std::memory_order_acquire); }
  // Derived classes mark their sockets closed themselves while closing; the
  // destructor then closes them.
  void SetSocketsClosed(int closed) { socketsClosed_.store(closed, std::memory_order_release); }
  // Taken by derived classes around their own close handling.
  CXLock& SessionLock() { return sessionLock_; }
  // True when `sock` is one of this session's sockets.
  bool OwnsSocket(const CIocpSock* sock);

 private:
  CXLock socketsLock_;
  CIocpSock* sockets_[kMaxSockets] = {};
  int socketCount_ = 0;
  CXLock sessionLock_;
  std::atomic<CIocpService*> owner_{nullptr};
  int deleteOnClose_ = 0;
  std::atomic<int> socketsClosed_{0};
  std::atomic<uint32_t> flags_{0};
  std::atomic<uint32_t> serial_;
};
