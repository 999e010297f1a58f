/*
 * The TCP socket's two paths. Receiving: Recv posts one read into the free tail of the single
 * receive chunk; OnRecvComplete extends the chunk, and DeliverMessages frames whole messages,
 * hands them to the session, and either parks the socket or compacts the chunk and posts the next
 * Recv. OnResume restarts delivery when no read is outstanding. Sending: Send copies into the
 * chunked send queue under the send lock; Flush posts a chunk's unsent bytes with at most
 * kQueuedSendsInFlight outstanding, and OnSendComplete advances the chunk and flushes what came
 * meanwhile. SendDirect posts the caller's buffer after queued bytes. Failures end the connection
 * through RaiseError.
 */
#include "launcher/net/TcpSock.h"

#include <cerrno>
#include <cstring>
#include <string_view>

#include "launcher/net/IocpSession.h"
#include "launcher/net/OverlappedIo.h"

CTcpSock::CTcpSock(CIocpSession* session) : CIocpSock(session) {}

int CTcpSock::Recv(intptr_t argument) {
  if (!socket_.IsOpen()) {
    Log("[%s] Invalid_Socket ", "CTcpSock::Recv");
    return 0;
  }
  // A null record means none could be had; with an owner the connection is ended, since no receive
  // would ever follow.
  _OVERLAPPEDIO* io = NewRecord(IO_SEND_FROM_QUEUE | IO_RECV);
  if (!io) {
    if (Owner()) RaiseError();
    Log("[%s] Can't Creaet IO ", "CTcpSock::Recv");
    return 0;
  }
  Touch();
  if (!recvBuffer_ || recvBuffer_->IsReleased()) {
    delete io;
    Log("[%s] Recv Buff Is not Exist ", "CTcpSock::Recv");
    // No chunk was free for this connection: it could never be heard, so it ends.
    if (Owner()) RaiseError();
    return 0;
  }
  auto* chunk = recvBuffer_->GetChunk();
  // The read goes into the chunk's free tail, starting at write and at most Room() bytes long, so
  // earlier unconsumed bytes are kept.
  io->buffer.data = chunk->write;
  io->buffer.length = static_cast<uint32_t>(chunk->Room());
  io->argument = argument;
  // Marked before the post: the completion may be taken on another worker at once.
  recvPending_.store(1, std::memory_order_release);
  const int error = socket_.Recv(&io->overlapped, io->buffer.data, io->buffer.length);
  if (error == 0) {
    ++recvCount_;
    return 1;
  }
  // An immediate failure brings no completion, so the pending mark and the record are undone here.
  recvPending_.store(0, std::memory_order_release);
  delete io;
  // EBADF is only logged; any other error ends the connection, and resets or disconnects are not
  // logged.
  if (error == EBADF) {
    Log("[%s] Invalid_Socket2 = %d ", "CTcpSock::Recv", error);
  } else {
    if (Owner()) RaiseError();
    if (error != ECONNRESET && error != ENOTCONN) Log("[%s] Sock Error1 = %d ", "CTcpSock::Recv", error);
  }
  return 0;
}

int CTcpSock::OnRecvComplete(_OVERLAPPEDIO* io) {
  if (!recvBuffer_ || recvBuffer_->IsReleased()) return 0;
  // The new bytes join whatever partial message the previous pass left between read and write.
  recvBuffer_->GetChunk()->write += io->buffer.length;
  return DeliverMessages();
}

int CTcpSock::OnResume() {
  // A receive outstanding means nothing was held back: a spare wake-up. The
  // buffer must not move under that receive either.
  if (IsRecvPending() || !recvBuffer_ || recvBuffer_->IsReleased()) return 1;
  return DeliverMessages();
}

