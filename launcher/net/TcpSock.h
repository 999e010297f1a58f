// The TCP behaviour of the launcher's sockets: one receive outstanding at a time
// into a single chunk that is framed and compacted after every completion; sends
// copied into the chunked send queue or posted straight from the caller's buffer.
#pragma once

#include "launcher/net/IocpSock.h"

class CTcpSock : public CIocpSock {
 public:
  explicit CTcpSock(CIocpSession* session);

  int Send(const char* data, int length, int flush, int unused = 0) override;
  int SendDirect(const char* data, int length, uint16_t value, int unused = 0) override;
  int Recv(intptr_t argument) override;
  int HeaderSize() override { return 4; }
  int OnRecvComplete(_OVERLAPPEDIO* io) override;
  int OnSendComplete(_OVERLAPPEDIO* io) override;
  int OnResume() override;

  // The send-queue chunk from which backlog is reported and cleared.
  static constexpr int kBacklogChunk = 9;
  // Queued sends a socket has posted and not seen complete. What is sent meanwhile
  // waits in the current chunk and goes out in one piece when one completes, so a
  // peer that does not read holds a few operation records, not one per answer: the
  // records come from one pool that every connection needs its own from.
  static constexpr int kQueuedSendsInFlight = 2;

 private:
  // Posts the unsent bytes of send chunk `index` (send lock held); 1 / 0.
  int Flush(int index);
  // Flushes the current chunk unless kQueuedSendsInFlight are posted already (its
  // bytes then go with the next completion); 1 / 0.
  int FlushWhenRoom();
  // Hands the session every whole message in the receive buffer while it takes
  // them, then receives more unless it held the socket back. 1 / 0.
  int DeliverMessages();
};
