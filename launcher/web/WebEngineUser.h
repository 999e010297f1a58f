// One connection of the local web server: a page of the service (HTTP, then
// socket.io over WebSocket), the Updater posting a result, or the media player. It
// turns every framed message of its socket into a request job for the request
// workers, in order, and keeps the server's registries of it up to date. The few
// requests answered from the request alone (ImmediateRequests.h) it answers itself
// when none of its jobs is still with the workers, so answers keep request order.
//
// No connection may take what the others need: an HTTP connection has one request
// with the workers at a time (so its answers leave in request order, and the next
// request is framed as the connection then expects, WebSocket after an upgrade); a
// socket.io page a few, and one hand-off to a client program (whose waits hold a
// worker for seconds). Past that its socket reads nothing more until a job ends.
// A connection that is not a page is closed when it goes without a request for the
// idle limit while none is in progress.
//
// The request workers never hold this object outside the server's close lock: they
// reach it through WebUserRef, which re-tests pointer and serial under that lock.
//
// A stream: after its 206 header the connection writes the stream's blocks in order,
// straight from their buffers, one send at a time; the next part goes out when a
// send completes, when a peer fills the block due next, and on a 100 ms tick. A
// request that arrives before the stream is delivered ends the connection (an
// answer would land inside the body); one after it tears the old stream down first.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "launcher/EngineIdentity.h"
#include "launcher/net/TcpSessionPeer.h"

class CStreamSessionManager;
class CWebEngineServer;

class CWebEngineUser : public CTCPSessionPeer {
 public:
  // Made only by CWebEngineServer (through its CreateSession), which `service` is.
  explicit CWebEngineUser(CIocpService& service);
  ~CWebEngineUser() override;

  void PrepareOpen() override;
  void OnOpen(intptr_t argument) override;
  void OnClose() override;
  int OnReceive(CIocpSock* sock, char* data, int length, int, int) override;
  bool ReadyForMessage() override;
  IdleVerdict JudgeIdle() override;
  void OnTimeout(uint32_t idleSeconds) override;
  void OnSendComplete(CIocpSock* sock, char* data, uint32_t bytes, sockaddr_in* address, uint32_t operation,
                      uint16_t value, uint32_t tick) override;
  int OnTick() override;

  // The fields below are read and written under the server's close lock (from
  // OnOpen/OnClose, or by a request worker through WebUserRef).
  const _ENGINE_IDENTITY& Identity() const { return identity_; }
  const std::string& Tag() const { return tag_; }
  void SetTag(const std::string& tag) { tag_ = tag; }
  const std::string& SocketIoSessionId() const { return socketIoSessionId_; }
  void SetSocketIoSessionId(const std::string& id) { socketIoSessionId_ = id; }
  // The local user whose program opened the connection, learnt when it opened;
  // nothing when the kernel could not tell.
  std::optional<uid_t> PeerUser() const { return peerUser_; }

  // A request worker has finished one of this connection's jobs, made while the
  // connection had framing `sessionKind` (`handOff`: one that handed a request to a
  // client program); its socket may read on.
  void OnJobDone(int sessionKind, bool handOff);

  // The stream (a request worker, under the close lock): sends the 206 header of the
  // manager's request and writes its blocks from then on. False when a stream is
  // already there.
  bool BeginStream(const std::shared_ptr<CStreamSessionManager>& manager);
  // The writer step: when no stream send is out, sends what is filled of the block
  // due next. Under the close lock, or on the completion worker.
  void SendNextBlockPart();
  // A stream is being delivered: the connection waits for a paused player.
  bool IsStreaming();

 private:
  // Upgraded to socket.io over WebSocket.
  bool IsPage() { return GetSock()->FramingKind() == FRAMING_WEBSOCKET; }
  // Posts one message to the request workers; 0 (the connection then closes) when
  // it does not fit a job, no job is free, or the workers are stopping.
  int PostRequest(const char* data, int length, int requestKind, const std::string& path, int refused,
                  bool handOff);
  // One framed message of a page.
  int OnPageMessage(const char* data, int length);
  // The header of a POST: remembers its target and whether it passed the checks.
  int OnPostHeader(const char* data, int length);
  // Answers the message on this thread when it may be; false: it goes to the workers.
  bool AnswerWhereFramed(const char* data, int length);
  void SendPartialContentHeader(int64_t start, int64_t length, int64_t total);
  std::shared_ptr<CStreamSessionManager> Stream();
  // With the writer state taken: sends the next filled part or gives the state back.
  void PumpStream(CStreamSessionManager& manager);
  // Ends the stream's peer sessions and drops it from the hub; `release` also lets
  // the connection's own hold go (only once no send of it can be out).
  void EndStream(bool release);

  CWebEngineServer& server_;
  bool registered_ = false;
  _ENGINE_IDENTITY identity_;
  std::string tag_;
  std::string socketIoSessionId_;
  std::optional<uid_t> peerUser_;
  // The pending POST (completion worker only).
  std::string postPath_;
  int postRefused_ = 0;
  // Jobs posted to the request workers and not yet done, and the hand-offs among them.
  std::atomic<int> jobsInWork_{0};
  // Held until the connection is deleted, after its socket has closed: a send may
  // still be reading the stream's buffers until then.
  std::mutex streamLock_;
  std::shared_ptr<CStreamSessionManager> stream_;
  std::atomic<int> handOffsInWork_{0};
  // HTTP requests among them: while one is in work (an upgrade, perhaps) nothing
  // more is framed, whatever the framing kind says meanwhile.
  std::atomic<int> httpJobsInWork_{0};
  // Steady milliseconds of the last request framed or finished.
  std::atomic<int64_t> lastRequestMs_{0};
};

static_assert(sizeof(CWebEngineUser) <= kSessionSlotSize, "a connection must fit a slot of the session pool");