int CTcpSock::DeliverMessages() {
  auto* chunk = recvBuffer_->GetChunk();
  const size_t capacity = static_cast<size_t>(chunk->capacity);
  for (;;) {
    if (recvBuffer_->IsReleased()) return 0;
    // A nonzero heldLength_ is a message already framed that the session asked to take later; it
    // is offered again without framing it anew.
    size_t length = heldLength_;
    if (length == 0) {
      // A true result means the socket was held back: no receive is posted and the bytes wait for
      // OnResume to call here again.
      if (session_ && HoldBackUnless([this] { return session_->ReadyForMessage(); })) return 1;
      const std::string_view available(chunk->read, chunk->Pending());
      const FrameResult next = framer_.Next(available, capacity);
      // An incomplete message leaves the loop so the chunk is compacted and more bytes are
      // received.
      if (next.status == FrameStatus::kIndeterminate) break;
      if (next.status == FrameStatus::kBad) {
        // A malformed, oversized or refused message: the stream cannot be followed.
        Log("[%s] Bad Frame (kind %d) ", "CTcpSock::OnRecvComplete", framer_.Kind());
        RaiseError();
        return 0;
      }
      length = next.length;
    }
    int accepted = 0;
    const auto deliver = [&] {
      try {
        // An exception from the session counts as a refusal (0).
        accepted = session_ ? session_->OnReceive(this, chunk->read, static_cast<int>(length), 0, 0) : 0;
      } catch (...) {
        accepted = 0;
      }
      // Only kReceiveLater keeps the message; 0 or any other value consumes it.
      return accepted != CIocpSession::kReceiveLater;
    };
    // A deferred message keeps its length in heldLength_, so a later pass offers exactly the same
    // bytes.
    if (!deliver()) {
      heldLength_ = length;
      if (HoldBackUnless(deliver)) return 1;
    }
    heldLength_ = 0;
    chunk->read += length;
    chunk->cursor = chunk->read;
    if (!accepted) {
      // The session refused the message; a connection left without a receive
      // would hang until its peer gave up, so it is closed.
      RaiseError();
      return 0;
    }
  }
  // Compaction moves the unconsumed tail to the chunk's start so Room() counts all free space; no
  // room then means one partial message fills the chunk.
  chunk->Compact();
  if (chunk->Room() == 0) {
    // A message larger than the whole buffer can never complete.
    Log("[%s] Message Exceeds Buffer ", "CTcpSock::OnRecvComplete");
    RaiseError();
    return 0;
  }
  return Recv(0);
}

int CTcpSock::Send(const char* data, int length, int flush, int) {
  if (!socket_.IsOpen()) return 0;
  std::lock_guard<CXLock> guard(sendLock_);
  try {
    Touch();
    // A message longer than one chunk could never fit, so it is refused before any chunk is
    // touched and the connection stays open.
    if (length < 0 || static_cast<size_t>(length) > kChunkBytes || !sendQueue_ || !sendQueue_->IsValid()) {
      Log("SendBuffer Err");
      return 0;
    }
    int index = sendQueue_->CurrentIndex();
    auto* chunk = sendQueue_->GetChunk(index);
    // A message is never split: when the current chunk lacks room its unsent bytes are posted
    // first and a chunk with room for all `length` bytes is acquired.
    if (!chunk || chunk->Room() < static_cast<size_t>(length)) {
      if (chunk && !Flush(index)) return 0;
      index = sendQueue_->AcquireChunk(length);
      if (index < 0) {
        // Every chunk still holds unsent bytes and none can be added: fail the
        // send and end the connection rather than overwrite what is queued.
        Log("SendBuffer Full");
        RaiseError();
        return 0;
      }
      chunk = sendQueue_->GetChunk(index);
      // Acquiring chunk index kBacklogChunk (9) or beyond reports a backlog to the session once;
      // the flag keeps later chunks from reporting it again.
      if (index >= kBacklogChunk && !sendBacklog_) {
        sendBacklog_ = 1;
        if (session_) session_->OnSendBacklog(index);
      }
    }
    std::memcpy(chunk->write, data, static_cast<size_t>(length));
    chunk->write += length;
    // Without flush the bytes wait in the chunk until a later flushing send or a send completion
    // posts them.
    return flush ? FlushWhenRoom() : 1;
  } catch (...) {
    return 0;
  }
}

