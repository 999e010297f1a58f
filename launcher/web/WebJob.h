// One complete request of a local connection on its way to a request worker: a GET
// header, a POST body, or one WebSocket frame. Jobs come from a fixed pool with room
// for every connection's share (kJobsPerConnection each), so one connection's burst
// never leaves another without; the worker that takes one returns it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/VMemPool.h"
#include "launcher/net/TcpSession.h"

enum WebRequestKind : int {
  WEB_REQUEST_KIND_GET = 1,   // a GET header, and every message after a WebSocket upgrade
  WEB_REQUEST_KIND_POST = 3,  // a POST body
};

// The most jobs one connection has with the request workers at once (a socket.io
// page; an HTTP connection has one).
inline constexpr uint32_t kJobsPerConnection = 4;
inline constexpr uint32_t kWebJobPoolCapacity = kSessionPoolCapacity * kJobsPerConnection;

struct _WEB_JOB : public CVMemPool<_WEB_JOB, kWebJobPoolCapacity> {
  using CVMemPool::operator new;
  // A job touches only the pages its request filled; they go back with it, so a
  // burst of large frames leaves nothing resident.
  static void operator delete(void* p) noexcept { FreeAndReleasePages(p); }

  // The data always end with a NUL after `length` bytes.
  static constexpr size_t kDataSize = 102400;
  static constexpr size_t kMaxDataLength = kDataSize - 1;
  static constexpr size_t kPathSize = 260;
  static constexpr size_t kMaxPathLength = kPathSize - 1;

  char data[kDataSize];
  char path[kPathSize];  // the target of a POST
  int length;
  int sessionKind;  // the connection's framing kind when the job was made
  int requestKind;  // WebRequestKind
  uint32_t serial;  // the connection's serial: a worker re-tests it before use
  int refused;      // a POST whose header failed the local checks
  int handOff;      // a socket.io event that hands a request to a client program

  // A job from the pool holding `length` bytes of `data` (at most kMaxDataLength)
  // and `path` (at most kMaxPathLength); null when the pool is empty or a part does
  // not fit.
  static _WEB_JOB* Make(const char* data, size_t length, const char* path, size_t pathLength, int sessionKind,
                        int requestKind, uint32_t serial);
};

// Returns the job carried by a request-worker message of `type` to the pool.
void ReleaseWebJob(int type, intptr_t job);
