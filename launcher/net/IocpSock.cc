/*
 * Implements the socket's address text, resume and close paths, logging through the owner service,
 * the creation of a session's OS socket, and the building of operation records. The send, receive
 * and completion hooks here do nothing and return fixed values. RaiseError is the single
 * end-of-connection path: closing_ lets only its first call close the OS socket and hand the
 * session to the owner. ResumeReceive clears the mark HoldBackUnless set and posts an IO_RESUME
 * record, so a completion worker continues with the held bytes.
 */
#include "launcher/net/IocpSock.h"

#include <arpa/inet.h>

#include <cstdarg>
#include <cstdio>
#include <ctime>

#include "launcher/net/IocpService.h"
#include "launcher/net/IocpSession.h"
#include "launcher/net/OverlappedIo.h"
#include "platform/TickCount.h"

namespace {

// Fills the text and the host-order port only on success; on 0 the outputs keep their old values.
int AddressText(const sockaddr_in& address, std::string& text, uint16_t& port) {
  char buffer[INET_ADDRSTRLEN] = {};
  if (!inet_ntop(AF_INET, &address.sin_addr, buffer, sizeof buffer)) return 0;
  text = buffer;
  port = ntohs(address.sin_port);
  return 1;
}

}  // namespace

CIocpSock::CIocpSock(CIocpSession* session) : session_(session) {}

CIocpSock::~CIocpSock() { socket_.Close(); }

int CIocpSock::GetLocalAddress(std::string& text, uint16_t& port) { return AddressText(local_, text, port); }

int CIocpSock::GetRemoteAddress(std::string& text, uint16_t& port, const sockaddr_in* datagramAddress) {
  // TCP uses the stored peer; UDP needs the caller's datagram source and gives 0 without it.
  if (protocol_ & IO_TCP) return AddressText(remote_, text, port);
  if ((protocol_ & IO_UDP) && datagramAddress) return AddressText(*datagramAddress, text, port);
  return 0;
}

int CIocpSock::Send(const char*, int, int, int) { return 0; }
int CIocpSock::SendDirect(const char*, int, uint16_t, int) { return 0; }
int CIocpSock::Recv(intptr_t) { return 0; }
int CIocpSock::HeaderSize() { return 0; }
int CIocpSock::OnRecvComplete(_OVERLAPPEDIO*) { return 0; }
int CIocpSock::OnSendComplete(_OVERLAPPEDIO*) { return 1; }
int CIocpSock::OnResume() { return 0; }

void CIocpSock::ResumeReceive() {
  // Only the caller that clears the mark goes on, so concurrent calls post at most one resume.
  if (!paused_.exchange(false)) return;
  CIocpService* owner = Owner();
  if (!owner || !session_) return;
  _OVERLAPPEDIO* io = NewRecord(IO_RESUME);
  // Once posted, the record belongs to the port; otherwise it is freed here.
  if (io && owner->PostResume(io)) return;
  delete io;
  // Never woken again, the connection would hang: end it instead.
  Log("[%s] Can't Resume ", "CIocpSock::ResumeReceive");
  RaiseError();
}

void CIocpSock::SetSendChunkLimit(int chunks) {
  std::lock_guard<CXLock> guard(sendLock_);
  if (sendQueue_) sendQueue_->SetChunkLimit(chunks);
}

void CIocpSock::RaiseError() {
  if (closing_.exchange(1)) return;
  if (!session_) {
    Log("<CIocpSock::RaiseError>No Session, Close socket\r\n");
    socket_.Close();
    return;
  }
  socket_.Close();
  CIocpService* owner = Owner();
  if (!owner) return;  // not on a port yet: the session's creator closes it
  // Prefers a close request that a completion worker runs; if posting fails, the service closes
  // the session on this thread.
  if (!owner->PostCloseRequest(session_)) owner->CloseSession(session_);
}

void CIocpSock::Log(const char* format, ...) {
  CIocpService* owner = Owner();
  if (!owner) return;
  char text[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  owner->Log("%s", text);
}

int CIocpSock::CreateSessionSocket() {
  if (!session_ || (protocol_ & IO_TCP) == 0) return 0;  // no datagram sockets here
  if (socket_.Open() != 0) return 0;
  // The kernel's buffer sizes and a graceful close are kept on purpose: buffers of
  // 0 shrink to a few KB and stall streaming, and an abortive close would drop
  // bytes that a completed send has only handed to the kernel.
  session_->AddSocket(this);
  return 1;
}

void CIocpSock::CloseSocket() { socket_.Close(); }

int CIocpSock::LoadAddresses() {
  if (socket_.LocalAddress(local_) != 0) return 0;
  return socket_.PeerAddress(remote_) == 0 ? 1 : 0;
}

void CIocpSock::Touch() { lastActivity_.store(static_cast<int64_t>(time(nullptr)), std::memory_order_relaxed); }

_OVERLAPPEDIO* CIocpSock::NewRecord(uint32_t kindBits) {
  auto* io = new _OVERLAPPEDIO;
  if (!io) return nullptr;
  // A socket without a session is marked IO_NO_SESSION, and its record gets serial 0, which names
  // no session.
  const uint32_t protocol = session_ ? (protocol_ & (IO_TCP | IO_UDP)) : IO_NO_SESSION;
  io->operation = protocol | kindBits;
  io->socket = this;
  io->session = session_;
  io->serial = session_ ? session_->Serial() : 0;
  io->tick = platform::TickCount();
  return io;
}