int CTcpSock::Flush(int index) {
  if (!socket_.IsOpen()) return 0;
  auto* chunk = sendQueue_->GetChunk(index);
  if (!chunk) return 0;
  // Bytes between cursor and write are unsent; those between read and cursor are posted and
  // awaiting completion.
  const size_t unsent = static_cast<size_t>(chunk->write - chunk->cursor);
  if (unsent == 0) return 1;
  _OVERLAPPEDIO* io = NewRecord(IO_SEND_FROM_QUEUE | IO_SEND);
  if (!io) {
    Log("OVERLAPPEDIO Create Failed");
    if (Owner()) RaiseError();
    return 0;
  }
  io->buffer.data = chunk->cursor;
  io->buffer.length = static_cast<uint32_t>(unsent);
  io->argument = index;
  // The cursor moves before the post so a completion on another worker or a later Flush never
  // posts the same bytes twice; it moves back if the post fails.
  chunk->cursor += unsent;
  if (socket_.Send(&io->overlapped, io->buffer.data, unsent) == 0) {
    ++queuedSendsInFlight_;
    return 1;
  }
  chunk->cursor -= unsent;
  delete io;
  if (Owner()) RaiseError();
  return 0;
}

int CTcpSock::FlushWhenRoom() {
  // Example: with two queued sends outstanding, a flushing Send returns 1 and leaves its bytes in
  // the current chunk; the next completion drops the count to 1 and posts them together with
  // anything else sent meanwhile.
  if (queuedSendsInFlight_ >= kQueuedSendsInFlight) return 1;
  return Flush(sendQueue_->CurrentIndex());
}

int CTcpSock::SendDirect(const char* data, int length, uint16_t value, int) {
  std::lock_guard<CXLock> guard(sendLock_);
  if (!socket_.IsOpen() || length <= 0) return 0;
  // Queued bytes still waiting go first.
  if (sendQueue_ && sendQueue_->IsValid() && !Flush(sendQueue_->CurrentIndex())) return 0;
  Touch();
  _OVERLAPPEDIO* io = NewRecord(IO_SEND_DIRECT | IO_SEND);
  if (!io) {
    if (Owner()) RaiseError();
    return 0;
  }
  // The caller's buffer is posted as it is, so it has to stay valid until the session hears of its
  // completion through OnSendComplete.
  io->buffer.data = const_cast<char*>(data);
  io->buffer.length = static_cast<uint32_t>(length);
  io->value = value;
  if (socket_.Send(&io->overlapped, data, static_cast<size_t>(length)) == 0) return 1;
  if (Owner()) RaiseError();
  delete io;
  return 0;
}

int CTcpSock::OnSendComplete(_OVERLAPPEDIO* io) {
  if (io->operation & IO_SEND_FROM_QUEUE) {
    // The count is floored at 0 so an unmatched completion cannot drive it negative.
    if (queuedSendsInFlight_ > 0) --queuedSendsInFlight_;
    auto* chunk = sendQueue_ ? sendQueue_->GetChunk(static_cast<int>(io->argument)) : nullptr;
    if (!chunk) return 1;
    // Completed bytes advance read; the chunk is fully sent once read reaches write.
    chunk->read += io->buffer.length;
    if (io->argument == kBacklogChunk - 1 && chunk->read == chunk->write && sendBacklog_) {
      if (session_) session_->OnSendBacklogCleared();
      sendBacklog_ = 0;
    }
    // What was sent meanwhile follows.
    FlushWhenRoom();
  } else if (io->operation & IO_SEND_DIRECT) {
    if (session_) {
      session_->OnSendComplete(this, io->buffer.data, io->buffer.length, &io->peer, io->operation, io->value,
                               io->tick);
    }
  }
  return 1;
}
