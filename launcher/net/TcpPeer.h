// The socket embedded in every TCP session: the TCP behaviour plus its own send
// queue and receive buffer of 1 MiB chunks.
#pragma once

#include <cstddef>

#include "launcher/net/OverlappedIo.h"
#include "launcher/net/TcpSock.h"

template <size_t SendChunk, size_t RecvChunk>
class CTcpPeerT : public CTcpSock {
  static_assert(SendChunk == kChunkBytes && RecvChunk == kChunkBytes, "the launcher's sockets use 1 MiB chunks");

 public:
  explicit CTcpPeerT(CIocpSession* session) : CTcpSock(session) {
    protocol_ = IO_TCP;
    sendQueue_ = &sendQueueStore_;
    recvBuffer_ = &recvBufferStore_;
    sendQueueStore_.SetChunkLimit(kSendChunkLimit);
  }
  // The OS socket is closed (pending operations aborted) before the buffers go back.
  ~CTcpPeerT() override { CloseSocket(); }

 private:
  SendQueue sendQueueStore_;
  RecvBuffer recvBufferStore_;
};
